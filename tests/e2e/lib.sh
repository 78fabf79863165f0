# Sourced by every end-to-end script:
#
#     . "$(dirname "$0")/lib.sh"
#
# It gives the script a scratch folder ($work, removed at exit), the
# fixtures and sample folders ($fixtures, $samples), a way to run a
# program and keep what it printed, the named checks on that output and
# on files, each of which says what was expected and what came, and the
# exit status (finish).
# docs/developing.md lists the checks.
set -u

# SCRIPT --list-cases: the cases of a script that takes a case name last,
# one a line, as tests/CMakeLists.txt registers them. They are the labels
# of the script's case arms that begin a line ("name)" or "a | b)"), so
# that a case is named once, in its arm.
if [ "${1:-}" = --list-cases ]; then
    sed -n 's/^\([a-z][a-z0-9-]*\( | [a-z][a-z0-9-]*\)*\))\( .*\)\{0,1\}$/\1/p' "$0" | tr -d ' ' | tr '|' '\n'
    exit 0
fi

fixtures=$(cd "$(dirname "$0")/../fixtures" && pwd) || exit 1
samples=$(cd "$(dirname "$0")/../../samples" && pwd) || exit 1
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-e2e.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT PIPE TERM
failures=0
failures_before=0
out=
status=0

# run PROGRAM ARGS...: runs it, with its standard output and error in
# $out and its exit status in $status.
run() {
    out=$("$@" 2>&1)
    status=$?
}

# fail LABEL WHY: reports a failed case with the end of what was printed;
# answers 1, so that it ends a chain of checks.
fail() {
    echo "FAIL $1: $2"
    printf '%s\n' "$out" | tail -20 | sed 's/^/    /'
    failures=$((failures + 1))
    return 1
}

pass() {
    echo "ok   $1"
    failures_before=$failures
}

# passed NAME: NAME passes when no check failed since the last pass.
passed() {
    [ "$failures" -eq "$failures_before" ] && pass "$1"
    failures_before=$failures
}

# await FILE: waits up to 10 s for FILE to be written (the viewer waits
# for none of the programs it starts); answers whether it was.
await() {
    await_i_=0
    while [ ! -s "$1" ] && [ $await_i_ -lt 100 ]; do sleep 0.1; await_i_=$((await_i_ + 1)); done
    [ -s "$1" ]
}

# The checks answer 0 when they hold and report the case as failed when
# not, so that a case reads as a chain: expect_status ... && expect_... && pass.

# expect_status LABEL WANT
expect_status() {
    [ "$status" -eq "$2" ] && return 0
    fail "$1" "exit status $status, wanted $2"
    return 1
}

# expect_output LABEL TEXT...: each text occurs in the output as it is.
expect_output() {
    label=$1
    shift
    for text in "$@"; do
        if ! printf '%s\n' "$out" | grep -Fq -- "$text"; then
            fail "$label" "the output lacks '$text'"
            return 1
        fi
    done
}

# expect_match LABEL REGEX: a line of the output matches the extended
# regular expression.
expect_match() {
    printf '%s\n' "$out" | grep -Eq -- "$2" && return 0
    fail "$1" "the output lacks /$2/"
    return 1
}

# expect_file LABEL FILE EXPECTED: the file holds exactly EXPECTED (and a
# final line end).
expect_file() {
    printf '%s\n' "$3" > "$work/check.expected-text"
    check_file "$1" "$work/check.expected-text" "$2"
}

# The checks of files and values. Each takes a NAME that says what it
# checks ("local-unmodified: To"), answers 0 when it holds, and otherwise
# reports NAME with what was expected and what came instead, counts the
# failure and answers 1, so that checks that need the one before them
# chain with &&.

# failed NAME DETAIL: reports a failed check, DETAIL indented below it.
failed() {
    echo "FAIL $1"
    printf '%s\n' "$2" | sed 's/^/    /'
    failures=$((failures + 1))
    return 1
}

# check_eq NAME EXPECTED ACTUAL: the two texts are the same.
check_eq() {
    [ "$2" = "$3" ] && return 0
    case "$2$3" in
    *"
"*)
        printf '%s\n' "$2" > "$work/check.expected"
        printf '%s\n' "$3" > "$work/check.actual"
        failed "$1" "expected (-) and actual (+) differ:
$(diff -u "$work/check.expected" "$work/check.actual" | tail -n +3)" ;;
    *) failed "$1" "expected: '$2'
