#!/bin/sh
# SPDX-License-Identifier: MIT
# Fault sweep over a whole send from the Email button: a modified copy of
# the sample, system mail chosen, the Compose Email dialog filled in, the
# message sent through bsd-mailx to samples/demo-sendmail. Each host
# allocation made after start-up is made to fail in turn, and each host
# operation to raise at each of its calls after start-up, one run per
# point. A point passes when the run neither crashes, aborts, hangs nor
# reports a sanitizer error, gives back every host block, text, path,
# cabinet and menu reference, leaves no temporary copy that no client
# took, and starts mailx only for a message that carries the document with
# its edit and the recipient, subject and body typed in Compose Email.
#
#     send_fault_sweep.sh FOLVHOST PLUGIN [DOCUMENT]
#
# DOCUMENT defaults to the sample; one whose script sets default mail
# parameters sweeps the script engine's part of the send too.
# SEND_SWEEP_JOBS sets how many runs go at once (default: the processors,
# at most 8); SEND_SWEEP_STRIDE=K tries only every Kth point, for a quick
# look; SEND_SWEEP_RESULTS names a file that receives every point with its
# outcome ("KIND|DETAIL|POINT").
set -u

if [ "${1:-}" = --point ]; then
    . "$SEND_SWEEP_WORK/common.sh"
    sweep_point "$SEND_SWEEP_WORK" "$2"
    exit 0
fi

folvhost=$1
plugin=$2
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
document=${3:-$samples/report.pdf}
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-send-faults.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/bin"
mailx=/usr/bin/bsd-mailx
# mailx, noting that it was started.
cat > "$work/bin/mailx" <<EOF
#!/bin/sh
: > "\$SEND_SWEEP_POINT/started"
exec "$mailx" "\$@"
EOF
chmod 755 "$work/bin/mailx"
echo "set sendmail=$samples/demo-sendmail" > "$work/mailrc"
printf 'edit title "Sent with changes"\n' > "$work/edit.script"
cat > "$work/send.script" <<'EOF'
edit title "Sent with changes"
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    type 'to  ' "ann@example.org"
    type 'subj' "Quarterly report"
    type 'body' "The figures are on page 2."
    press ok
end ok
EOF

cat > "$work/common.sh" <<EOF
folvhost='$folvhost'
plugin='$plugin'
work='$work'
document='$document'
samples='$samples'
. '$(cd "$(dirname "$0")" && pwd)/sweep_lib.sh'
EOF
cat >> "$work/common.sh" <<'EOF'
# run DIR ARGS...: one send (or, with --edit-only, the same run without the
# press) with its own preferences and temporary folder.
run() {
    d=$1
    shift
    script=$work/send.script
    if [ "${1:-}" = --edit-only ]; then script=$work/edit.script; shift; fi
    mkdir -m 700 "$d/tmp"
    printf '[UnixPostwickPrefs]\nSelectedClient=ucbmail\n' > "$d/prefs.ini"
    run_point "$d" HOME="$d" MAILRC="$work/mailrc" FOLVHOST_TMPDIR="$d/tmp" SEND_SWEEP_POINT="$d" \
        PW_MAILBOX="$d/mailbox" \
        "$folvhost" --plugin "$plugin" --prefs "$d/prefs.ini" --script "$script" \
        --transcript "$@" "$document"
}

# classify DIR: "ok", or the kind of failure and what shows it.
classify() {
    d=$1
    run_failure "$d"
    if [ -n "$failure" ]; then echo "$failure"; return; fi
    # folvhost does not wait for mailx: on a busy machine its wrapper may
    # not have run yet when folvhost has ended.
    i=0
    while [ ! -e "$d/started" ] && [ -n "$(ls -A "$d/tmp/Postwick" 2> /dev/null)" ] && [ $i -lt 100 ]; do
        sleep 0.05
        i=$((i + 1))
    done
    if [ -e "$d/started" ]; then
        # mailx ends by itself once it handed the message on.
        i=0
        while [ ! -e "$d/mailbox" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
        if [ ! -e "$d/mailbox" ]; then echo "mailx started, nothing sent|"; return; fi
        if ! "$samples/read-mailbox" "$d/mailbox" --attachment "$d/attachment.pdf" --body "$d/body" \
                > "$d/read" 2> /dev/null ||
            ! qpdf --json "$d/attachment.pdf" 2> /dev/null | grep -Fq 'Sent with changes'; then
            told=$(grep -c '^alert: ' "$d/out")
            echo "mail without the edited document|alerts shown: $told"; return
        fi
        for typed in 'To: ann@example.org' 'Subject: Quarterly report'; do
            grep -Fxq "$typed" "$d/read" || { echo "mail without what was typed|$typed"; return; }
        done
        grep -Fxq 'The figures are on page 2.' "$d/body" ||
            { echo "mail without what was typed|the body"; return; }
    elif [ -n "$(ls -A "$d/tmp/Postwick" 2> /dev/null)" ]; then
        echo "temporary copy left|$(ls "$d/tmp/Postwick")"; return
    fi
    echo "ok|"
}

EOF
. "$work/common.sh"

# Baselines: the send without a fault, and the same run up to the press.
sweep_baselines --edit-only mailbox "the send without a fault did not go out whole"
sweep_points "${SEND_SWEEP_STRIDE:-1}"

export SEND_SWEEP_WORK="$work"
run_points "$0" "${SEND_SWEEP_JOBS:-}" "${SEND_SWEEP_RESULTS:-}"
echo "send fault sweep: $(wc -l < "$work/points") points in ${elapsed} s ($jobs at once): $(grep -c '^alloc' "$work/all-points")" \
     "allocations and $(grep -c '^raise' "$work/all-points") calls of the send"
report_outcomes || fail=1
exit "${fail:-0}"
