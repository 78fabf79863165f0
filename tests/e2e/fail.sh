#!/bin/sh
# SPDX-License-Identifier: MIT
# Sends that fail, end to end: each must end with an alert or a raise that
# names the cause, lose nothing the user composed, share no file with
# another send, and leave the viewer running.
#
#     fail.sh FOLVHOST PLUGIN CLIENT-PLUGIN RECORD-ARGS CASE
#
# CASE: one of those that "fail.sh --list-cases" prints, the labels of
# the arms of "case $case_" below.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
client_plugin=$3
record_args=$4
case_=$5

mkdir "$work/bin" "$work/tmp" "$work/a" "$work/b"
chmod 700 "$work/tmp"
# bsd-mailx by its own name: /usr/bin/mailx is an alternative that
# installing another mail package may switch.
ln -s /usr/bin/bsd-mailx "$work/bin/mailx"
ln -s "$record_args" "$work/bin/kmail"
cp "$samples/report.pdf" "$work/a/report.pdf"
cp "$samples/report.pdf" "$work/b/report.pdf"
cat > "$work/refusing-sendmail" <<'EOF'
#!/bin/sh
# A mail transport that takes nothing: EX_TEMPFAIL.
PATH=/usr/bin:/bin
cat > /dev/null
exit 75
EOF
chmod 755 "$work/refusing-sendmail"
echo "set sendmail=$samples/demo-sendmail" > "$work/mailrc"
echo "set sendmail=$work/refusing-sendmail" > "$work/refusing-mailrc"

# viewer CLIENT ARGS...: one folvhost run of the test's own, with its own
# $PATH, home, temporary folder and preferences.
viewer() {
    client=$1
    shift
    printf '[UnixPostwickPrefs]\nSelectedClient=%s\n%s\n' "$client" "${EXTRA_PREFS:-}" > "$work/prefs.ini"
    env -i PATH="$work/bin" HOME="$work" MAILRC="${MAILRC_FILE:-$work/mailrc}" \
        FOLVHOST_TMPDIR="${TMPDIR_FOR_VIEWER:-$work/tmp}" PW_RECORD_ARGS="$work/args" \
        PW_MAILBOX="${MAILBOX:-$work/mailbox}" LANG=C.UTF-8 ${EXTRA_ENV:-} \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" "$@"
}

# session CLIENT DOCUMENT...: a run of the session script read from the
# standard input; its output in $out.
session() {
    client=$1
    shift
    cat > "$work/script"
    run viewer "$client" --script "$work/script" --transcript "$@"
}

# check_edited NAME MAILBOX TITLE: the attachment of the message in
# MAILBOX holds a message whose attachment is a PDF whose title is TITLE.
check_edited() {
    rm -f "$work/decoded.pdf" "$work/decoded.json"
    check_runs "$1: the attachment" "$samples/read-mailbox" "$2" --attachment "$work/decoded.pdf" &&
        check_runs "$1: qpdf --json" sh -c 'qpdf --json "$1" > "$2"' sh "$work/decoded.pdf" "$work/decoded.json" &&
        check_contains "$1: the edit" "$work/decoded.json" "$3"
}

# check_nothing_left NAME: the plug-in's temporary folder holds nothing.
check_nothing_left() {
    check_eq "$1: nothing left in the temporary folder" "" "$(ls -A "$work/tmp/Postwick" 2> /dev/null)"
}

compose() {  # compose TO [BODY]: the Compose Email dialog, filled and sent
    printf 'dialog unixComposeEmail\n    type %s "%s"\n' "'to  '" "$1"
    [ -n "${2:-}" ] && printf '    type %s "%s"\n' "'body'" "$2"
    printf '    press ok\nend ok\n'
}

# A document whose script gives the mail's defaults: $1 the script.
script_document() {
    cat > "$work/defaults.in.pdf" <<PDF
%PDF-1.4
1 0 obj << /Type /Catalog /Pages 2 0 R /Names << /JavaScript 5 0 R >> >> endobj
2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj
3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R >> endobj
4 0 obj << >> stream
endstream endobj
5 0 obj << /Names [(a) 6 0 R] >> endobj
6 0 obj << /S /JavaScript /JS 7 0 R >> endobj
7 0 obj << >> stream
$1
endstream endobj
trailer << /Size 8 /Root 1 0 R >>
%%EOF
PDF
    qpdf "$work/defaults.in.pdf" "$work/defaults.pdf" 2> /dev/null || [ $? -eq 3 ]
}

