# Sourced by the fault sweeps: what a folvhost run under a fault shows of
# itself, and the figures that give a sweep its range.

# run_point DIR [NAME=VALUE...] PROGRAM ARGS...: one run of a sweep, given
# 60 s at most, with the sweep's $PATH and the environment given, without
# FOLV_LANG; its output, errors and status in DIR, where process_failure
# reads them.
run_point() {
    d=$1
    shift
    timeout 60 env -u FOLV_LANG PATH="$work/bin:/usr/bin:/bin" "$@" > "$d/out" 2> "$d/err"
    echo $? > "$d/status"
}

# process_failure DIR: sets $failure to "KIND|DETAIL" when the run in DIR
# ended as no run may end whatever the fault (a hang, a sanitizer's error
# other than a leak, a raise that got out of the plug-in, a signal, an odd
# status, no figures), and to nothing otherwise. It also sets $summary and
# $error (a sanitizer's; "leak" for a leak) and $figures.
process_failure() {
    d=$1
    status=$(cat "$d/status")
    summary=$(grep -m1 '^SUMMARY: [A-Za-z]*Sanitizer: ' "$d/err" | cut -c1-200)
    error=$(echo "$summary" | sed 's/^SUMMARY: [A-Za-z]*Sanitizer: \([^ ]*\).*/\1/')
    case $summary in *' leaked in '*) error=leak ;; esac
    if [ -z "$summary" ] && grep -q 'runtime error:' "$d/err"; then
        error='undefined behaviour'
        summary=$(grep -m1 'runtime error:' "$d/err" | cut -c1-200)
    fi
    said=$(grep -m1 '^folvhost: ' "$d/err" | cut -c1-160)
    figures=$(grep '^host: .* allocations, .* operation calls, .* blocks outstanding' "$d/out")
    failure=
    if [ "$status" -eq 124 ]; then
        failure="hang|no end within 60 s"
    elif [ -n "$summary" ] && [ "$error" != leak ]; then
        failure="sanitizer: $error|$summary"
    elif echo "$said" | grep -q 'raised with no exception frame pushed'; then
        failure="abort: a raise found no frame|$said"
    elif echo "$said" | grep -q 'escaped from the plug-in'; then
        failure="abort: a raise escaped a procedure of the plug-in|$said"
    elif [ "$status" -ge 128 ]; then
        failure="crash: signal $((status - 128))|${said:-no message}"
    elif [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then
        failure="exit $status|$(head -c 160 "$d/err")"
    elif [ -z "$figures" ]; then
        failure="no figures|the run printed no figures"
    fi
}

# run_failure DIR: process_failure, and then what no point of a flow may
# leave either: a host block kept after unload, a leak the sanitizer
# found, or a text, path, cabinet or menu reference the plug-in still
# holds. Sets $failure as process_failure does.
run_failure() {
    process_failure "$1"
    [ -n "$failure" ] && return
    if [ "$(blocks_outstanding)" -ne 0 ]; then failure="host blocks kept|$figures"; return; fi
    if [ -n "$summary" ]; then failure="sanitizer: $error|$summary"; return; fi
    held=$(grep '^held: ' "$1/out")
    [ "$held" = 'held: 0 texts, 0 paths, 0 cabinets, 0 menu references' ] ||
        failure="host objects kept|${held:-the run printed no held objects}"
}

# blocks_outstanding: the host blocks still held after unload, from $figures.
blocks_outstanding() {
    echo "$figures" | sed 's/.* calls, \([0-9]*\) blocks.*/\1/'
}

# calls DIR: "COUNT|NAME" of every operation that may raise.
calls() {
    awk '/^calls per operation/ { on = 1; next } /^host: / { on = 0 } on' "$1/out" |
        sed -n 's/^ *\([0-9][0-9]*\)   \(.*\)$/\1|\2/p'
}

# allocations DIR: the host allocations the run made.
allocations() {
    sed -n 's/^host: \([0-9]*\) allocations.*/\1/p' "$1/out"
}

