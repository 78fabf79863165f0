#!/bin/sh
# SPDX-License-Identifier: MIT
# The Email button end to end: folvhost opens one of the samples, a session
# script presses Email and answers what is shown, and the message goes out
# through the real programs: bsd-mailx handing it to samples/demo-sendmail
# (named with MAILRC), which keeps a mailbox, or a recording stub standing in
# for a graphical client. The attachment is decoded with uudecode and
# checked against the sample, or read with qpdf for the edit.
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
samples=$(cd "$(dirname "$0")/../../samples" && pwd)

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

# session CLIENT SCRIPT DOCUMENT: one folvhost run; CLIENT empty leaves the
# preferences without a client.
session() {
    : > "$work/prefs.ini"
    if [ -n "$1" ]; then printf '[UnixPostwickPrefs]\nSelectedClient=%s\n' "$1" > "$work/prefs.ini"; fi
    printf '%s\n' "$2" > "$work/script"
    run env -i PATH="$work/bin" HOME="$work" MAILRC="$work/mailrc" FOLVHOST_TMPDIR="$work/tmp" \
        PW_MAILBOX="$work/mailbox" PW_RECORD_ARGS="$work/args" LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" --transcript "$3"
}

# await FILE: mailx and the clients are not waited for by the viewer.
await() {
    i=0
    while [ ! -s "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$1" ] || fail "$case_" "$1 did not appear"
}

# decoded: the attachment of the mailbox's message, as uudecode gives it.
decoded() {
    await "$work/mailbox" || return 1
    (cd "$work" && uudecode -o "$work/attachment.pdf" < "$work/mailbox") ||
        { fail "$case_" "uudecode found no attachment"; return 1; }
}

header() { sed -n "/^$1: /{s/^$1: //p;q;}" "$work/mailbox"; }

compose_to_ann='
dialog unixComposeEmail
    check '"'note'"' "Your file has been attached. Please enter the recipient'"'"'s email address."
    type '"'to  '"' "ann@example.org"
    press ok
end ok'

case $case_ in
local-unmodified)
    # The first time: no client yet, the question, the Email preferences,
    # then the message. The file goes as it is.
    session "" '
button "FolvPostwick:Postwick"
alert containing "A mail client has not been specified." 1
dialog preferences
    choose '"'plst'"' "Postwick"
    toggle '"'ucbm'"'
    press ok
end ok'"$compose_to_ann" "$samples/report.pdf"
    expect_status "$case_" 0 && decoded && expect_output "$case_" 'toolbar: Email pressed' &&
        [ "$(header To)" = ann@example.org ] && [ "$(header Subject)" = report.pdf ] &&
        cmp -s "$work/attachment.pdf" "$samples/report.pdf" &&
        expect_no_file "$case_" "$work/tmp/Postwick/report.pdf" && pass "$case_" ||
        fail "$case_" "the message or its attachment is not the sample's"
    ;;
modified-copy)
    session ucbmail '
edit title "Sent with changes"
edit note "Please check the totals."
button "FolvPostwick:Postwick"'"$compose_to_ann" "$samples/report.pdf"
    expect_status "$case_" 0 && decoded || { finish; }
    qpdf --check "$work/attachment.pdf" > /dev/null 2>&1 &&
        qpdf --json "$work/attachment.pdf" > "$work/json" 2>/dev/null &&
        grep -Fq 'Sent with changes' "$work/json" && grep -Fq 'Please check the totals.' "$work/json" &&
        ! cmp -s "$work/attachment.pdf" "$samples/report.pdf" && pass "$case_" ||
        fail "$case_" "the attachment is not a PDF with the edit"
    ;;
locked-without-changes)
    session ucbmail '
edit title "Not to be saved"
button "FolvPostwick:Postwick"
alert containing "This document does not allow changes to be saved." 1'"$compose_to_ann" \
        "$samples/report-locked.pdf"
    expect_status "$case_" 0 && decoded && cmp -s "$work/attachment.pdf" "$samples/report-locked.pdf" &&
        pass "$case_" || fail "$case_" "the attachment is not the locked file as it was"
    ;;
web-link)
    session kmail '
open "'"$samples/report.pdf"'" from "https://example.org/reports/report%20final.pdf"
button "FolvPostwick:Postwick"
alert containing "Send a link (URL) to the PDF file on the Web?" 1' "$samples/report-locked.pdf"
    expect_status "$case_" 0 && await "$work/args" &&
        tr '\0' '\n' < "$work/args" > "$work/words" &&
        grep -Fq 'https://example.org/reports/report%20final.pdf' "$work/words" &&
        grep -Fxq 'report final.pdf' "$work/words" && ! grep -q 'report.pdf$' "$work/words" &&
        pass "$case_" || fail "$case_" "kmail was not given the link: $(cat "$work/words" 2>/dev/null)"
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
    printf '%s\n' '
edit title "Sent with changes"
button "FolvPostwick:Postwick"' > "$work/script"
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
        answer "y:Send" y && await "$work/capture/message"
    "$tmux" -S "$socket" kill-server 2>/dev/null
    # The attachment's part, decoded as Mutt encoded it (quoted-printable
    # or base64).
    awk '/^Content-Disposition: attachment/ { take = 1; next } take && /^$/ && !body { body = 1; next }
         take && body && /^--/ { exit } take && body { print }' "$work/capture/message" > "$work/part"
    if grep -q '^Content-Transfer-Encoding: base64' "$work/capture/message"; then
        base64 -d < "$work/part" > "$work/attachment.pdf" 2>/dev/null
    else
        perl -MMIME::QuotedPrint -0777 -ne 'print decode_qp($_)' < "$work/part" > "$work/attachment.pdf"
    fi
    grep -q '^To: ann@example.org' "$work/capture/message" &&
        grep -q '^Subject: report.pdf' "$work/capture/message" &&
        qpdf --json "$work/attachment.pdf" 2>/dev/null | grep -Fq 'Sent with changes' &&
        pass "$case_" || { out=$(cat "$work/capture/message" 2>/dev/null | head -30); fail "$case_" "Mutt did not send the edited copy"; }
    ;;
guide-examples)
    # The examples of docs/session-script.md marked to run on the sample
    # run as they are, each in a run of its own, from the project's folder.
    docs=$(cd "$(dirname "$0")/../../docs" && pwd)
    awk -v dir="$work" '/<!-- runs with: folvhost samples\/report.pdf -->/ { n++; take = 1; next }
         take && /^    / { print substr($0, 5) > (dir "/example" n); seen = 1; next }
         take && seen && !/^$/ { take = 0; seen = 0 }' "$docs/session-script.md"
    [ -s "$work/example1" ] && [ -s "$work/example2" ] ||
        { out=; fail "$case_" "docs/session-script.md lacks its two examples on the sample"; finish; }
    cd "$samples/.."
    # The first chooses System Mail, the second finds it chosen.
    session "" "$(cat "$work/example1")" samples/report.pdf
    expect_status "$case_ first" 0 && await "$work/mailbox" && pass "$case_ first"
    session ucbmail "$(cat "$work/example2")" samples/report.pdf
    expect_status "$case_ second" 0 &&
        expect_output "$case_ second" 'from https://example.org/reports/report%20final.pdf (while the alert is up)' &&
        pass "$case_ second"
    ;;
*)
    echo "unknown case $case_"
    exit 2
    ;;
esac
finish
