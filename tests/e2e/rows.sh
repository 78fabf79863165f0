#!/bin/sh
# SPDX-License-Identifier: MIT
# A mail client's row through its real program: the Email button starts
# it with the row's command line, the message it composes is sent as a
# person would send it, and what reaches an SMTP server of the test's own
# is read as a recipient's mail reader reads it (mail_judge.py).
#
#     rows.sh FOLVHOST PLUGIN CASE
#
# CASE: one of those that "rows.sh --list-cases" prints, the labels of
# the arms of "case $case_" below.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
case_=$3
e2e=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$work/bin" "$work/tmp" "$work/docs" "$work/home" "$work/run" "$work/smtp"
chmod 700 "$work/tmp" "$work/run"
xvfb_pid= smtp_pid=
stop_servers() {
    [ -n "$smtp_pid" ] && kill "$smtp_pid" 2> /dev/null
    # The client goes with its display.
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2> /dev/null
    wait 2> /dev/null
    xvfb_pid= smtp_pid=
}
trap 'stop_servers; rm -rf "$work"' EXIT

# need PROGRAM...: each is on the machine, or the case fails saying so.
need() {
    for p in "$@"; do
        command -v "$p" > /dev/null || { fail "$case_" "$p is needed (tools/install-packages)"; finish; }
    done
}

# A display of the test's own, and the SMTP server the client sends to.
start_servers() {
    need Xvfb xdotool
    Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3> "$work/display" > "$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    # The Debian python3, which has aiosmtpd.
    /usr/bin/python3 "$e2e/mail_judge.py" --serve "$work/smtp" > "$work/smtp.log" 2>&1 &
    smtp_pid=$!
    i=0
    while [ $i -lt 100 ] && ! { [ -s "$work/display" ] && [ -s "$work/smtp/port" ]; }; do
        sleep 0.1
        i=$((i + 1))
    done
    [ -s "$work/display" ] || { fail "$case_" "Xvfb gave no display: $(cat "$work/xvfb.log")"; finish; }
    [ -s "$work/smtp/port" ] || { fail "$case_" "no SMTP server: $(cat "$work/smtp.log")"; finish; }
    DISPLAY=:$(cat "$work/display")
    export DISPLAY
}

# session DOCUMENT: one folvhost run of the session script read from the
# standard input, with the client's own home and display. What it printed
# is read from a file: the client it starts keeps its output open.
session() {
    cat > "$work/script"
    env -i PATH="$work/bin" HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" \
        FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" \
        --transcript "$1" > "$work/out" 2>&1
    status=$?
    out=$(cat "$work/out")
}

# send_window TITLE KEYS: waits for a shown window of the client's whose
# title matches TITLE, other than the one sent before, and sends the
# message in it with KEYS, as a person would.
sent_window=
send_window() {
    window= i=0
    while [ -z "$window" ] && [ $i -lt 150 ]; do
        window=$(xdotool search --onlyvisible --name "$1" 2> /dev/null | grep -vx "${sent_window:-none}" | head -n 1)
        [ -n "$window" ] || sleep 0.2
        i=$((i + 1))
    done
    [ -n "$window" ] || { failed "$case_: a window \"$1\"" "none shown in 30 s"; return 1; }
    sent_window=$window
    xdotool windowfocus --sync "$window" && xdotool key --clearmodifiers "$2"
}

# judge N LABEL WANT...: the N-th message the server was given holds what
# WANT says (key=value lines, see below), read by Python's email package.
judge() {
    n=$1 label=$2
    shift 2
    check_await "$label: a message at the server" "$work/smtp/$n.rcpt" || return 1
    if ! PW_E2E=$e2e python3 - "$work/smtp/$n" "$@" > "$work/judged" 2>&1 << 'PY'; then
import os, subprocess, sys
sys.path.insert(0, os.environ["PW_E2E"])
import mail_judge
found = mail_judge.judge_kept(sys.argv[1])
want = dict(a.split("=", 1) for a in sys.argv[2:])
wrong = []
def expect(what, got, wanted):
    if got != wanted:
        wrong.append("%s: %r, not %r" % (what, got, wanted))
expect("the envelope", found["envelope"], sorted(want["envelope"].split()))
expect("To", found["to"], [tuple(p.split("|")) for p in want["to"].split(";")])
expect("Cc", found["cc"], [tuple(p.split("|")) for p in want["cc"].split(";")])
expect("the headers named Bcc", [k for k, _ in found["headers"] if k.lower() == "bcc"], [])
expect("Subject", found["subject"], want["subject"])
expect("the body", (found["body"] or "").rstrip("\n"), want["body"].rstrip("\n"))
attachments = found["attachments"]
expect("the attachments' names", [a["name"] for a in attachments], [want["name"]])
if attachments and "file" in want:
    with open(want["file"], "rb") as f:
        expect("the attachment is the document", attachments[0]["data"] == f.read(), True)
if attachments and "pdf" in want:
    with open(want["pdf"], "wb") as f:
        f.write(attachments[0]["data"])
    checked = subprocess.run(["qpdf", "--check", want["pdf"]], capture_output=True)
    expect("the attachment a sound PDF (qpdf --check)", checked.returncode, 0)
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
PY
        failed "$label: the message as read" "$(cat "$work/judged")"
        return 1
    fi
}

