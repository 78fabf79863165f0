#!/bin/sh
# SPDX-License-Identifier: MIT
# Fault sweep over the other flows of a send: the first run (the question,
# the Email preferences, Compose Email), a copy to KMail and to Mutt, a web
# link and a web copy, and the table's entries 3, 4, 5 (with "fromForm")
# and 7 called by the client plug-in. Each host allocation made after the
# document is open and edited is made to fail in turn, and each host
# operation to raise at each of its calls after that, one run per point. A
# point passes when the run neither crashes, aborts, hangs nor reports a
# sanitizer error, gives back every host block and object, deletes nothing
# that a started client still reads, leaves no copy that no client took,
# and shows or raises every failure that kept the message from a client.
#
#     flow_fault_sweep.sh FOLVHOST PLUGIN CLIENT-PLUGIN FLOW
#
# FLOW: one of those that "flow_fault_sweep.sh --list-cases" prints.
# FLOW_SWEEP_STRIDE=K tries every Kth point (default 4, which keeps the
# test suite quick; FLOW_SWEEP_STRIDE=1 tries every point);
# FLOW_SWEEP_JOBS sets how many run at once (default twice the
# processors, at most 8: a point mostly waits for its client);
# FLOW_SWEEP_RESULTS names a file for every point with its outcome.
set -u

if [ "${1:-}" = --point ]; then
    . "$FLOW_SWEEP_WORK/common.sh"
    sweep_point "$FLOW_SWEEP_WORK" "$2"
    exit 0
fi
# --list-cases: the flows, the labels of the arms of "case $flow" below.
[ "${1:-}" = --list-cases ] && . "$(dirname "$0")/lib.sh"

folvhost=$1
plugin=$2
client_plugin=$3
flow=$4
samples=$(cd "$(dirname "$0")/../../samples" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-flow-faults.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT INT TERM

mkdir "$work/bin"
ln -s /usr/bin/bsd-mailx "$work/bin/mailx"
ln -s /usr/bin/bsd-mailx "$work/bin/mail"
# A client that notes that it ran and whether the file it was given is
# there when it starts and a moment later, as a client reading it would.
cat > "$work/client" <<'EOF'
#!/bin/sh
PATH=/usr/bin:/bin
file=
next=
for w in "$@"; do
    [ -n "$next" ] && { file=$w; next=; }
    case $w in
    -a) next=1 ;;
    file://*) file=${w#file://} ;;
    esac
done
: > "$SEND_SWEEP_POINT/started"
if [ -n "$file" ]; then
    [ -f "$file" ] || echo "missing at the start: $file" >> "$SEND_SWEEP_POINT/read"
    sleep 0.2
    [ -f "$file" ] || echo "deleted while read: $file" >> "$SEND_SWEEP_POINT/read"
fi
echo done >> "$SEND_SWEEP_POINT/ended"
EOF
printf '#!/bin/sh\nshift\nexec "$@"\n' > "$work/bin/xterm"
chmod 755 "$work/client" "$work/bin/xterm"
ln -s "$work/client" "$work/bin/kmail"
ln -s "$work/client" "$work/bin/mutt"
# The sendmail that keeps a mailbox, noting that it ran as the clients do.
cat > "$work/sendmail" <<EOF
#!/bin/sh
: > "\$SEND_SWEEP_POINT/started"
PW_MAILBOX="\$SEND_SWEEP_POINT/mailbox" "$samples/demo-sendmail" "\$@"
echo done >> "\$SEND_SWEEP_POINT/ended"
EOF
chmod 755 "$work/sendmail"
echo "set sendmail=$work/sendmail" > "$work/mailrc"

