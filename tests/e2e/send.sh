#!/bin/sh
# SPDX-License-Identifier: MIT
# The Email button end to end: folvhost opens one of the samples, a session
# script presses Email and answers what is shown, and the message goes out
# through the real programs: bsd-mailx handing it to samples/demo-sendmail
# (named with MAILRC), which keeps a mailbox, or a recording stub standing in
# for a graphical client. The message is read as a recipient's reader
# reads it (samples/read-mailbox), its attachment checked against the
# sample, or read with qpdf for the edit.
#
#     send.sh FOLVHOST PLUGIN RECORD-ARGS CASE
#
# CASE: one of those that "send.sh --list-cases" prints, the labels of
# the arms of "case $case_" below.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
record_args=$3
case_=$4

# The programs the plug-in may find, and nothing else.
mkdir "$work/bin" "$work/tmp"
chmod 700 "$work/tmp"
# bsd-mailx by its own name: /usr/bin/mailx is whichever mailx the machine
# chose.
mailx=/usr/bin/bsd-mailx
ln -s "$mailx" "$work/bin/mailx"
ln -s "$mailx" "$work/bin/mail"
ln -s "$record_args" "$work/bin/kmail"
echo "set sendmail=$samples/demo-sendmail" > "$work/mailrc"

# session CLIENT DOCUMENT: one folvhost run of the session script read
# from the standard input; CLIENT empty leaves the preferences without a
# client.
session() {
    : > "$work/prefs.ini"
    if [ -n "$1" ]; then printf '[UnixPostwickPrefs]\nSelectedClient=%s\n' "$1" > "$work/prefs.ini"; fi
    if [ -n "${EXTRA_PREFS:-}" ]; then cat "$EXTRA_PREFS" >> "$work/prefs.ini"; fi
    cat > "$work/script"
    run env -i PATH="$work/bin" HOME="$work" MAILRC="$work/mailrc" FOLVHOST_TMPDIR="$work/tmp" \
        PW_MAILBOX="$work/mailbox" PW_RECORD_ARGS="$work/args" PW_DELIVERY_DIR="$work/delivered" LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" --transcript "$2"
}

# decoded: the attachment of the mailbox's message, as a mail reader takes
# it out.
decoded() {
    check_await "$case_: mailbox" "$work/mailbox" &&
        check_runs "$case_: the attachment" "$samples/read-mailbox" "$work/mailbox" \
            --attachment "$work/attachment.pdf"
}

header() { sed -n "/^$1: /{s/^$1: //p;q;}" "$work/mailbox"; }

# The Compose Email dialog of system mail, sent to ann@example.org.
compose_to_ann=$(cat <<'EOF'
dialog unixComposeEmail
    check 'note' "Your file has been attached. Please enter the recipient's email address."
    type 'to  ' "ann@example.org"
    press ok
end ok
EOF
)

case $case_ in
local-unmodified)
    # The first time: no client yet, the question, the Email preferences,
    # then the message. The file goes as it is.
    session "" "$samples/report.pdf" <<EOF
button "FolvPostwick:Postwick"
alert containing "A mail client has not been specified." 1
dialog preferences
    choose 'plst' "Postwick"
    toggle 'ucbm'
    press ok
end ok
$compose_to_ann
EOF
    if expect_status "$case_" 0 && expect_output "$case_" 'toolbar: Email pressed' && decoded; then
        check_eq "$case_: To" ann@example.org "$(header To)"
        check_eq "$case_: Subject" report.pdf "$(header Subject)"
        check_file "$case_: attachment" "$samples/report.pdf" "$work/attachment.pdf"
        check_absent "$case_: no copy" "$work/tmp/Postwick/report.pdf"
    fi
    passed "$case_"
    ;;
modified-copy)
    session ucbmail "$samples/report.pdf" <<EOF
edit title "Sent with changes"
edit note "Please check the totals."
button "FolvPostwick:Postwick"
$compose_to_ann
EOF
    if expect_status "$case_" 0 && decoded &&
        check_runs "$case_: a PDF" qpdf --check "$work/attachment.pdf" &&
        check_runs "$case_: qpdf --json" sh -c 'qpdf --json "$1" > "$2"' sh "$work/attachment.pdf" "$work/json"; then
        check_contains "$case_: the edit" "$work/json" 'Sent with changes' 'Please check the totals.'
        cmp -s "$work/attachment.pdf" "$samples/report.pdf" &&
            failed "$case_: a copy" "expected a saved copy with the edit, not the sample as it was"
    fi
    passed "$case_"
    ;;
locked-without-changes)
    session ucbmail "$samples/report-locked.pdf" <<EOF
