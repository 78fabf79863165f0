#!/bin/sh
# SPDX-License-Identifier: MIT
# The plug-in author's guide shows the client plug-in as it is: its whole
# example is the file, each excerpt is a run of the file's lines, and every
# name it gives in backquotes is one that the public headers or the
# example define.
#
#     author_guide.sh CC INCLUDE-DIR
. "$(dirname "$0")/lib.sh"
cc=$1
include=$2
guide=$(dirname "$0")/../../docs/exported-table.md
client=$(dirname "$0")/../client_plugin/client_plugin.c

# The ```c blocks of the guide, one file each: block1, block2...
perl -e '
    my ($dir, $n, $in) = ($ARGV[0], 0, 0);
    open(G, "<", $ARGV[1]) or die;
    while (<G>) {
        if (/^```c$/) { $n++; open(B, ">", "$dir/block$n") or die; $in = 1; next }
        if ($in && /^```$/) { close B; $in = 0; next }
        print B $_ if $in;
    }' "$work" "$guide"
last=$(ls "$work"/block* 2>/dev/null | sed 's/.*block//' | sort -n | tail -1)
if [ -z "$last" ]; then
    fail "example" "the guide has no C block"
else
    check_file "whole example: the guide's last C block" "$client" "$work/block$last" && pass "whole example"
    i=1
    while [ $i -lt "$last" ]; do
        perl -e 'local $/; open(F, "<", $ARGV[0]) or die; my $file = <F>; open(B, "<", $ARGV[1]) or die;
                 my $block = <B>; exit(index($file, $block) >= 0 ? 0 : 1)' "$client" "$work/block$i" ||
            failed "excerpt $i" "expected a run of lines of $client; the guide's block $i:
$(head -5 "$work/block$i")"
        i=$((i + 1))
    done
    [ $failures -eq 0 ] && pass "excerpts"
fi

# The names the headers and the example define: every word the compiler
# sees once the example is preprocessed, and every macro.
run "$cc" -std=c11 -I"$include" -E -P "$client"
expect_status "names: the example preprocessed" 0 && printf '%s\n' "$out" > "$work/preprocessed"
"$cc" -std=c11 -I"$include" -E -dM "$client" > "$work/macros"
undefined=$(perl -e '
    my %known;
    for my $f (@ARGV[0, 1]) {
        open(F, "<", $f) or die;
        while (<F>) { $known{$1} = 1 while /(\w+)/g; $known{$1} = 1 if /^#define (\w+)/ }
    }
    # An operation is known by its name, as HFTSel_NAME is.
    for (keys %known) { $known{$1} = 1 if /^HFTSel_(\w+)$/ }
    open(G, "<", $ARGV[2]) or die;
    my $in = 0;
    while (<G>) {
        $in = !$in if /^```/;
        next if $in;
        while (/`([A-Za-z_]\w*)`/g) { print "$1\n" unless $known{$1} }
    }' "$work/preprocessed" "$work/macros" "$guide" | sort -u)
check_eq "names: what the guide names and nothing defines" "" "$undefined" && pass "names"
finish
