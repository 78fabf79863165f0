#!/bin/sh
# SPDX-License-Identifier: MIT
# System Mail's outcomes after the viewer has gone: a send whose transport
# refuses only after the viewer quit is kept, told at the next start, and
# sent again on the user's word, once. folvhost sends through the real
# bsd-mailx (s-nail and GNU mailutils for the cases named after them) and
# the plug-in's courier; the transport is a script of the test's own that
# refuses (after a while) or keeps the message in a mailbox.
#
#     outbox.sh FOLVHOST PLUGIN CASE
#
# CASE: one of those that "outbox.sh --list-cases" prints.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
case_=$3

mkdir "$work/bin" "$work/tmp" "$work/data"
chmod 700 "$work/tmp"
mailx=/usr/bin/bsd-mailx
case $case_ in
*-s-nail) mailx=/usr/bin/s-nail ;;
*-mailutils) mailx=/usr/bin/mail.mailutils ;;
esac
[ -x "$mailx" ] || { fail "$case_" "$mailx is needed (tools/install-packages)"; finish; }
ln -s "$mailx" "$work/bin/mailx"
unsent=$work/data/Postwick/unsent
# A transport that takes a while to talk to its server, then refuses.
cat > "$work/refusing-sendmail" <<'SH'
#!/bin/sh
cat > /dev/null
sleep 2
echo "refusing-sendmail: 554 the server said no" >&2
exit 75
SH
chmod +x "$work/refusing-sendmail"

# transport PROGRAM: the sendmail mailx hands the message to from now on,
# as each mailx is told it.
transport() {
    case $mailx in
    *s-nail) printf 'set mta=%s\nunset save\n' "$1" ;;
    *mailutils) printf 'set sendmail="sendmail://%s"\n' "$1" ;;
    *) printf 'set sendmail=%s\n' "$1" ;;
    esac > "$work/mailrc"
}

# session DOCUMENT: one folvhost run of the session script on standard input
# ($mailx_path, when set, the path stored for System Mail).
session() {
    printf '[UnixPostwickPrefs]\nSelectedClient=ucbmail\nUCBMailPath=%s\n' "${mailx_path:-}" > "$work/prefs.ini"
    cat > "$work/script"
    run env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work" XDG_DATA_HOME="$work/data" \
        MAILRC="$work/mailrc" MAILX_NO_SYSTEM_RC=1 FOLVHOST_TMPDIR="$work/tmp" \
        PW_MAILBOX="$work/mailbox" LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" --transcript "$1"
}

send_to_ann=$(cat <<'SCRIPT'
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    type 'to  ' "ann@example.org"
    type 'subj' "Quarterly report"
    press ok
end ok
SCRIPT
)

# markers: how many kept messages are still to be told; kept: how many
# are kept.
markers() { find "$unsent" -name 'message-*.untold' 2> /dev/null | wc -l; }
kept() { find "$unsent" -name 'message-*.eml' 2> /dev/null | wc -l; }

# await_marker: waits up to 15 s for the courier, which outlives the
# viewer, to keep the message.
await_marker() {
    i=0
    while [ "$(markers)" -eq 0 ] && [ $i -lt 150 ]; do sleep 0.1; i=$((i + 1)); done
    check_eq "$case_: a kept message to be told" 1 "$(markers)"
}

# settled: waits up to 15 s for every courier, which outlives the viewer,
# to be done (its work folder gone), so that what it did is counted.
settled() {
    i=0
    while [ -n "$(find "$work/tmp" -name 'tmpar*' 2> /dev/null)" ] && [ $i -lt 150 ]; do
        sleep 0.1
        i=$((i + 1))
    done
}

# one_message: the mailbox holds exactly one message, with the sample
# attached byte for byte.
one_message() {
    check_await "$case_: mailbox" "$work/mailbox" &&
        check_eq "$case_: messages" 1 "$(grep -c '^From ' "$work/mailbox")" &&
        check_runs "$case_: the message read" "$samples/read-mailbox" "$work/mailbox" \
            --attachment "$work/attachment.pdf" &&
        check_file "$case_: attachment" "$samples/report.pdf" "$work/attachment.pdf"
}

case $case_ in
quit-right-after-send | quit-right-after-send-s-nail | quit-right-after-send-mailutils)
    transport "$work/refusing-sendmail"
    session "$samples/report.pdf" <<EOF