# points_after BEFORE AFTER [PREFIX]: the fault points of the run in AFTER
# past those of the run in BEFORE (a folder that holds no run: none), one
# a line: "PREFIXalloc|N" for each allocation past BEFORE's, and
# "PREFIXraise|NAME:K" for each call of an operation past BEFORE's count.
points_after() {
    from=$(allocations "$1" 2> /dev/null)
    to=$(allocations "$2")
    n=$((${from:-0} + 1))
    while [ "$n" -le "$to" ]; do echo "${3:-}alloc|$n"; n=$((n + 1)); done
    calls "$1" > "$work/calls-before" 2> /dev/null
    calls "$2" | while IFS='|' read -r count name; do
        before=$(awk -F'|' -v n="$name" '$2 == n { print $1 }' "$work/calls-before")
        k=$((${before:-0} + 1))
        while [ "$k" -le "$count" ]; do echo "${3:-}raise|$name:$k"; k=$((k + 1)); done
    done
}

# sweep_baselines BEFORE-OPTION MARK WHAT: the two runs a sweep counts its
# points from, with the sweep's run: the flow whole in $work/base and, with
# BEFORE-OPTION, up to where its faults begin in $work/before. Stops the
# sweep, saying that WHAT did not go as it must, unless both ended well and
# the whole run classified as "ok|" and left MARK in its folder.
sweep_baselines() {
    mkdir "$work/base" "$work/before"
    run "$work/base" --count-calls
    run "$work/before" "$1" --count-calls
    if [ "$(cat "$work/base/status")$(cat "$work/before/status")" != 00 ] ||
        [ "$(classify "$work/base")" != "ok|" ] || [ ! -e "$work/base/$2" ]; then
        echo "FAIL $3:"
        tail -n 5 "$work/base/out" "$work/base/err"
        classify "$work/base"
        exit 1
    fi
}

# sweep_points STRIDE: the fault points of the whole run past those before
# its faults begin, in $work/all-points, and every STRIDE-th of them (all
# for 1) in $work/points, which run_points runs.
sweep_points() {
    points_after "$work/before" "$work/base" > "$work/all-points"
    awk -v k="$1" 'NR % k == 0 || k <= 1' "$work/all-points" > "$work/points"
}

# sweep_point WORK POINT: a sweep's point mode: runs the fault POINT
# ("alloc|N" or "raise|NAME:K") with the sweep's run, in a folder of its
# own under WORK, and prints "OUTCOME|KIND ARG" from the sweep's classify.
sweep_point() {
    kind=${2%%|*}
    arg=${2#*|}
    dir=$(mktemp -d "$1/point.XXXXXX") || exit 1
    case $kind in
    alloc) run "$dir" --fail-allocation "$arg" ;;
    raise) run "$dir" --raise "$arg" ;;
    esac
    outcome=$(classify "$dir")
    rm -rf "$dir"
    printf '%s|%s %s\n' "$outcome" "$kind" "$arg"
}

# run_points SCRIPT JOBS RESULTS: runs "sh SCRIPT --point LINE" for every
# line of $work/points, JOBS at once (8 at the most), into $work/results,
# and copies the results, sorted, to RESULTS when it is not empty. Sets
# $jobs and $elapsed.
run_points() {
    jobs=${2:-$(nproc)}
    [ "$jobs" -gt 8 ] && jobs=8
    started=$(date +%s)
    xargs -d '\n' -P "$jobs" -n 1 sh "$1" --point < "$work/points" > "$work/results"
    elapsed=$(($(date +%s) - started))
    if [ -n "$3" ]; then sort -t'|' -k1,1 -s "$work/results" > "$3"; fi
}

# report_outcomes: the points that reported, the outcomes by kind and a
# few examples of each that is not "ok"; answers 1 unless every point
# reported "ok".
report_outcomes() {
    tried=$(wc -l < "$work/points")
    reported=$(wc -l < "$work/results")
    status_=0
    if [ "$reported" -ne "$tried" ]; then
        echo "FAIL only $reported of the $tried points reported"; status_=1
    fi
    echo "outcomes:"
    cut -d'|' -f1 "$work/results" | sort | uniq -c | sort -rn | sed 's/^/  /'
    if grep -qv '^ok|' "$work/results"; then
        status_=1
        echo "examples (fault, what showed it):"
        cut -d'|' -f1 "$work/results" | sort -u | grep -v '^ok$' | while read -r outcome; do
            echo "  $outcome:"
            awk -F'|' -v k="$outcome" '$1 == k && n++ < 4 { printf "    %s: %s\n", $3, $2 }' \
                "$work/results"
        done
    fi
    return $status_
}