case $case_ in
same-name)
    # Two viewers, two edited documents of one name. A's Compose Email is
    # up while B sends (or cancels); then A sends. Each recipient gets the
    # document of its own sender, and B's cancel takes nothing from A.
    for b_ends in send cancel; do
        rm -f "$work/mailbox-a" "$work/mailbox-b"
        mkfifo "$work/a-input"
        MAILBOX="$work/mailbox-a" viewer ucbmail --interactive "$work/a/report.pdf" \
            < "$work/a-input" > "$work/a-out" 2>&1 &
        a=$!
        exec 3> "$work/a-input"
        cat >&3 <<'EOF'
edit title "Edit of A"
button "FolvPostwick:Postwick"
EOF
        i=0
        while ! grep -q 'Compose Email' "$work/a-out" && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
        if [ "$b_ends" = send ]; then
            MAILBOX="$work/mailbox-b" session ucbmail "$work/b/report.pdf" <<EOF
edit title "Edit of B"
button "FolvPostwick:Postwick"
$(compose bob@example.org)
pause 1000
idle 60
EOF
        else
            MAILBOX="$work/mailbox-b" session ucbmail "$work/b/report.pdf" <<'EOF'
edit title "Edit of B"
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    press cancel
end cancel
EOF
        fi
        b_out=$out
        cat >&3 <<'EOF'
type 'to  ' "ann@example.org"
press ok
EOF
        await "$work/mailbox-a"
        # mailx ends once it handed the message on; the viewer collects it
        # when idle, and its message file goes with it.
        printf 'pause 1000\nidle 60\nquit\n' >&3
        exec 3>&-
        wait $a
        rm -f "$work/a-input"
        out="$b_out
$(cat "$work/a-out")"
        name="$case_ (B ${b_ends}s)"
        check_await "$name: A's message" "$work/mailbox-a" &&
            check_edited "$name: A's recipient gets A's document" "$work/mailbox-a" "Edit of A"
        if [ "$b_ends" = send ]; then
            check_await "$name: B's message" "$work/mailbox-b" &&
                check_edited "$name: B's recipient gets B's document" "$work/mailbox-b" "Edit of B"
        fi
        check_eq "$name: no alert for A" "" "$(grep '^alert' "$work/a-out")"
        check_nothing_left "$name"
        passed "$name"
    done
    ;;
mailx-refused)
    # The real bsd-mailx with a transport that refuses: the user is told
    # what mailx said and where the message is, and the message kept there
    # is the whole one, the body typed in Compose Email with it.
    MAILRC_FILE=$work/refusing-mailrc session ucbmail "$work/a/report.pdf" <<EOF
edit title "Sent with changes"
button "FolvPostwick:Postwick"
$(compose ann@example.org 'Typed in Compose Email')
pause 2000
idle 60
alert containing "mailx ended with exit status 1."
EOF
    kept=$(ls "$work/.local/share/Postwick/unsent/"message-*.eml 2> /dev/null)
    if expect_status "$case_" 0 && check_exists "$case_: a message kept" "${kept:-$work/.local/share/Postwick/unsent/message-*.eml}"; then
        expect_output "$case_" "Can't send mail: sendmail process failed with error code 75" \
            "The message was not sent. It has been kept in $kept."
        check_eq "$case_: the kept message is private" 600 "$(stat -c %a "$kept")"
        check_eq "$case_: the folder of kept messages is private" 700 \
            "$(stat -c %a "$work/.local/share/Postwick/unsent")"
        check_line "$case_: the kept message's recipient" "$kept" 'To: ann@example.org'
        check_runs "$case_: the kept message read" "$samples/read-mailbox" "$kept" --body "$work/body" &&
            check_line "$case_: the kept message's body" "$work/body" 'Typed in Compose Email'
        check_edited "$case_: the kept message's document" "$kept" "Sent with changes"
        check_nothing_left "$case_"
    fi
    passed "$case_"
    ;;