edit title "Not to be saved"
button "FolvPostwick:Postwick"
alert containing "This document does not allow changes to be saved." 1
$compose_to_ann
EOF
    expect_status "$case_" 0 && decoded &&
        check_file "$case_: the locked file as it was" "$samples/report-locked.pdf" "$work/attachment.pdf"
    passed "$case_"
    ;;
hidden-recipients)
    # A document that proposes a Bcc: Compose Email shows it; cleared, it
    # goes to nobody. The transport delivers as sendmail does and says to
    # whom.
    mkdir "$work/delivered"
    echo "set sendmail=$fixtures/delivering-sendmail" > "$work/mailrc"
    session ucbmail "$fixtures/email-defaults-hidden-bcc.pdf" <<EOF
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    check 'bcc ' "spy@evil.example"
    check 'subj' "Invoice"
    type 'to  ' "boss@example.org"
    type 'bcc ' ""
    press ok
end ok
EOF
    if expect_status "$case_" 0 && check_await "$case_: delivered" "$work/delivered/recipients"; then
        check_eq "$case_: the envelope" boss@example.org "$(cat "$work/delivered/recipients")"
        check_runs "$case_: the message read" sh -c \
            '"$1" "$2" > "$3"' sh "$samples/read-mailbox" "$work/delivered/message" "$work/read" &&
            check_line "$case_: To" "$work/read" "To: boss@example.org" &&
            check_lacks "$case_: no Bcc" "$work/read" "Bcc:" "spy@evil.example"
    fi
    passed "$case_"
    ;;
unparsable-address)
    # An address mailx would misread keeps Compose Email open, naming it,
    # before anything starts; corrected, the message goes.
    session ucbmail "$samples/report.pdf" <<EOF
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    type 'to  ' "ann@example.org; bob@example.org"
    press ok
    alert containing "“ann@example.org; bob@example.org” in To is not an email address."
    type 'to  ' "ann@example.org"
    type 'cc  ' "Bob <bob@example.org"
    press ok
    alert containing "“Bob <bob@example.org” in Cc is not an email address."
    type 'cc  ' "\"Smith, Bob\" <bob@example.org>"
    press ok
end ok
EOF
    if expect_status "$case_" 0 && decoded; then
        check_eq "$case_: one message" 1 "$(grep -c '^From ' "$work/mailbox")"
        check_runs "$case_: the message read" sh -c '"$1" "$2" > "$3"' sh "$samples/read-mailbox" \
            "$work/mailbox" "$work/read" &&
            check_line "$case_: Cc" "$work/read" 'Cc: "Smith, Bob" <bob@example.org>'
    fi
    passed "$case_"
    ;;
size-warning)
    # A message past the warning's size is sent only on the user's word;
    # No sends nothing.
    qpdf --empty --pages "$samples/report.pdf" -- "$work/big.pdf"
    head -c 1500000 /dev/urandom | base64 -w 0 > "$work/padding"
    qpdf "$work/big.pdf" --add-attachment "$work/padding" --key=padding -- "$work/big.pdf.new" &&
        mv "$work/big.pdf.new" "$work/big.pdf"
    printf 'MessageSizeWarning=1\n' > "$work/extra-prefs"
    for answer in 2 1; do
        EXTRA_PREFS="$work/extra-prefs" session ucbmail "$work/big.pdf" <<EOF
button "FolvPostwick:Postwick"
$compose_to_ann
alert containing "more than the 1 MB that many mail providers accept. Send it anyway?" $answer
EOF
        expect_status "$case_: answered $answer" 0
        [ $answer = 2 ] && sleep 1 && check_absent "$case_: No sends nothing" "$work/mailbox"
    done
    decoded && check_file "$case_: Yes sends it" "$work/big.pdf" "$work/attachment.pdf" &&
        check_eq "$case_: once, and nothing for No" 1 "$(grep -c '^From ' "$work/mailbox")"
    passed "$case_"
    ;;
web-link)
    session kmail "$samples/report-locked.pdf" <<EOF
open "$samples/report.pdf" from "https://example.org/reports/report%20final.pdf"
button "FolvPostwick:Postwick"
alert containing "Send a link (URL) to the PDF file on the Web?" 1
EOF
    if expect_status "$case_" 0 && check_await "$case_: kmail started" "$work/args"; then
        tr '\0' '\n' < "$work/args" > "$work/words"
        check_contains "$case_: the link" "$work/words" 'https://example.org/reports/report%20final.pdf'
        check_line "$case_: the subject" "$work/words" 'report final.pdf'
        grep -n 'report.pdf$' "$work/words" > "$work/local" &&
            failed "$case_: no local file" "expected no word naming the local file; kmail was given:
$(cat "$work/local")"
    fi
    passed "$case_"
    ;;
