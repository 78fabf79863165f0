#!/bin/sh
# SPDX-License-Identifier: MIT
# The checks of lib.sh themselves, as every end-to-end script relies on
# them: each holds, silently, when what it checks holds; otherwise it
# answers 1, counts one failure and says which check failed, what was
# expected and what came. A check that could not fail would let every
# test that uses it pass.
#
#     lib_checks.sh
. "$(dirname "$0")/lib.sh"

# outcome CHECK ARGS...: "STATUS|FAILURES" of the check run apart, with no
# failure counted before it; what it printed goes to $work/said.
outcome() {
    failures=0 failures_before=0
    "$@" > "$work/said" 2>&1
    echo "$?|$failures"
}

# The judgements below are plain shell, with a count of their own, not
# the checks and the count under test, so that a broken check cannot pass
# its own test.
broken=0
broken_before=0

# broken NAME DETAIL: a check of lib.sh does not do what it should.
broken() {
    echo "FAIL $1"
    printf '%s\n' "$2" | sed 's/^/    /'
    broken=$((broken + 1))
    return 1
}

# group NAME: the checks tried since the last group did what they should.
group() {
    [ "$broken" -eq "$broken_before" ] && echo "ok   $1"
    broken_before=$broken
}

# holds NAME CHECK ARGS...: the check answers 0, counts nothing, says
# nothing.
holds() {
    holds_name=$1
    shift
    holds_got=$(outcome "$@")
    [ "$holds_got" = "0|0" ] && [ ! -s "$work/said" ] && return 0
    broken "$holds_name: holds" "expected status 0, no failure counted and nothing said; came status|failures $holds_got, and:
$(cat "$work/said")"
}

# fails NAME TEXT... -- CHECK CHECK-NAME ARGS...: the check answers 1,
# counts one failure, names CHECK-NAME first and says each TEXT.
fails() {
    fails_name=$1
    shift
    : > "$work/wanted"
    while [ "$1" != -- ]; do printf '%s\n' "$1" >> "$work/wanted"; shift; done
    shift
    fails_got=$(outcome "$@")
    [ "$fails_got" = "1|1" ] ||
        { broken "$fails_name: fails" "expected status 1 and one failure counted; came status|failures $fails_got"; return 1; }
    case $(head -1 "$work/said") in
    "FAIL $2" | "FAIL $2: "*) ;;
    *) broken "$fails_name: names the check" "expected a first line 'FAIL $2', came:
$(head -3 "$work/said")"; return 1 ;;
    esac
    while IFS= read -r text; do
        grep -Fq -- "$text" "$work/said" && continue
        broken "$fails_name: says what was expected and what came" "expected the report to say: $text
it said:
$(cat "$work/said")"
        return 1
    done < "$work/wanted"
}

printf 'a\nb\n' > "$work/ab"
printf 'a\nc\n' > "$work/ac"
printf 'a\nb\n' > "$work/ab-again"
printf 'a bc\n' > "$work/abc"
printf '\000\001' > "$work/binary"
printf '\000\002' > "$work/binary-other"

holds "check_eq" check_eq same x x
fails "check_eq" "expected: 'x'" "actual:   'y'" -- check_eq one-line x y
fails "check_eq of lines" "-b" "+c" -- check_eq lines "a
b" "a
c"
group check_eq

holds "check_file" check_file same "$work/ab" "$work/ab-again"
fails "check_file of text" "-b" "+c" -- check_file text "$work/ab" "$work/ac"
fails "check_file of bytes" "differ: byte 2" "2 bytes expected, 2 bytes actual" -- \
    check_file bytes "$work/binary" "$work/binary-other"
fails "check_file of no file" "$work/none was not written" -- check_file none "$work/ab" "$work/none"
group check_file

holds "check_contains" check_contains text "$work/ab" a b
fails "check_contains" "to contain: z" "a" -- check_contains text "$work/ab" a z
holds "check_line" check_line line "$work/ab" b
fails "check_line of part of a line" "to hold the line: a b" -- check_line line "$work/abc" "a b"
holds "check_lacks" check_lacks text "$work/ab" z
fails "check_lacks" "not to contain: b" "2:b" -- check_lacks text "$work/ab" z b
group "check_contains, check_line, check_lacks"

holds "check_exists" check_exists there "$work/ab"
fails "check_exists" "expected $work/none, which was not made" -- check_exists there "$work/none"
holds "check_absent" check_absent gone "$work/none"
fails "check_absent" "expected no $work/ab" -- check_absent gone "$work/ab"
holds "check_await" check_await written "$work/ab"
fails "check_await" "expected $work/none to be written within 10 s" -- check_await written "$work/none"
group "check_exists, check_absent, check_await"

holds "check_runs" check_runs runs true
fails "check_runs" "exit status 3" "printed this" -- check_runs runs sh -c 'echo printed this; exit 3'
group check_runs

run sh -c 'echo one line; exit 4'
holds "expect_status" expect_status status 4
fails "expect_status" "exit status 4, wanted 0" "one line" -- expect_status status 0
holds "expect_output" expect_output output "one line"
fails "expect_output" "the output lacks 'two'" -- expect_output output "one" "two"
holds "expect_match" expect_match match '^one l'
fails "expect_match" "the output lacks /^line/" -- expect_match match '^line'
holds "expect_file" expect_file file "$work/ab" "a
b"
fails "expect_file" "-b" "+c" -- expect_file file "$work/ac" "a
b"
group "expect_status, expect_output, expect_match, expect_file"

# passed and finish: a failure since the last pass stops the next one,
# and makes the script fail.
said=$(failures=0 failures_before=0; failed x y > /dev/null; passed z)
[ -z "$said" ] || broken "passed after a failure" "expected nothing, came: $said"
said=$(failures=0 failures_before=0; passed z)
[ "$said" = "ok   z" ] || broken "passed after none" "expected 'ok   z', came: '$said'"
(failures=1; finish) && broken "finish after a failure" "expected exit status 1, came 0"
(failures=0; finish) || broken "finish after none" "expected exit status 0, came $?"
group "passed, finish"
[ "$broken" -eq 0 ]