case $case_ in
claws-mail)
    # Claws Mail 4 from Debian, with an account that sends to the test's
    # server and no spelling check, which would stop at a missing
    # dictionary. The first send starts it; the second is handed by the
    # program started to the one already running, through its socket.
    need claws-mail
    start_servers
    ln -s "$(command -v claws-mail)" "$work/bin/claws-mail"
    cfg="$work/home/.claws-mail"
    mkdir -p "$cfg" "$work/Mail/inbox" "$work/Mail/sent" "$work/Mail/queue" "$work/Mail/trash" \
        "$work/Mail/draft"
    printf '[Account: 1]\naccount_name=test\nis_default=1\nname=Pat Sender\naddress=pat@example.org\nprotocol=6\nsmtp_server=127.0.0.1\nset_smtpport=1\nsmtp_port=%s\nuse_smtp_auth=0\nssl_smtp=0\n' \
        "$(cat "$work/smtp/port")" > "$cfg/accountrc"
    printf '[Common]\nenable_aspell=0\ncheck_while_typing=0\nconfirm_on_exit=0\nwarn_queued_on_exit=0\nuse_networkmanager=0\n' \
        > "$cfg/clawsrc"
    cat > "$cfg/folderlist.xml" << EOF
<?xml version="1.0" encoding="UTF-8"?>
<folderlist>
  <folder type="mh" name="Mail" path="$work/Mail" sort="0" collapsed="0">
    <folderitem type="inbox" name="inbox" path="inbox"/>
    <folderitem type="outbox" name="sent" path="sent"/>
    <folderitem type="queue" name="queue" path="queue"/>
    <folderitem type="trash" name="trash" path="trash"/>
    <folderitem type="draft" name="draft" path="draft"/>
  </folder>
</folderlist>
EOF
    printf '[UnixPostwickPrefs]\nSelectedClient=claws-mail\n' > "$work/prefs.ini"
    # Every field of the document's defaults, and a file name with the
    # characters a URL gives a meaning.
    doc="$work/docs/Q&A #1 + 50% Grüße.pdf"
    cp "$fixtures/email-defaults-url-characters.pdf" "$doc"
    set -- "envelope=ann@example.org carol@example.org bob+list@example.org hidden@example.org" \
        "to=|ann@example.org;O'Neil, Carol|carol@example.org" "cc=|bob+list@example.org" \
        "subject=Grüße & more? 50% + #1 = a/b" \
        "body=Hello & welcome? 100% + #tag = x/y
Übermorgen, Zeile zwei."
    session "$doc" << EOF
button "FolvPostwick:Postwick"
EOF
    expect_status "$case_: the first send" 0 &&
        send_window " - Compose message\$" ctrl+Return &&
        judge 1 "$case_: the document as it is" "$@" "name=${doc##*/}" "file=$doc"
    # An edited document goes as a copy named after its window's title.
    session "$doc" << EOF
window title "Entwurf + Anlage #2.pdf"
edit note "changed"
button "FolvPostwick:Postwick"
EOF
    expect_status "$case_: the second send" 0 &&
        send_window " - Compose message\$" ctrl+Return &&
        judge 2 "$case_: an edited copy, through the running Claws Mail" "$@" \
            "name=Entwurf + Anlage #2.pdf" "pdf=$work/attachment.pdf"
    env HOME="$work/home" XDG_RUNTIME_DIR="$work/run" DISPLAY="$DISPLAY" claws-mail --exit \
        > /dev/null 2>&1
    passed "$case_"
    ;;
*)
    echo "unknown case $case_"
    exit 2
    ;;
esac
finish