client-fails)
    # A client that ends with a failure: within the next idle moment the
    # user reads its name, how it ended and what it said; the viewer's own
    # terminal gets none of it.
    printf '#!/bin/sh\necho "kmail: cannot connect to X server :0" >&2\nexit 1\n' > "$work/kmail-fails"
    printf '#!/bin/sh\nkill -PIPE $$\n' > "$work/kmail-killed"
    chmod 755 "$work/kmail-fails" "$work/kmail-killed"
    for stub in fails killed; do
        ln -sf "$work/kmail-$stub" "$work/bin/kmail"
        if [ $stub = fails ]; then
            said='kmail ended with exit status 1.\n\nIts last words:\nkmail: cannot connect to X server :0'
        else
            said='kmail was ended by signal 13 (Broken pipe).'
        fi
        session kmail "$work/a/report.pdf" <<EOF
button "FolvPostwick:Postwick"
pause 1000
idle 60
alert containing "$(printf '%s' "$said" | cut -c1-30)"
EOF
        if expect_status "$case_ $stub" 0 && expect_output "$case_ $stub" "alert: \"$said"; then
            check_eq "$case_ $stub: nothing on the viewer's terminal" "" \
                "$(printf '%s\n' "$out" | grep '^kmail: cannot connect')"
        fi
        passed "$case_ $stub"
    done
    ;;
cannot-start)
    # A subject from the document's script too long for the system to
    # start the client with: a failed start, told with the system's reason.
    script_document 'this.emailDefaultParams = { to: "ann@example.org", subject: new Array(140001).join("s") };'
    session kmail "$work/defaults.pdf" <<'EOF'
button "FolvPostwick:Postwick"
alert containing "could not be started: Argument list too long."
EOF
    expect_status "$case_" 0 && expect_output "$case_" "$work/bin/kmail could not be started" &&
        check_absent "$case_: kmail not started" "$work/args"
    passed "$case_"
    ;;
no-display)
    # Mutt in the real xterm, which cannot open a display without DISPLAY.
    [ -x /usr/bin/xterm ] || { fail "$case_" "/usr/bin/xterm (Debian package xterm) is needed"; finish; }
    ln -s /usr/bin/xterm "$work/bin/xterm"
    printf '#!/bin/sh\nexit 0\n' > "$work/bin/mutt"
    chmod 755 "$work/bin/mutt"
    session mutt "$work/a/report.pdf" <<'EOF'
button "FolvPostwick:Postwick"
pause 3000
idle 60
alert containing "xterm ended with exit status"
EOF
    expect_status "$case_" 0 && expect_output "$case_" "Can't open display"
    passed "$case_"
    ;;
