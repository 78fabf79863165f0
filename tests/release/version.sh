#!/bin/sh
# SPDX-License-Identifier: MIT
# The About strings of every dictionary carry the project's version, and
# no About or version string carries another; the news and the Debian
# changelog begin with it. A release changes the version in CMakeLists.txt, and this names
# every place still to be changed.
#
#   version.sh VERSION SOURCE-TREE
. "$(dirname "$0")/../e2e/lib.sh"
version=$1
tree=$2
checked=0
for dictionary in "$tree"/resources/data/strings_*.txt "$tree"/lang/*/strings_*.txt; do
    name=${dictionary#"$tree"/}
    # KEY, a tab, the text: in an About or version string, every number
    # with a dot in it is a version.
    out=$(awk -F '\t' -v version="$version" -v name="$name" '
        /^#/ || NF < 2 { next }
        {
            text = $0; sub(/^[^\t]*\t/, "", text); rest = ($1 ~ /ABOUT|VERSION/) ? text : ""
            while (match(rest, /[0-9]+(\.[0-9]+)+/)) {
                found = substr(rest, RSTART, RLENGTH)
                if (found != version) print name ": " $1 " says " found ", not " version
                rest = substr(rest, RSTART + RLENGTH)
            }
            about[$1] = text
        }
        END {
            if (name !~ /strings_10001/) exit
            if (about["IDS_REAL_VERSION"] != version)
                print name ": IDS_REAL_VERSION is \"" about["IDS_REAL_VERSION"] "\", not " version
            split("IDS_ABOUT_VERSION IDS_UNIX_ABOUT_VERSION", keys, " ")
            for (k in keys)
                if (index(" " about[keys[k]] " ", " " version " ") == 0)
                    print name ": " keys[k] " lacks the version " version
        }' "$dictionary")
    [ -z "$out" ] || failed "version: $name" "$out"
    checked=$((checked + 1))
done
[ "$checked" -ge 4 ] || { echo "version: only $checked dictionaries found below $tree"; exit 1; }
check_eq "version: NEWS.md's latest entry" "$version" "$(sed -n 's/^## //p' "$tree/NEWS.md" | head -1)"
debian=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
check_eq "version: debian/changelog's latest entry, without its Debian revision" "$version" "${debian%-*}"
[ "$failures" -eq 0 ] || exit 1
echo "version: $checked dictionaries, NEWS.md and debian/changelog carry $version"
