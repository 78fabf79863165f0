#!/bin/sh
# SPDX-License-Identifier: MIT
# The About strings of every dictionary carry the project's version, and
# no About or version string carries another; the news and the Debian
# changelog begin with it. A release changes the version in CMakeLists.txt, and this names
# every place still to be changed.
#
#   version.sh VERSION SOURCE-TREE
set -eu
version=$1
tree=$2
problems=0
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
    if [ -n "$out" ]; then
        printf '%s\n' "$out"
        problems=$((problems + 1))
    fi
    checked=$((checked + 1))
done
[ "$checked" -ge 4 ] || { echo "version: only $checked dictionaries found below $tree"; exit 1; }
news=$(sed -n 's/^## //p' "$tree/NEWS.md" | head -1)
if [ "$news" != "$version" ]; then
    echo "NEWS.md: the latest entry is \"$news\", not $version"
    problems=$((problems + 1))
fi
debian=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
if [ "${debian%-*}" != "$version" ]; then
    echo "debian/changelog: the latest entry is $debian, not $version"
    problems=$((problems + 1))
fi
[ "$problems" -eq 0 ] || exit 1
echo "version: $checked dictionaries, NEWS.md and debian/changelog carry $version"