$send_to_ann
EOF
    expect_status "$case_: the send" 0 && await_marker
    check_absent "$case_: nothing delivered" "$work/mailbox"
    check_eq "$case_: no message file in the temporary folder" "" "$(find "$work/tmp" -type f)"
    # The next start tells it once and sends it again to a transport that
    # takes it.
    transport "$samples/demo-sendmail"
    session "$samples/report.pdf" <<EOF
idle 60
alert containing "System Mail could not send these messages" 1
pause 3000
idle 60
EOF
    expect_status "$case_: the next start" 0 &&
        expect_output "$case_: what was told" "Quarterly report" "ann@example.org" \
            "mailx ended with status"
    [ "$case_" = quit-right-after-send ] && expect_output "$case_: what bsd-mailx said" \
        "mailx ended with status 1 (Can't send mail: sendmail process failed with error code 75)"
    one_message
    check_eq "$case_: told once" 0 "$(markers)"
    check_eq "$case_: removed once sent" 0 "$(kept)"
    # And not again.
    session "$samples/report.pdf" <<EOF
idle 60
pause 500
idle 60
EOF
    expect_status "$case_: the start after" 0
    settled
    check_eq "$case_: sent once" 1 "$(grep -c '^From ' "$work/mailbox")"
    passed "$case_"
    ;;
declined)
    # Told at the next start and not sent again on the user's No: kept, and
    # not told again at the start after.
    transport "$work/refusing-sendmail"
    session "$samples/report.pdf" <<EOF
$send_to_ann
EOF
    expect_status "$case_: the send" 0 && await_marker
    transport "$samples/demo-sendmail"
    session "$samples/report.pdf" <<EOF
idle 60
alert containing "System Mail could not send these messages" 2
pause 500
idle 60
EOF
    expect_status "$case_: the next start" 0
    check_eq "$case_: told" 0 "$(markers)"
    check_eq "$case_: still kept" 1 "$(kept)"
    session "$samples/report.pdf" <<EOF
idle 60
EOF
    expect_status "$case_: the start after tells nothing" 0
    settled
    check_absent "$case_: nothing sent" "$work/mailbox"
    passed "$case_"
    ;;
resend-path-refused)
    # Sent again on Yes through the path stored for System Mail: one that
    # cannot be used is named as typed, and the message stays.
    transport "$work/refusing-sendmail"
    session "$samples/report.pdf" <<EOF
$send_to_ann
EOF
    expect_status "$case_: the send" 0 && await_marker
    mailx_path=bin/mailx
    session "$samples/report.pdf" <<EOF
idle 60
alert containing "System Mail could not send these messages" 1
alert containing "the path “bin/mailx” cannot be used: it does not begin with / or ~/" 1
EOF
    mailx_path=
    expect_status "$case_: the next start" 0
    check_eq "$case_: still kept" 1 "$(kept)"
    passed "$case_"
    ;;
told-while-running)
    transport "$work/refusing-sendmail"
    session "$samples/report.pdf" <<EOF
$send_to_ann
pause 4000
idle 60
alert containing "It has been kept in $unsent/message-" 1
EOF
    expect_status "$case_" 0 &&
        expect_output "$case_: its words" "refusing-sendmail: 554 the server said no"
    check_eq "$case_: told, not to be told again" 0 "$(markers)"
    check_eq "$case_: kept" 1 "$(kept)"
    session "$samples/report.pdf" <<EOF
idle 60
EOF
    expect_status "$case_: the next start tells nothing" 0
    passed "$case_"
    ;;
unsent-not-private)
    transport "$work/refusing-sendmail"
    mkdir -p "$unsent"
    chmod 777 "$unsent"
    session "$samples/report.pdf" <<EOF
$send_to_ann
pause 4000
idle 60
alert containing "It could not be kept in $unsent" 1
EOF
    expect_status "$case_" 0
    check_eq "$case_: nothing kept in the open folder" 0 "$(find "$unsent" -type f | wc -l)"
    left=$(printf '%s\n' "$out" | sed -n 's/.*so it has been left in \([^ ]*\.eml\)\..*/\1/p' | head -1)
    check_runs "$case_: the message where the alert says, whole" "$samples/read-mailbox" \
        "${left:-(no path in the alert)}" --attachment "$work/attachment.pdf" &&
        check_file "$case_: its attachment" "$samples/report.pdf" "$work/attachment.pdf"
    passed "$case_"
    ;;
*)
    echo "outbox.sh: no case $case_" >&2
    exit 2
    ;;
esac
finish