table-raises)
    # Table callers learn of a send that could not be handed over: raised
    # as 0x30000001 where the user was shown why, as 0x40000001 with
    # "error" where not.
    chmod 644 "$work/b/report.pdf"
    printf '[UnixPostwickPrefs]\nSelectedClient=kmail\nKMailPath=%s\n' "$work/b/report.pdf" > "$work/custom.ini"
    for c in "no mailx|ucbmail|send:to=ann@example.org,message=Hi,silent=1|raised 0x30000001|System Mail (mail): the program mailx cannot be found in" \
             "nothing to send|ucbmail|send:to=ann@example.org,silent=1|raised 0x40000001|" \
             "custom path not executable|custom|send:to=ann@example.org|raised 0x30000001|is not a file you may read and execute" \
             "missing attachment|kmail|send:to=ann@example.org,attachment=$work/missing.pdf|raised 0x30000001|The attachment $work/missing.pdf could not be read: No such file or directory."; do
        what=${c%%|*}; rest=${c#*|}
        client=${rest%%|*}; rest=${rest#*|}
        calls=${rest%%|*}; rest=${rest#*|}
        raised=${rest%%|*}; alert=${rest#*|}
        rm -f "$work/bin/mailx"
        echo 'menu "PostwickClient:Mail"' > "$work/script"
        [ -n "$alert" ] && echo "alert containing \"$alert\"" >> "$work/script"
        prefs=$work/prefs.ini
        if [ "$client" = custom ]; then prefs=$work/custom.ini
        else printf '[UnixPostwickPrefs]\nSelectedClient=%s\n' "$client" > "$prefs"; fi
        run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 \
            PW_CLIENT_WHEN=command PW_CLIENT_CALLS="$calls" \
            "$folvhost" --plugin "$plugin" --plugin "$client_plugin" --prefs "$prefs" \
            --script "$work/script" --transcript "$work/a/report.pdf"
        if expect_status "$case_ $what" 0 && expect_output "$case_ $what" "client: send: $raised" &&
            [ -z "$alert" ]; then
            expect_output "$case_ $what" 'client: send: error "The message could not be created."'
        fi
        passed "$case_ $what"
    done
    ;;
not-a-file)
    # Attachments that are not regular files are refused at once, with
    # their names: no hang on a FIFO, no endless read of a device.
    mkfifo "$work/fifo.pdf"
    mkdir "$work/folder.pdf"
    printf '[UnixPostwickPrefs]\nSelectedClient=kmail\n' > "$work/prefs.ini"
    for target in "$work/fifo.pdf" /dev/zero "$work/folder.pdf"; do
        for form in 0 1; do
            cat > "$work/script" <<EOF
menu "PostwickClient:Mail"
alert "The attachment $target is not a regular file, so it cannot be sent."
EOF
            run timeout 30 env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 \
                PW_CLIENT_WHEN=command PW_CLIENT_CALLS="send:to=ann@example.org,attachment=$target,fromForm=$form" \
                "$folvhost" --plugin "$plugin" --plugin "$client_plugin" --prefs "$work/prefs.ini" \
                --script "$work/script" --transcript "$work/a/report.pdf"
            expect_status "$case_ $target $form" 0 &&
                expect_output "$case_ $target $form" "client: send: raised 0x30000001" &&
                check_absent "$case_ $target $form: kmail not started" "$work/args"
            passed "$case_ $target fromForm=$form"
        done
    done
    ;;
file-size)
    # Under a file size limit smaller than the message, the courier, which
    # writes the message, is refused with the reason and leaves no partial
    # file; the viewer, which writes none of it, lives on and is told.
    head -c 40000 /dev/urandom > "$work/big.bin"
    cat > "$work/script" <<'EOF'
menu "PostwickClient:Mail"
pause 2000
idle 60
alert containing "File too large"
EOF
    printf '[UnixPostwickPrefs]\nSelectedClient=ucbmail\n' > "$work/prefs.ini"
    run prlimit --fsize=20000 env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 \
        MAILRC="$work/mailrc" PW_MAILBOX="$work/mailbox" PW_CLIENT_WHEN=command \
        PW_CLIENT_CALLS="send:to=ann@example.org,silent=1,attachment=$work/big.bin" \
        "$folvhost" --plugin "$plugin" --plugin "$client_plugin" --prefs "$work/prefs.ini" \
        --script "$work/script" --transcript "$work/a/report.pdf"
    if expect_status "$case_ message" 0 && expect_output "$case_ message" "client: send: raised none"; then
        check_absent "$case_ message: nothing sent" "$work/mailbox"
        check_nothing_left "$case_ message"
    fi
    passed "$case_ message"
    # The copy of an edited document, saved by the viewer, too.
    dd if=/dev/urandom bs=1000 count=40 2> /dev/null | base64 > "$work/note.txt"
    cat > "$work/script" <<EOF
edit title "$(head -c 30000 "$work/note.txt" | tr -d '\n')"
button "FolvPostwick:Postwick"
alert containing "The document could not be saved for sending:"
EOF
    run prlimit --fsize=20000 env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" --transcript \
        "$work/a/report.pdf"
    expect_status "$case_ copy" 0 && expect_output "$case_ copy" "File too large" &&
        check_nothing_left "$case_ copy"
    passed "$case_ copy"
    ;;
null-view)
    # A caller without a document (the client's calls at its init): a host
    # error for entries 3 and 4, null from entry 7, and no call of the host
    # on a null view.
    printf '[UnixPostwickPrefs]\nSelectedClient=kmail\n' > "$work/prefs.ini"
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" LANG=C.UTF-8 \
        PW_CLIENT_CALLS="attach;link;copy:changes=1" \
        "$folvhost" --plugin "$plugin" --plugin "$client_plugin" --prefs "$work/prefs.ini" --transcript
    expect_status "$case_" 0 &&
        expect_output "$case_" "client: attach: raised 0x48530002" "client: link: raised 0x48530002" \
            "client: copy: null"
    passed "$case_"
    ;;
begin-line)
    # Lines that begin as an attachment's begin line: in the MIME message
    # they stay as typed; in the uuencoded form of old those that uudecode
    # would take for its begin line go out marked, and only those: GNU
    # uudecode takes any line beginning with "begin" ("beginning" too, and
    # then stops: "Invalid or missing 'begin' line"), none beginning with
    # '>'. The document still comes back whole, and nothing decodes where
    # the body's line says.
    body='See:\nbegin 755 /tmp/owned\n>begin x\nbegin-base64 644 /tmp/owned\nbeginning'
    script_document "this.emailDefaultParams = { to: \"ann@example.org\", message: \"$body\" };"
    for form in mime uuencode; do
        rm -f "$work/mailbox"
        EXTRA_PREFS="SystemMailForm=$form" session ucbmail "$work/defaults.pdf" <<'EOF'
