#!/bin/sh
# The system-mail message file against uuencode from sharutils, on the same
# file: the best of five runs of each whole program, and their ratio.
#
#   bench/uuencode_vs_peer.sh [BUILD_DIR] [MEGABYTES]
set -eu
build=${1:-build}
megabytes=${2:-50}
ours=$build/bench/bench_uuencode
[ -x "$ours" ] || { echo "$ours is missing: build first" >&2; exit 2; }
command -v uuencode >/dev/null || { echo "uuencode (sharutils) is missing" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
head -c $((megabytes * 1024 * 1024)) /dev/urandom > "$work/attachment.pdf"
mkdir "$work/folder"

# The best time of five, in nanoseconds; the output is removed after each run.
best() {
    best=
    for _ in 1 2 3 4 5; do
        start=$(date +%s%N)
        "$@" > "$work/peer.uue"
        end=$(date +%s%N)
        rm -f "$work/peer.uue" "$work"/folder/tmpar*
        t=$((end - start))
        if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
    done
    echo "$best"
}

# Both must decode to the attachment before their times mean anything.
message=$("$ours" --encode "$work/attachment.pdf" "$work/folder")
uudecode -o "$work/decoded" "$message"
cmp -s "$work/decoded" "$work/attachment.pdf" || { echo "our message does not decode" >&2; exit 1; }
rm -f "$message" "$work/decoded"

ns_ours=$(best "$ours" --encode "$work/attachment.pdf" "$work/folder")
ns_peer=$(best uuencode "$work/attachment.pdf" attachment.pdf)
awk -v mb="$megabytes" -v o="$ns_ours" -v p="$ns_peer" 'BEGIN {
    printf "pwUUEncode  %8.1f ms  %7.1f MB/s\n", o / 1e6, mb / (o / 1e9)
    printf "uuencode    %8.1f ms  %7.1f MB/s\n", p / 1e6, mb / (p / 1e9)
    printf "ratio (uuencode time / ours): %.2f\n", p / o
}'
