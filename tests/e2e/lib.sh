# Sourced by every end-to-end script:
#
#     . "$(dirname "$0")/lib.sh"
#
# It gives the script a scratch folder ($work, removed at exit), the
# fixtures folder ($fixtures), a way to run a program and keep what it
# printed, the checks on that output, and the exit status (finish).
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
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-e2e.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
trap 'exit 1' HUP INT PIPE TERM
failures=0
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
    if [ ! -f "$2" ]; then
        fail "$1" "$2 was not written"
        return 1
    fi
    printf '%s\n' "$3" > "$work/expected"
    if ! cmp -s "$work/expected" "$2"; then
        fail "$1" "$2 differs from what was expected:
$(diff "$work/expected" "$2")"
        return 1
    fi
}

# expect_no_file LABEL FILE
expect_no_file() {
    [ ! -e "$2" ] && return 0
    fail "$1" "$2 was written"
    return 1
}

# finish: the script's exit status.
finish() {
    [ "$failures" -eq 0 ]
    exit
}
