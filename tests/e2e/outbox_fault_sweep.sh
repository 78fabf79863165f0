#!/bin/sh
# SPDX-License-Identifier: MIT
# Fault sweep over the outbox at start-up: a kept message whose failure
# was never told lies in the user's unsent folder; folvhost starts, the
# plug-in tells it at the first idle moment, the user answers Yes, and the
# courier sends it again through bsd-mailx to samples/demo-sendmail. Each
# host allocation made after start-up is made to fail in turn, and each
# host operation to raise at each of its calls after start-up, one run per
# point. A point passes when the run neither crashes, aborts, hangs nor
# reports a sanitizer error, gives back every host block, text, path,
# cabinet and menu reference, and loses nothing: the message went out once
# (and is gone from the folder), or it is still kept there.
#
#     outbox_fault_sweep.sh FOLVHOST PLUGIN COURIER
#
# OUTBOX_SWEEP_JOBS, OUTBOX_SWEEP_STRIDE and OUTBOX_SWEEP_RESULTS as the
# send sweep's.
set -u

if [ "${1:-}" = --point ]; then
    . "$OUTBOX_SWEEP_WORK/common.sh"
    sweep_point "$OUTBOX_SWEEP_WORK" "$2"
    exit 0
fi

folvhost=$1
plugin=$2
courier=$3
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-outbox-faults.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/bin"
ln -s /usr/bin/bsd-mailx "$work/bin/mailx"
printf 'set sendmail=%s\n' "$samples/demo-sendmail" > "$work/mailrc"
printf '#!/bin/sh\ncat > /dev/null\necho "refused" >&2\nexit 75\n' > "$work/refusing"
chmod 755 "$work/refusing"
printf 'set sendmail=%s\nset nosave\n' "$work/refusing" > "$work/refusing-mailrc"
: > "$work/start.script"
cat > "$work/tell.script" <<'EOF'
idle 60
alert containing "System Mail could not send these messages" 1
pause 1500
idle 60
EOF

# The kept message every run starts from: a send the courier itself failed
# and kept, its marker left as the viewer had quit before telling it.
seed=$work/seed
mkdir -p "$seed/data" "$seed/tmp"
chmod 700 "$seed/tmp"
head -c 875 "$samples/report.pdf" > "$seed/report.pdf"
python3 - "$seed/request" <<'EOF'
import sys
fields = [("to", "ann@example.org"), ("subject", "Quarterly report"),
          ("body", "The figures are on page 2.")]
with open(sys.argv[1], "w") as out:
    for name, value in fields:
        out.write(f"{name} {len(value.encode())}\n{value}\n")
EOF
{
    cat "$seed/request"
    for field in "mailx /usr/bin/bsd-mailx" "flavour bsd" "attachment-name report.pdf" \
        "unsent $seed/data/Postwick/unsent" "data-home $seed/data" "work $seed/tmp"; do
        name=${field%% *} value=${field#* }
        printf '%s %d\n%s\n' "$name" "${#value}" "$value"
    done
} > "$seed/send"
env -i PATH=/usr/bin:/bin HOME="$seed" LANG=C.UTF-8 MAILRC="$work/refusing-mailrc" \
    "$courier" send < "$seed/send" 3< "$seed/report.pdf" > "$seed/outcome"
if ! grep -q '^failed$' "$seed/outcome" || [ -z "$(ls "$seed/data/Postwick/unsent/"*.untold 2> /dev/null)" ]; then
    echo "FAIL the courier kept no message to start from:"
    cat "$seed/outcome"
    exit 1
fi

cat > "$work/common.sh" <<EOF
folvhost='$folvhost'
plugin='$plugin'
work='$work'
seed='$seed'
samples='$samples'
. '$(cd "$(dirname "$0")" && pwd)/sweep_lib.sh'
EOF
cat >> "$work/common.sh" <<'EOF'
# run DIR ARGS...: one start (with --start-only, without the idle moment)
# from a copy of the kept message.
run() {
    d=$1
    shift
    script=$work/tell.script
    if [ "${1:-}" = --start-only ]; then script=$work/start.script; shift; fi
    cp -a "$seed/data" "$d/data"
    mkdir -m 700 "$d/tmp"
    printf '[UnixPostwickPrefs]\nSelectedClient=ucbmail\n' > "$d/prefs.ini"
    run_point "$d" HOME="$d" XDG_DATA_HOME="$d/data" MAILRC="$work/mailrc" FOLVHOST_TMPDIR="$d/tmp" \
        PW_MAILBOX="$d/mailbox" LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$d/prefs.ini" --script "$script" \
        --transcript "$@" "$samples/report.pdf"
}

# classify DIR: "ok", or the kind of failure and what shows it.
classify() {
    d=$1
    run_failure "$d"
    if [ -n "$failure" ]; then echo "$failure"; return; fi
    # A resend the viewer did not wait for ends by itself.
    i=0
    while [ -n "$(ls -A "$d/tmp/Postwick" 2> /dev/null)" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
    kept=$(ls "$d/data/Postwick/unsent/"*.eml 2> /dev/null | wc -l)
    sent=0
    [ -s "$d/mailbox" ] && sent=$(grep -c '^From ' "$d/mailbox")
    if [ "$sent" -gt 1 ]; then echo "sent twice|$sent messages"; return; fi
    if [ "$sent" -eq 1 ] && [ "$kept" -ne 0 ]; then echo "sent and still kept|$kept"; return; fi
    if [ "$sent" -eq 0 ] && [ "$kept" -ne 1 ]; then echo "lost|neither sent nor kept"; return; fi
    # A kept message stays marked until an alert has shown it.
    if [ "$kept" -eq 1 ] && [ -z "$(ls "$d/data/Postwick/unsent/"*.untold 2> /dev/null)" ] &&
        ! grep -q '^alert: ".*Quarterly report' "$d/out"; then
        echo "told to nobody|its marker went, and no alert showed it"; return
    fi
    if [ "$sent" -eq 1 ] && ! { "$samples/read-mailbox" "$d/mailbox" --attachment "$d/a.pdf" > /dev/null 2>&1 &&
        cmp -s "$d/a.pdf" "$seed/report.pdf"; }; then
        echo "sent without its attachment whole|"; return
    fi
    echo "ok|"
}
EOF
. "$work/common.sh"

sweep_baselines --start-only mailbox "the resend without a fault did not go out"
sweep_points "${OUTBOX_SWEEP_STRIDE:-1}"

export OUTBOX_SWEEP_WORK="$work"
run_points "$0" "${OUTBOX_SWEEP_JOBS:-}" "${OUTBOX_SWEEP_RESULTS:-}"
echo "outbox fault sweep: $(wc -l < "$work/points") points in ${elapsed} s ($jobs at once): $(grep -c '^alloc' "$work/all-points")" \
     "allocations and $(grep -c '^raise' "$work/all-points") calls of the start"
report_outcomes || fail=1
exit "${fail:-0}"
