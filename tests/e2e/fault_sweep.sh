#!/bin/sh
# SPDX-License-Identifier: MIT
# Fault sweep: over the plug-in's start-up and over the save of its Email
# preferences (Mutt chosen, its path typed, OK), makes each host allocation
# fail in turn and each host operation raise at each of its calls, one run
# per point. A point passes when the run neither crashes, aborts, hangs nor
# reports a sanitizer error, gives back every host block it took, and, for
# the save, stores everything or nothing, telling the user with an alert
# when it stores nothing. Prints the points tried and the outcomes by kind.
#
#     fault_sweep.sh FOLVHOST PLUGIN
#
# FAULT_SWEEP_JOBS sets how many runs go at once (default: the processors,
# at most 8); FAULT_SWEEP_RESULTS names a file that receives every point
# with its outcome ("KIND|DETAIL|POINT").
set -u

# One point, run by xargs: --point "SCENARIO|KIND|ARGUMENT".
if [ "${1:-}" = --point ]; then
    . "$FAULT_SWEEP_WORK/common.sh"
    point=$2
    scenario=${point%%|*}
    rest=${point#*|}
    kind=${rest%%|*}
    arg=${rest#*|}
    dir=$(mktemp -d "$FAULT_SWEEP_WORK/point.XXXXXX") || exit 1
    case $kind in
    alloc) run "$dir" "$scenario" --fail-allocation "$arg" ;;
    raise) run "$dir" "$scenario" --raise "$arg" ;;
    esac
    outcome=$(classify "$dir" "$scenario")
    rm -rf "$dir"
    printf '%s|%s %s %s\n' "$outcome" "$scenario" "$kind" "$arg"
    exit 0
fi

folvhost=$1
plugin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-faults.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM
fail=0

mkdir "$work/bin"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/mutt"
cp "$work/bin/mutt" "$work/bin/xterm"
chmod 755 "$work/bin/mutt" "$work/bin/xterm"
cat > "$work/save.script" <<EOF
dialog preferences
    choose 'plst' "Postwick"
    toggle 'mutt'
    type 'pmut' "$work/bin/mutt"
    press ok
end ok
EOF

# What every run shares, sourced by the points too.
cat > "$work/common.sh" <<EOF
folvhost='$folvhost'
plugin='$plugin'
work='$work'
. '$(cd "$(dirname "$0")" && pwd)/sweep_lib.sh'
EOF
cat >> "$work/common.sh" <<'EOF'
# run DIR SCENARIO ARGS...: one folvhost run with a fresh preference store.
run() {
    d=$1 scenario=$2
    shift 2
    if [ "$scenario" = save ]; then
        set -- --script "$work/save.script" --preferences --transcript "$@"
    fi
    run_point "$d" FOLVHOST_TMPDIR="$d/tmp" "$folvhost" --plugin "$plugin" --prefs "$d/prefs.ini" "$@"
}

# The keys stored in the section, one a line; nothing when none.
stored() {
    [ -f "$1/prefs.ini" ] || return 0
    sed -n '/^\[UnixPostwickPrefs\]/,/^\[/{/^\[/d;/=/p;}' "$1/prefs.ini"
}

# classify DIR SCENARIO: "ok", or the kind of failure and what shows it,
# as "KIND|DETAIL".
classify() {
    d=$1 scenario=$2
    process_failure "$d"
    if [ -n "$failure" ]; then echo "$failure"; return; fi
    if [ "$(blocks_outstanding)" -ne "$(cat "$work/baseline-blocks")" ]; then
        echo "host blocks kept|$(blocks_outstanding) blocks outstanding after unload"; return
    elif [ -n "$summary" ]; then
        echo "sanitizer: $error|$summary"; return
    fi
    if [ "$scenario" = save ]; then
        got=$(stored "$d")
        if [ -n "$got" ] && [ "$got" != "$(cat "$work/baseline-stored")" ]; then
            echo "partial save|stored: $(echo "$got" | tr '\n' ' ')"; return
        fi
        if [ -z "$got" ] && ! grep -q '^alert: ' "$d/out"; then
            echo "nothing stored, no alert|$(grep -m1 '^run failed: ' "$d/out" | cut -c1-160)"
            return
        fi
    fi
    echo "ok|"
}