document=$samples/report.pdf
client=kmail
calls=
before='edit title "Sent with changes"'
case $flow in
first-run)
    client=
    send=$(cat <<'EOF'
button "FolvPostwick:Postwick"
alert containing "A mail client has not been specified." 1
dialog preferences
    choose 'plst' "Postwick"
    toggle 'ucbm'
    press ok
end ok
dialog unixComposeEmail
    type 'to  ' "ann@example.org"
    press ok
end ok
pause 300
idle 60
EOF
) ;;
kmail) send='button "FolvPostwick:Postwick"' ;;
mutt) client=mutt send='button "FolvPostwick:Postwick"' ;;
web-link | web-copy)
    before='open "'"$document"'" from "https://example.org/reports/report.pdf"'
    answer=1
    [ "$flow" = web-copy ] && answer=3
    send=$(cat <<EOF
button "FolvPostwick:Postwick"
alert containing "How would you like to email this document" $answer
EOF
) ;;
table)
    calls="link:to=ann@example.org;attach:to=ann@example.org;send:to=ann@example.org,fromForm=1,attachment=$document;copy:changes=1"
    send='menu "PostwickClient:Mail"' ;;
*) echo "unknown flow $flow"; exit 2 ;;
esac
printf '%s\n' "$before" > "$work/before.script"
printf '%s\n%s\n' "$before" "$send" > "$work/send.script"

cat > "$work/common.sh" <<EOF
folvhost='$folvhost'
plugin='$plugin'
client_plugin='$client_plugin'
work='$work'
document='$document'
client='$client'
calls='$calls'
flow='$flow'
. '$(cd "$(dirname "$0")" && pwd)/sweep_lib.sh'
EOF
cat >> "$work/common.sh" <<'EOF'
# run DIR ARGS...: one send (or, with --before, the run up to it).
run() {
    d=$1
    shift
    script=$work/send.script
    if [ "${1:-}" = --before ]; then script=$work/before.script; shift; fi
    mkdir -m 700 "$d/tmp"
    : > "$d/prefs.ini"
    [ -n "$client" ] && printf '[UnixPostwickPrefs]\nSelectedClient=%s\n' "$client" > "$d/prefs.ini"
    set -- --plugin "$plugin" "$@"
    [ -n "$calls" ] && set -- --plugin "$client_plugin" "$@"
    run_point "$d" HOME="$d" MAILRC="$work/mailrc" FOLVHOST_TMPDIR="$d/tmp" SEND_SWEEP_POINT="$d" \
        PW_CLIENT_WHEN=command PW_CLIENT_CALLS="$calls" \
        "$folvhost" --prefs "$d/prefs.ini" --script "$script" --transcript "$@" "$document"
}

# classify DIR: "ok", or the kind of failure and what shows it.
classify() {
    d=$1
    run_failure "$d"
    if [ -n "$failure" ]; then echo "$failure"; return; fi
    told=$(grep -c '^alert: \|^client: .*raised 0x' "$d/out")
    if [ -e "$d/started" ]; then
        # The clients end by themselves, each after one look at its file.
        i=0
        while [ ! -e "$d/ended" ] && [ $i -lt 100 ]; do sleep 0.05; i=$((i + 1)); done
        if [ -s "$d/read" ]; then echo "deleted under a started client|$(head -1 "$d/read")"; return; fi
    elif grep -q '^run failed: .* is disabled$' "$d/out"; then
        # A button whose state could not be had shows disabled: nothing
        # was pressed, so nothing failed.
        :
    elif [ "$told" -eq 0 ]; then
        echo "failed, neither shown nor raised|$(grep -m1 '^run failed: ' "$d/out" | cut -c1-160)"; return
    fi
    # Only a copy that a client took stays, in its send's folder.
    if [ ! -e "$d/started" ] && [ -n "$(find "$d/tmp/Postwick" -mindepth 1 -type d 2> /dev/null)" ]; then
        echo "temporary copy left|$(ls "$d/tmp/Postwick")"; return
    fi
    echo "ok|"
}

EOF
. "$work/common.sh"

sweep_baselines --before started "the $flow flow without a fault did not reach its client"
sweep_points "${FLOW_SWEEP_STRIDE:-4}"

export FLOW_SWEEP_WORK="$work"
run_points "$0" "${FLOW_SWEEP_JOBS:-$(($(nproc) * 2))}" "${FLOW_SWEEP_RESULTS:-}"
echo "$flow fault sweep: $(wc -l < "$work/points") of $(wc -l < "$work/all-points") points in ${elapsed} s" \
     "($jobs at once): $(grep -c '^alloc' "$work/all-points") allocations and" \
     "$(grep -c '^raise' "$work/all-points") calls of the flow"
report_outcomes || fail=1
exit "${fail:-0}"