edit title "Sent with changes"
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    press ok
end ok
EOF
        expect_status "$case_ $form" 0 && check_await "$case_ $form: sent" "$work/mailbox" || continue
        if [ $form = mime ]; then
            check_runs "$case_: the body read" "$samples/read-mailbox" "$work/mailbox" --body "$work/body" &&
                check_line "$case_: the body as typed" "$work/body" 'begin 755 /tmp/owned' '>begin x' \
                    'begin-base64 644 /tmp/owned' 'beginning'
            check_edited "$case_: the document" "$work/mailbox" "Sent with changes"
        else
            check_line "$case_: begin lines marked, the others not" "$work/mailbox" \
                '>begin 755 /tmp/owned' '>begin x' '>begin-base64 644 /tmp/owned' '>beginning' &&
                check_lacks "$case_: a '>' line is not marked again" "$work/mailbox" '>>begin x'
            check_runs "$case_: the document decodes" sh -c 'cd "$1" && uudecode -o decoded.pdf < mailbox' \
                sh "$work" &&
                check_runs "$case_: a PDF" qpdf --check "$work/decoded.pdf"
        fi
    done
    check_absent "$case_: nothing decoded where the body's line says" /tmp/owned
    passed "$case_"
    ;;
temp-folder)
    # A temporary folder the viewer refuses is told of at start-up, and a
    # send that needs a copy names it again, not a document without a file.
    printf '\nedit title "x"\nbutton "FolvPostwick:Postwick"\n\nquit\n' > "$work/input"
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR=relative/tmp LANG=C.UTF-8 \
        "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --interactive "$work/a/report.pdf" < "$work/input"
    if expect_status "$case_" 0; then
        printf '%s\n' "$out" > "$work/output"
        check_eq "$case_: told at start-up and at the send" 2 "$(grep -c '^The temporary folder cannot be used: the temporary folder relative/tmp is not an absolute path; set FOLVHOST_TMPDIR to one\.$' "$work/output")"
        check_lacks "$case_: the cause named" "$work/output" 'has not been saved to a file'
    fi
    passed "$case_"
    ;;
long-name)
    # A document whose name is as long as a name may be (255 bytes) is
    # saved and sent under it.
    name=$(printf 'n%.0s' $(seq 251)).pdf
    session ucbmail "$work/a/report.pdf" <<EOF
window title "$name"
edit title "Sent with changes"
button "FolvPostwick:Postwick"
$(compose ann@example.org)
pause 1000
idle 60
EOF
    if expect_status "$case_" 0 && check_await "$case_: sent" "$work/mailbox"; then
        check_runs "$case_: the message read" sh -c '"$1" "$2" > "$3"' sh "$samples/read-mailbox" \
            "$work/mailbox" "$work/read" &&
            check_line "$case_: the attachment's name" "$work/read" "part: application/pdf, $name"
        check_edited "$case_: the document decodes" "$work/mailbox" "Sent with changes"
        check_nothing_left "$case_"
    fi
    passed "$case_"
    ;;
left-folders)
    # Empty folders of earlier sends go at start-up once they are an hour
    # old; a newer one may be another viewer's send about to save, and one
    # that holds a copy is a client's.
    mkdir -p "$work/tmp/Postwick/tmparOld000" "$work/tmp/Postwick/tmparNew000" "$work/tmp/Postwick/tmparFul000"
    : > "$work/tmp/Postwick/tmparFul000/report.pdf"
    touch -d '2 hours ago' "$work/tmp/Postwick/tmparOld000" "$work/tmp/Postwick/tmparFul000"
    session kmail "$work/a/report.pdf" <<'EOF'
close
EOF
    if expect_status "$case_" 0; then
        check_absent "$case_: an old empty folder goes" "$work/tmp/Postwick/tmparOld000"
        check_exists "$case_: a new empty folder stays" "$work/tmp/Postwick/tmparNew000"
        check_exists "$case_: a folder with a copy stays" "$work/tmp/Postwick/tmparFul000/report.pdf"
    fi
    passed "$case_"
    ;;
*)
    echo "unknown case $case_"
    exit 2
    ;;
esac
finish