actual:   '$3'" ;;
    esac
}

# is_text FILE: FILE is UTF-8 text without a NUL byte (or empty).
is_text() { perl -0777 -ne 'exit(/\0/ || !utf8::decode($_) ? 1 : 0)' "$1"; }

# check_file NAME EXPECTED-FILE ACTUAL-FILE: ACTUAL-FILE was written and
# holds the same bytes as EXPECTED-FILE; a failure shows the diff of text,
# and where binary files part.
check_file() {
    if [ ! -f "$3" ]; then failed "$1" "$3 was not written (expected: the same as $2)"; return 1; fi
    cmp -s "$2" "$3" && return 0
    if is_text "$2" && is_text "$3"; then
        failed "$1" "$3 differs from $2 (- expected, + actual):
$(diff -u "$2" "$3" | tail -n +3 | head -40)"
    else
        failed "$1" "$3 differs from $2: $(cmp "$2" "$3" 2>&1 | head -1);
sizes: $(wc -c < "$2") bytes expected, $(wc -c < "$3") bytes actual"
    fi
}

# shown FILE: the start of FILE as a failure shows it.
shown() {
    if [ ! -f "$1" ]; then echo "(no file $1)"
    elif is_text "$1"; then head -20 "$1"
    else echo "(binary, $(wc -c < "$1") bytes)"; fi
}

# check_contains NAME FILE TEXT...: each TEXT occurs in FILE as it is.
check_contains() { check_each_ -F "to contain" "$@"; }

# check_line NAME FILE LINE...: each LINE is a whole line of FILE.
check_line() { check_each_ -Fx "to hold the line" "$@"; }

# check_each_ GREP-OPTION WANT NAME FILE TEXT...
check_each_() {
    check_how_=$1 check_want_=$2 check_name_=$3 check_in_=$4
    shift 4
    for check_text_ in "$@"; do
        grep -q "$check_how_" -- "$check_text_" "$check_in_" 2> /dev/null && continue
        failed "$check_name_" "expected $check_in_ $check_want_: $check_text_
it holds:
$(shown "$check_in_")"
        return 1
    done
}

# check_lacks NAME FILE TEXT...: no TEXT occurs in FILE (which exists).
check_lacks() {
    check_name_=$1 check_in_=$2
    shift 2
    [ -f "$check_in_" ] || { failed "$check_name_" "$check_in_ was not written"; return 1; }
    for check_text_ in "$@"; do
        grep -Fq -- "$check_text_" "$check_in_" || continue
        failed "$check_name_" "expected $check_in_ not to contain: $check_text_
it holds:
$(grep -Fn -- "$check_text_" "$check_in_" | head -5)"
        return 1
    done
}

# check_absent NAME PATH: nothing was made at PATH.
check_absent() {
    [ ! -e "$2" ] && [ ! -L "$2" ] && return 0
    failed "$1" "expected no $2, but it was made: $(ls -ld "$2")"
}

# check_exists NAME PATH: something was made at PATH.
check_exists() {
    [ -e "$2" ] && return 0
    failed "$1" "expected $2, which was not made; its folder holds: $(ls -A "$(dirname "$2")" 2>&1 | head -10 | tr '\n' ' ')"
}

# check_await NAME FILE: FILE is written within 10 s.
check_await() {
    await "$2" && return 0
    failed "$1" "expected $2 to be written within 10 s; its folder holds: $(ls -A "$(dirname "$2")" 2>&1 | head -10 | tr '\n' ' ')"
}

# check_runs NAME COMMAND...: COMMAND succeeds; a failure shows it, its
# exit status and what it printed.
check_runs() {
    check_name_=$1
    shift
    check_said_=$("$@" 2>&1)
    check_rc_=$?
    [ "$check_rc_" -eq 0 ] && return 0
    failed "$check_name_" "expected to succeed: $*
it ended with exit status $check_rc_ and printed:
$(printf '%s\n' "$check_said_" | head -20)"
}

# finish: the script's exit status.
finish() {
    [ "$failures" -eq 0 ]
    exit
}