EOF
. "$work/common.sh"

check() {  # check LABEL EXPECTED-STATUS PATTERN -- ARGS...
    label=$1 want=$2 pattern=$3
    shift 4
    out=$("$folvhost" "$@" 2>&1)
    status=$?
    if [ "$status" -ne "$want" ] || ! printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
        echo "FAIL $label: exit $status (wanted $want), or output lacks /$pattern/"
        echo "$out" | tail -5
        fail=1
        return
    fi
    echo "ok   $label"
}

# The options.
p=$work/options.ini
check unknown-operation 2 "unknown operation 'CoreTable.NoSuchOperation'" -- \
    --plugin "$plugin" --prefs "$p" --raise CoreTable.NoSuchOperation
check operation-that-never-raises 2 "'CoreTable.PopExceptionFrame' never raises" -- \
    --plugin "$plugin" --prefs "$p" --raise CoreTable.PopExceptionFrame
check raise-at-call-zero 2 'wants OPERATION' -- \
    --plugin "$plugin" --prefs "$p" --raise CoreTable.AtomFromString:0
check unknown-suite 2 "unknown suite 'No Such Suite'" -- \
    --plugin "$plugin" --prefs "$p" --withhold-suite 'No Such Suite'
check figures 0 '^host: [1-9][0-9]* allocations, [1-9][0-9]* operation calls, 0 blocks outstanding' -- \
    --plugin "$plugin" --prefs "$p"
check suite-served 0 'Tamsel Access Suite\.GetPluginAccess' -- \
    --plugin "$plugin" --prefs "$p" --count-calls
out=$("$folvhost" --plugin "$plugin" --prefs "$p" --count-calls \
      --withhold-suite 'Tamsel Access Suite' 2>&1)
if printf '%s\n' "$out" | grep -q 'Tamsel Access Suite\.'; then
    echo "FAIL withheld-suite: the plug-in called a suite it was refused"; fail=1
else
    echo "ok   withheld-suite"
fi
check help 0 '--raise OPERATION' -- --help
check list-operations 0 '^\* CoreTable\.PushExceptionFrame$' -- --list-operations

# Baselines: each scenario without a fault, calls counted.
for scenario in startup save; do
    mkdir "$work/base-$scenario"
    run "$work/base-$scenario" "$scenario" --count-calls
done
echo 0 > "$work/baseline-blocks"
stored "$work/base-save" > "$work/baseline-stored"
base_status=$(cat "$work/base-startup/status")$(cat "$work/base-save/status")
if [ "$base_status" != 00 ] ||
    ! grep -q "^MuttPath=$work/bin/mutt\$" "$work/baseline-stored" ||
    ! grep -q '^SelectedClient=mutt$' "$work/baseline-stored"; then
    echo "FAIL the runs without a fault did not load and save:"
    tail -n 5 "$work/base-startup/out" "$work/base-save/out" "$work/base-save/err"
    exit 1
fi
for scenario in startup save; do
    blocks=$(sed -n 's/.* calls, \([0-9]*\) blocks outstanding$/\1/p' "$work/base-$scenario/out")
    if [ "$blocks" != 0 ]; then
        echo "FAIL the $scenario run without a fault keeps $blocks host blocks"
        exit 1
    fi
done

# The points: the start-up's, then those of the save after start-up.
{
    points_after "$work/no-run" "$work/base-startup" "startup|"
    points_after "$work/base-startup" "$work/base-save" "save|"
} > "$work/points"

export FAULT_SWEEP_WORK="$work"
run_points "$0" "${FAULT_SWEEP_JOBS:-}" "${FAULT_SWEEP_RESULTS:-}"
echo "fault sweep: $(wc -l < "$work/points") points in ${elapsed} s ($jobs at once):" \
     "start-up $(grep -c '^startup|alloc' "$work/points") allocations and" \
     "$(grep -c '^startup|raise' "$work/points") calls," \
     "save $(grep -c '^save|alloc' "$work/points") allocations and" \
     "$(grep -c '^save|raise' "$work/points") calls after start-up"
report_outcomes || fail=1
exit "${fail:-0}"