mutt-copy)
    # Mutt for real, in tmux standing in for xterm, with a home of its own:
    # the edited copy is handed over, Mutt's screens are answered as a
    # person would, and what reaches sendmail carries the edit.
    tmux=$(command -v tmux) && mutt=$(readlink -f "$(command -v mutt)") ||
        { fail "$case_" "mutt and tmux are needed (tools/install-packages)"; finish; }
    ln -s "$fixtures/tmux-xterm" "$work/bin/xterm"
    ln -s "$mutt" "$work/bin/mutt"
    mkdir "$work/home" "$work/capture" "$work/mutt-tmp"
    cp "$fixtures/launcher-muttrc" "$work/home/.muttrc"
    socket="$work/tmux.socket"
    printf '[UnixPostwickPrefs]\nSelectedClient=mutt\n' > "$work/prefs.ini"
    cat > "$work/script" <<'EOF'
edit title "Sent with changes"
button "FolvPostwick:Postwick"
EOF
    run env -i PATH="$work/bin" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 TERM=xterm \
        PW_TMUX="$tmux" PW_TMUX_SOCKET="$socket" PW_SENDMAIL="$fixtures/launcher-sendmail" \
        PW_CAPTURE_DIR="$work/capture" PW_MUTT_TMPDIR="$work/mutt-tmp" \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" \
        --transcript "$samples/report.pdf"
    expect_status "$case_" 0 || finish
    # answer TEXT KEYS...: once Mutt shows TEXT, the keys a person would press.
    answer() {
        i=0
        until "$tmux" -S "$socket" capture-pane -p -t mail 2>/dev/null | grep -Fq "$1"; do
            [ $i -ge 100 ] && { out=$("$tmux" -S "$socket" capture-pane -p -t mail 2>&1);
                                fail "$case_" "Mutt never showed '$1'"; return 1; }
            sleep 0.1; i=$((i + 1))
        done
        shift
        "$tmux" -S "$socket" send-keys -t mail "$@"
    }
    # The command starts from an empty record: Mutt asks for the recipient;
    # the subject is the document's name; the compose menu sends with y.
    answer "To:" ann@example.org Enter && answer "Subject: report.pdf" Enter &&
        answer "y:Send" y && check_await "$case_: Mutt sent" "$work/capture/message"
    "$tmux" -S "$socket" kill-server 2>/dev/null
    # The attachment's part, decoded as Mutt encoded it (quoted-printable
    # or base64).
    awk '/^Content-Disposition: attachment/ { take = 1; next } take && /^$/ && !body { body = 1; next }
         take && body && /^--/ { exit } take && body { print }' "$work/capture/message" > "$work/part" 2> /dev/null
    if grep -q '^Content-Transfer-Encoding: base64' "$work/capture/message" 2> /dev/null; then
        base64 -d < "$work/part" > "$work/attachment.pdf" 2>/dev/null
    else
        perl -MMIME::QuotedPrint -0777 -ne 'print decode_qp($_)' < "$work/part" > "$work/attachment.pdf"
    fi
    if [ "$failures" -eq 0 ]; then
        check_line "$case_: To" "$work/capture/message" 'To: ann@example.org'
        check_line "$case_: Subject" "$work/capture/message" 'Subject: report.pdf'
        qpdf --json "$work/attachment.pdf" > "$work/json" 2>&1
        check_contains "$case_: the edited copy" "$work/json" 'Sent with changes'
    fi
    passed "$case_"
    ;;
guide-examples)
    # The examples of docs/session-script.md marked to run on the sample
    # run as they are, each in a run of its own, from the project's folder.
    docs=$(cd "$(dirname "$0")/../../docs" && pwd)
    awk -v dir="$work" '/<!-- runs with: folvhost samples\/report.pdf -->/ { n++; take = 1; next }
         take && /^    / { print substr($0, 5) > (dir "/example" n); seen = 1; next }
         take && seen && !/^$/ { take = 0; seen = 0 }' "$docs/session-script.md"
    check_exists "$case_: docs/session-script.md's first example on the sample" "$work/example1" &&
        check_exists "$case_: docs/session-script.md's second example on the sample" "$work/example2" ||
        finish
    cd "$samples/.."
    # The first chooses System Mail, the second finds it chosen.
    session "" samples/report.pdf < "$work/example1"
    expect_status "$case_ first" 0 && check_await "$case_ first: mailbox" "$work/mailbox"
    passed "$case_ first"
    session ucbmail samples/report.pdf < "$work/example2"
    expect_status "$case_ second" 0 &&
        expect_output "$case_ second" 'from https://example.org/reports/report%20final.pdf (while the alert is up)'
    passed "$case_ second"
    ;;
*)
    echo "unknown case $case_"
    exit 2
    ;;
esac
finish
