#!/bin/sh
# SPDX-License-Identifier: MIT
# cmake --install into a DESTDIR, at a prefix the build was not configured
# for: every file the README's "Install" table names is there and nothing
# else, no installed file holds the path of the source or build folder,
# the installed folvhost finds its drawing module from where it lies, and
# pkg-config names the installed headers.
#
#   install_tree.sh BUILD-FOLDER SOURCE-TREE LIBDIR [sanitized]
#
# A sanitized build keeps the sources' paths for the sanitizer's reports
# whatever the compiler is told; it is never installed, and is not
# checked for them.
. "$(dirname "$0")/../e2e/lib.sh"
build=$(cd "$1" && pwd) || exit 1
tree=$(cd "$2" && pwd) || exit 1
libdir=$3
sanitized=${4:-}
prefix=/opt/postwick-elsewhere
root=$work/root

DESTDIR=$root cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
    { cat "$work/install.log"; exit 1; }

# The table's first column, LIBDIR replaced; a pattern below
# share/doc/postwick/ stands for the files of the tree it matches.
awk '/^## / { inside = ($0 == "## Install") } inside && /^\| `/ { split($0, cell, "`"); print cell[2] }' \
    "$tree/README.md" | sed "s|^LIBDIR/|$libdir/|" > "$work/table"
[ -s "$work/table" ] || { echo "install: README.md has no Install table"; exit 1; }
while IFS= read -r entry; do
    case $entry in
    share/doc/postwick/*\**)
        pattern=${entry#share/doc/postwick/}
        (cd "$tree" && for f in $pattern; do [ -e "$f" ] && echo "share/doc/postwick/$f"; done) ;;
    *) echo "$entry" ;;
    esac
done < "$work/table" | sort > "$work/expected"
(cd "$root$prefix" && find . ! -type d | sed 's|^\./||' | sort) > "$work/installed"
check_file "install: the installed files, as README.md's table lists them" "$work/expected" "$work/installed"
check_eq "install: files outside the prefix" "" "$(find "$root" -path "$root$prefix" -prune -o ! -type d -print)"

[ -n "$sanitized" ] || for folder in "$tree" "$build"; do
    check_eq "install: files that hold $folder" "" "$(grep -rlF "$folder" "$root")"
done

# A dialog drawn by the installed folvhost: its drawing module is found
# relative to it, under a prefix it was not built for.
mkdir "$work/pictures" "$work/home"
cat > "$work/session" <<'EOF'
dialog preferences
    press cancel
end cancel
EOF
env -i PATH=/usr/bin:/bin HOME="$work/home" "$root$prefix/bin/folvhost" \
    --plugin "$root$prefix/$libdir/folvane/plug_ins/Postwick.so" --prefs "$work/prefs.ini" --quiet \
    --script "$work/session" --preferences --dialog-pictures "$work/pictures" > "$work/folvhost.log" 2>&1 ||
    failed "install: the installed folvhost" "it failed: $(cat "$work/folvhost.log")"
check_exists "install: a picture drawn by the installed folvhost" "$work/pictures/preferences-1.png"

# The include folder as the prefix installed to names it, with no "../"
# in it: under the root it was installed into, and as it will be.
pc() {
    PKG_CONFIG_PATH="$root$prefix/share/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent pkg-config "$@" postwick
}
check_eq "install: pkg-config --cflags postwick" "-I$root$prefix/include" \
    "$(PKG_CONFIG_SYSROOT_DIR=$root pc --cflags | sed 's/ *$//')"
check_eq "install: postwick.pc's includedir" "$prefix/include" "$(pc --variable=includedir)"

# Only the plug-in has a run path, $ORIGIN, the folder its language
# library lies in (CMakeLists.txt says why); nothing else has one.
for elf in "$libdir/folvane/plug_ins/Postwick.so" "$libdir/folvane/plug_ins/Postwick.DEU" \
        "$libdir/folvhost/folvhost-drawing.so" "$libdir/postwick/postwick-courier" bin/folvhost; do
    expected=
    case $elf in */Postwick.so) expected='Library runpath: [$ORIGIN]' ;; esac
    check_eq "install: the run path of $elf" "$expected" \
        "$(readelf -d "$root$prefix/$elf" | sed -n 's/.*(R[UN]*PATH) *//p')"
done

[ "$failures" -eq 0 ] || exit 1
if [ -n "$sanitized" ]; then
    echo "install: $(wc -l < "$work/installed") files where README.md says"
else
    echo "install: $(wc -l < "$work/installed") files where README.md says, none naming the build"
fi
