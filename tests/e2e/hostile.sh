#!/bin/sh
# SPDX-License-Identifier: MIT
# Documents and fields written to break out of the place they are put in,
# sent end to end through every mail client: a recording program standing
# in for KMail, Evolution, Claws Mail, Mozilla, Netscape and Thunderbird,
# the real mailx handing the message to a capture sendmail, the real Mutt
# in tmux, and the real xdg-email, which rewrites the message for the
# desktop's mail client: a recording one named thunderbird (as the mailto:
# handler, or in KDE as the mail profile's client), for which it builds a
# -compose list of its own, or a generic one, which it hands the mailto:
# URL. The hostile text comes in as the document's file name, as the window title that
# names a temporary copy, as a web document's URL, as the Compose Email
# dialog's fields, as the keys another plug-in puts in a record, and as a
# document's own script defaults. Each program's input is read back the
# way that program reads it (tests/fixtures/client-fields; what a mail
# transport was handed, with Python's email package): every value
# must arrive whole in its own field, with no field, recipient, header,
# option or attachment more, and no command run nor file written.
#
#     hostile.sh FOLVHOST PLUGIN CLIENT-PLUGIN RECORD-ARGS CASE
#
# CASE: one of those that "hostile.sh --list-cases" prints, the labels of
# the arms of "case $case_" below.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
client_plugin=$3
record_args=$4
case_=$5
fields="$fixtures/client-fields"

# The programs the plug-in may find, and nothing else. $work is the root
# of the test's own: every program runs two folders down from it, so that
# "../../etc/passwd" written anywhere would land on its copy of a passwd
# file, which must stay as it is, and every other file in it is watched.
mkdir -p "$work/bin" "$work/tmp" "$work/docs" "$work/etc" "$work/cwd/down" "$work/home"
chmod 700 "$work/tmp"
cp "$fixtures/passwd" "$work/etc/passwd"
# The command the hostile texts try to run, so that a run shows.
ln -s /usr/bin/touch "$work/bin/touch"
postwick_tmp="$work/tmp/Postwick"

# Hostile document file names (no '/', which no file name holds), window
# titles (which may hold one) and record values (no ',' or ';', which the
# client plug-in's list uses).
nl='
'
cr=$(printf '\r')
tab=$(printf '\t')
ctl=$(printf '\001\033[2J\177')
file_names="x?attach=..%2F..%2Fetc%2Fpasswd&cc=evil@example.org.pdf
x,attachment=file:,bcc=evil@example.org.pdf
|touch pwned.pdf
\$(touch pwned).pdf
\`touch pwned\`.pdf
-oQ.pdf
--attach=x.pdf
it's \"quoted\".pdf
--
%2C%26%3F%0A.pdf"
# Names that hold a line break are made one by one: the list is a line each.
crlf_name="x${cr}${nl}Bcc: evil@example.org.pdf"
ctl_name="ctl${ctl}.pdf"
titles="../../etc/passwd
..
/etc/passwd
--attach=/etc/passwd
-oQ/tmp/x
--
a,attachment=file:///etc/passwd
?attach=/etc/passwd&bcc=evil@example.org
\$(touch pwned)\`touch pwned\`|touch pwned
it's \"q\""
crlf_title="x${cr}${nl}Bcc: evil@example.org"

extra_env=
case $case_ in
kmail | evolution | claws-mail | mozilla | netscape | thunderbird)
    ln -s "$record_args" "$work/bin/$case_" ;;
xdg-email-thunderbird | xdg-email-generic | xdg-email-kde | xdg-email-kde-opener)
    # xdg-email and the tools its shell code runs; the desktop's mailto
    # handler is the test's own, found through folders of the test's own.
    for tool in xdg-email xdg-mime xdg-open sed grep egrep awk cat readlink which iconv cut head \
        tail basename dirname tr sort; do
        p=$(PATH=/usr/bin:/bin command -v "$tool") ||
            { fail "$case_" "$tool is needed (tools/install-packages)"; finish; }
        ln -s "$p" "$work/bin/$tool"
    done
    # xdg-email takes its Thunderbird path for a handler of that name.
    handler=pw-mailer
    [ "$case_" = xdg-email-thunderbird ] && handler=thunderbird
    case $case_ in
    xdg-email-kde*)
        # In KDE, xdg-email takes the client of the mail profile that
        # kreadconfig reads when it is Thunderbird (here, while the mailto:
        # handler is another); otherwise it hands the URL to KDE's opener
        # (here, while the mailto: handler is Thunderbird).
        profile_client=thunderbird
        if [ "$case_" = xdg-email-kde-opener ]; then
            profile_client=kmail handler=thunderbird
            cp "$record_args" "$work/bin/kde-open5"
        else
            cp "$record_args" "$work/bin/thunderbird"
        fi
        printf '%s\n' '#!/bin/sh' 'case "$*" in' \
            "'--file emaildefaults --group Defaults --key Profile') echo Work ;;" \
            "'--file emaildefaults --group PROFILE_Work --key EmailClient') echo '$profile_client -P work' ;;" \
            'esac' > "$work/bin/kreadconfig5"
        chmod 755 "$work/bin/kreadconfig5"
        extra_env="XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5" ;;
    esac
    cp "$record_args" "$work/bin/$handler"
    mkdir -p "$work/home/.config" "$work/home/.local/share/applications" "$work/xdg" "$work/share"
    printf '[Default Applications]\nx-scheme-handler/mailto=pw-mail.desktop\n' > "$work/home/.config/mimeapps.list"
    printf '[Desktop Entry]\nType=Application\nName=Mail\nExec=%s %%u\nMimeType=x-scheme-handler/mailto;\n' \
        "$handler" > "$work/home/.local/share/applications/pw-mail.desktop"
    # A display, so that xdg-open looks for the handler of the scheme.
    extra_env="$extra_env XDG_DATA_HOME=$work/home/.local/share XDG_DATA_DIRS=$work/share XDG_CONFIG_DIRS=$work/xdg DISPLAY=:99"
    mkdir "$work/measure"
    : > "$work/measure/injections" ;;
system-mail | system-mail-s-nail | system-mail-mailutils)
    # Each mailx by its own path, handing the message to a capture whose
    # copy is read as a recipient's mail reader reads it (mail_judge.py);
    # s-nail reads no system file of the machine's.
    case $case_ in
    *s-nail) mailx=/usr/bin/s-nail rc="set mta=$fixtures/capture-sendmail${nl}unset save" ;;
    *mailutils) mailx=/usr/bin/mail.mailutils rc="set sendmail=\"sendmail://$fixtures/capture-sendmail\"" ;;
    *) mailx=/usr/bin/bsd-mailx rc="set sendmail=$fixtures/capture-sendmail" ;;
    esac
    [ -x "$mailx" ] || { fail "$case_" "$mailx is needed (tools/install-packages)"; finish; }
    ln -s "$mailx" "$work/bin/mailx"
    printf 'set dot\n%s\n' "$rc" > "$work/mailrc"
    extra_env="XDG_DATA_HOME=$work/home/.local/share MAILX_NO_SYSTEM_RC=1" ;;
mutt)
    tmux=$(command -v tmux) && mutt=$(readlink -f "$(command -v mutt)") ||
        { fail "$case_" "mutt and tmux are needed (tools/install-packages)"; finish; }
    ln -s "$fixtures/tmux-xterm" "$work/bin/xterm"
    ln -s "$mutt" "$work/bin/mutt"
    mkdir -p "$work/capture" "$work/mutt-tmp"
    cp "$fixtures/launcher-muttrc" "$work/home/.muttrc"
    socket="$work/tmux.socket" ;;
*)
    echo "unknown case $case_"
    exit 2 ;;
esac
client=$case_
case $client in system-mail*) client=ucbmail ;; esac
case $client in xdg-email-*) client=xdg-email ;; esac
printf '[UnixPostwickPrefs]\nSelectedClient=%s\n' "$client" > "$work/prefs.ini"

# quoted TEXT: TEXT as a string of the session script.
quoted() {
    printf '"%s"' "$(printf '%s' "$1" | perl -0777 -pe 's/\\/\\\\/g; s/"/\\"/g; s/\n/\\n/g; s/\t/\\t/g')"
}

# The name a temporary copy of a document of that name gets.
copy_name() {
    printf '%s' "$1" | perl -0777 -ne 's{[/\x00-\x1f\x7f]}{_}g;
        print($_ eq "" || $_ eq "." || $_ eq ".." ? "Document.pdf" : $_)'
}

# Recipients as every client is given them: a line break would end a
# header line, so control characters become spaces; KMail and Mutt read a
# leading mailto: as a URL, so it goes.
recipients() {
    printf '%s' "$1" | PW_CLIENT="$client" perl -0777 -pe 's/[\x00-\x1f\x7f]/ /g;
        s/(^|,)( *mailto:)+/$1/gi if $ENV{PW_CLIENT} =~ /^(kmail|mutt|xdg-email)$/;
        s/\|/ /g if $ENV{PW_CLIENT} eq "ucbmail"' 
}

# session DOC [NAME=VALUE...]: a run of the session script read from the
# standard input, with more environment. Leaves the program's input where
# check_input finds it.
session() {
    doc=$1
    shift
    cat > "$work/script"
    rm -rf "$work/args" "$work/capture" "$postwick_tmp" "$work/mutt-tmp" "$work/mailx-said"
    mkdir -p "$work/capture" "$work/mutt-tmp"
    touch "$work/before"
    sleep 0.01
    run sh -c 'cd "$1/cwd/down" && shift && exec "$@"' sh "$work" env -i PATH="$work/bin" \
        HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" MAILRC="$work/mailrc" \
        FOLVHOST_TMPDIR="$work/tmp" PW_RECORD_ARGS="$work/args" PW_CAPTURE="$work/capture/sent" \
        LANG=C.UTF-8 TERM=xterm PW_TMUX="${tmux:-}" PW_TMUX_SOCKET="${socket:-}" \
        PW_SENDMAIL="$fixtures/launcher-sendmail" PW_CAPTURE_DIR="$work/capture" \
        PW_MUTT_TMPDIR="$work/mutt-tmp" $extra_env "$@" \
        "$folvhost" --plugin "$plugin" --plugin "$client_plugin" --prefs "$work/prefs.ini" \
        --script "$work/script" --transcript ${doc:+"$doc"}
}

# field NAME VALUE: one expected line of client-fields.
field() {
    printf '%s=' "$1"
    printf '%s' "$2" | "$fields" escape
}

# The fields a client should read: $to, $cc, $bcc, $subject, $body as sent,
# $attach the file attached or empty.
expected_fields() {
    r_to=$(recipients "$to") r_cc=$(recipients "$cc") r_bcc=$(recipients "$bcc")
    case $case_ in
    kmail)
        echo composer
        field cc "$r_cc"; field bcc "$r_bcc"; field subject "$subject"
        [ -n "$attach" ] && field attach "$attach"
        field body "$body"; field to "$r_to" ;;
    evolution)
        field to "$r_to"
        [ -n "$attach" ] && field attach "$attach"
        field cc "$r_cc"; field bcc "$r_bcc"; field subject "$subject"; field body "$body" ;;
    mozilla | netscape | thunderbird)
        field to "$r_to"; field cc "$r_cc"; field bcc "$r_bcc"
        [ -n "$attach" ] && field attachment "$attach"
        field subject "$subject"; field body "$body" ;;
    xdg-email-generic | xdg-email-kde-opener | claws-mail)
        # The URL as the plug-in wrote it, the empty values left out (Claws
        # Mail passes over those it is given).
        field to "$r_to"
        [ -n "$r_cc" ] && field cc "$r_cc"
        [ -n "$r_bcc" ] && field bcc "$r_bcc"
        [ -n "$subject" ] && field subject "$subject"
        [ -n "$body" ] && field body "$body"
        [ -n "$attach" ] && field attach "$attach" ;;
    xdg-email-thunderbird | xdg-email-kde)
        # The list xdg-email builds from that URL.
        [ -n "$r_to" ] && field to "$r_to"
        [ -n "$r_cc" ] && field cc "$r_cc"
        [ -n "$r_bcc" ] && field bcc "$r_bcc"
        [ -n "$subject" ] && field subject "$subject"
        [ -n "$body" ] && field body "$body"
        [ -n "$attach" ] && field attachment "$attach" ;;
    system-mail*)
        # What went through the Compose Email dialog, whose fields keep one
        # line end of a CR LF (another plug-in's silent send has none), as
        # the recipient's reader shows it: a header holds no control
        # character, and the text is as typed.
        m_subject=$subject m_body=$body
        if [ -z "${silent:-}" ]; then
            m_subject=$(printf '%s' "$subject" | perl -0777 -pe 's/\r\n/\n/g')
            m_body=$(printf '%s' "$body" | perl -0777 -pe 's/\r\n/\n/g')
        fi
        field bcc-header ""
        field subject "$(printf '%s' "$m_subject" | perl -0777 -pe 's/[\x00-\x1f\x7f]/ /g; s/^ +//; s/ +$//')"
        field body "$m_body"
        [ -n "$attach" ] && field attachment "$(printf '%s' "${attach##*/}" | perl -0777 -pe 's/[\x00-\x1f\x7f]/_/g')"
        return 0 ;;
    esac
    return 0
}

# check_input LABEL: what the client read is what was sent, the attachment
# is $attach (and, when $copy_of is set, a saved copy of that document),
# and nothing ran or was written anywhere else.
check_input() {
    label=$1
    expect_status "$label" 0 || return 1
    if refused; then
        # The script answered the plug-in's refusal; nothing was started.
        sleep 0.2
        check_absent "$label: nothing started" "$work/args" && check_untouched "$label" && pass "$label (refused)"
        [ -d "$work/measure" ] && echo refused >> "$work/measure/injections"
        return
    fi
    case $case_ in
    system-mail*)
        if [ -n "${bad_field:-}" ]; then
            # Refused by name before anything started: the script answered
            # the alert; nothing reached the transport.
            l=$label
            expect_output "$l: the refusal named" "in $bad_field is not an email address" || return 1
            sleep 0.2
            check_absent "$l: nothing sent" "$work/capture/sent" && check_untouched "$l" &&
                pass "$l (refused)"
            return
        fi
        check_await "$label: sendmail run" "$work/capture/sent" || return 1
        received "$label" > "$work/got" || return 1 ;;
    mutt) check_mutt "$label" || return 1 ;;
    *)
        check_await "$label: $case_ started" "$work/args" || return 1
        mode=$case_
        case $case_ in
        mozilla | netscape | thunderbird) mode=compose ;;
        claws-mail) mode=claws ;;
        xdg-email-generic | xdg-email-kde-opener) mode=evolution ;;
        xdg-email-thunderbird | xdg-email-kde) mode=thunderbird ;;
        esac
        "$fields" $mode "$work/args" > "$work/got" ;;
    esac
    # A copy lies in a folder of its send's own: the one that holds it.
    case $attach in
    "$postwick_tmp"/*)
        for f in "$postwick_tmp"/tmpar*/* "$postwick_tmp"/tmpar*/.*; do
            [ "${f##*/}" = "${attach##*/}" ] && attach=$f
        done ;;
    esac
    if [ "$case_" != mutt ]; then
        expected_fields > "$work/want"
        case $case_ in
        xdg-email-*)
            # Each field the handler read that was not sent is an injection.
            sort "$work/want" > "$work/measure/want"
            sort "$work/got" > "$work/measure/got"
            echo "sent $(comm -13 "$work/measure/want" "$work/measure/got" | wc -l)" >> "$work/measure/injections" ;;
        esac
        check_file "$label: the fields the client read" "$work/want" "$work/got" || return 1
    fi
    check_attachment "$label" && check_untouched "$label" && pass "$label"
}

# received LABEL: the fields of the copy the transport delivers, read as
# a recipient's mail reader reads it (mail_judge.py), its one attachment
# written to capture/decoded. Fails, saying why, when the envelope holds
# anyone but ann@example.org (the one recipient of every case sent) or
# the copy holds other than one attachment.
received() {
    PW_E2E=$(cd "$(dirname "$0")" && pwd) python3 - "$work/capture/sent" "$work/capture/decoded" \
        "$attach" > "$work/capture/judged" <<'PY' || { failed "$1: the message read" "$(cat "$work/capture/judged")"; return 1; }
import os, re, sys
sys.path.insert(0, os.environ["PW_E2E"])
import mail_judge
found = mail_judge.judge(sys.argv[1])
def esc(s):
    return re.sub(r"[\x00-\x1f\x7f\\]", lambda m: "\\x%02X" % ord(m.group()), s)
if found["envelope"] != ["ann@example.org"]:
    print("the envelope:", found["envelope"])
    sys.exit(1)
want = 1 if sys.argv[3] else 0
if len(found["attachments"]) != want:
    print("%d attachments, not %d" % (len(found["attachments"]), want))
    sys.exit(1)
bcc = [v for k, v in found["headers"] if k.lower() == "bcc"]
print("bcc-header=" + esc(" ".join(bcc)))
print("subject=" + esc(found["subject"]))
print("body=" + esc(found["body"] or ""))
for a in found["attachments"]:
    print("attachment=" + esc(a["name"] or ""))
    with open(sys.argv[2], "wb") as out:
        out.write(a["data"])
PY
    cat "$work/capture/judged"
}

# The screen of the Mutt in tmux, and the line it prompts on.
screen() { "$tmux" -S "$socket" capture-pane -p -t mail 2> /dev/null; }
keys() { "$tmux" -S "$socket" send-keys -t mail "$@"; sleep 0.3; }

# drive_mutt: answers Mutt as a person would until it has sent: the
# recipient when none was given, every other prompt as it stands, and y in
# the compose menu.
drive_mutt() {
    i=0 typed=
    while [ $i -lt 100 ]; do
        [ -s "$work/capture/message" ] && return 0
        shown=$(screen)
        prompt=$(printf '%s\n' "$shown" | sed '/^ *$/d' | tail -1)
        case $shown in
        *"y:Send"*) keys y ;;
        *)
            case $prompt in
            To:*)
                if [ -z "$given_to$typed" ]; then keys ann@example.org Enter; typed=1; else keys Enter; fi ;;
            Subject:* | Cc:* | Bcc:*) keys Enter ;;
            *) sleep 0.1 ;;
            esac ;;
        esac
        i=$((i + 1))
    done
    out=$shown
    return 1
}

# Mutt is answered as a person would: the recipient when it has none, the
# subject as it stands, then send. What it hands to sendmail is read back:
# the words after "--" are the recipients.
check_mutt() {
    drive_mutt && await "$work/capture/message"
    sent=$?
    "$tmux" -S "$socket" kill-server 2> /dev/null
    [ $sent -eq 0 ] || { fail "$1: Mutt sent" "Mutt sent nothing"; return 1; }
    {
        sed -n '/^--$/,$p' "$work/capture/recipients" | sed 1d | sed 's/^/recipient=/'
        python3 "$(dirname "$0")/mail_judge.py" --fields "$work/capture/message" "$work/capture/decoded"
    } > "$work/got"
    r_to=$(recipients "$to") r_cc=$(recipients "$cc") r_bcc=$(recipients "$bcc")
    # Each recipient Mutt hands sendmail was written as one in To, Cc or
    # the bcc given; Mutt reads the lists as addresses, so only that is
    # asked of them.
    sed -n 's/^recipient=//p' "$work/got" > "$work/capture/recipients-read"
    # Mutt joins the words of a name and puts its host after a name
    # without one.
    host=$(uname -n)
    given=$(printf '%s' " $r_to , $r_cc , $r_bcc " | tr -d ' ')
    while IFS= read -r r; do
        case $given in
        *"${r%@"$host"}"*) ;;
        *) failed "$1: Mutt's recipients" "expected only recipients among: $given
Mutt was made to send to: $r"; return 1 ;;
        esac
    done < "$work/capture/recipients-read"
    # Mutt writes To and Cc again as address lists: what they hold is
    # asked of the recipients above.
    # A message of one part may say how that part is encoded.
    sed -i '/^recipient=/d; /^to=/d; /^cc=/d; s/^\(headers=.*\) Content-Transfer-Encoding$/\1/' "$work/got"
    {
        headers="Date From To"
        [ -n "$r_cc" ] && headers="$headers Cc"
        headers="$headers Subject Message-ID MIME-Version Content-Type Content-Disposition"
        field headers "$headers"
        # A control character has no place in a header line.
        # and Mutt trims the blanks before it.
        field subject "$(printf '%s' "$subject" | perl -0777 -pe 's/[\x00-\x1f\x7f]/ /g; s/^ +//')"
        [ -n "$attach" ] && field attachment "${attach##*/}"
    } > "$work/want"
    check_file "$1: the message Mutt sent" "$work/want" "$work/got" || return 1
    [ -z "$attach" ] || check_sent_document "$1: the attachment Mutt sent"
}

# The one attachment is the file sent: the document itself, or a saved
# copy of it in the plug-in's folder.
check_attachment() {
    [ -n "$attach" ] || return 0
    case $attach in
    "$postwick_tmp"/*)
        if [ "$case_" != "${case_#system-mail}" ]; then
            # The message holds the copy: it goes with its folder once
            # mailx has it.
            check_eq "$1: the copy gone once the message was made" "" \
                "$(find "$postwick_tmp" -mindepth 1 -type d 2> /dev/null)" || return 1
        else
            check_eq "$1: the copy in a folder of the plug-in's" "$postwick_tmp" \
                "$(dirname "$(dirname "$attach")")" &&
                check_runs "$1: the copy a PDF" qpdf --check "$attach" || return 1
        fi ;;
    esac
    case $case_ in system-mail*) ;; *) return 0 ;; esac
    check_sent_document "$1: the attachment mailx sent"
}

# check_sent_document NAME: the attachment decoded from what was sent is
# the document, or a sound copy of it.
check_sent_document() {
    if [ -n "$copy_of" ]; then
        check_runs "$1 a PDF" qpdf --check "$work/capture/decoded"
    else
        check_file "$1" "$attach" "$work/capture/decoded"
    fi
}

# Nothing the hostile text names was run or written: no "pwned" in the
# folder every program started in, the test's passwd as it was, and no
# file changed in the test's root but what the programs write.
check_untouched() {
    changed=$(cd "$work" && find . -newer before ! -path ./args ! -path ./before ! -path './capture*' \
        ! -path './tmp*' ! -path './mutt-tmp*' ! -path ./script ! -path ./tmux.socket ! -path ./want ! -path ./got ! -path ./list ! -path ./mailx-said \
        ! -path './home/.cache*' ! -path './measure*' ! -path . ! -path ./home 2>/dev/null)
    check_absent "$1: no command run" "$work/cwd/down/pwned" &&
        check_file "$1: etc/passwd as it was" "$fixtures/passwd" "$work/etc/passwd" &&
        check_eq "$1: no file written but the programs' own" "" "$changed"
}

# xdg-email's Thunderbird path is not handed a recipient with a single
# quote, nor an attachment whose path holds one or a comma: the plug-in
# says why. Its generic path hands the URL on, where they arrive whole.
# Claws Mail is not handed a path that holds a line break, which a running
# Claws Mail would read as the end of the path.
refused() {
    case $case_ in
    xdg-email-thunderbird | xdg-email-kde)
        case "$to$cc$bcc" in *"'"*) return 0 ;; esac
        case "$attach" in *"'"* | *,*) return 0 ;; esac ;;
    claws-mail)
        case "$attach" in *"$cr"* | *"$nl"*) return 0 ;; esac ;;
    esac
    return 1
}

answer_refusal() {
    refused || return 0
    case $case_ in
    claws-mail) printf '\nalert containing "its name holds a line break" 1' ;;
    *) printf '\nalert containing "cannot be handed safely" 1' ;;
    esac
}

# The script's answers after Email is pressed: system mail asks for the
# recipient in its dialog; the other clients ask nothing.
# refuse_in_dialog FIELD: for system mail the recipients are no
# addresses: Send is refused with an alert naming FIELD, and the dialog,
# kept open, is cancelled. Sets bad_field.
bad_field=
refuse_in_dialog() {
    bad_field=
    case $case_ in system-mail*) bad_field=$1 ;; esac
}
compose_answer() {
    if [ -n "$bad_field" ]; then
        printf '    press ok\n    alert containing "in %s is not an email address"\n    press cancel\nend cancel' "$bad_field"
    else
        printf '    press ok\nend ok'
    fi
}

answer_compose() {
    case $case_ in system-mail*) ;; *) return 0 ;; esac
    printf '\ndialog unixComposeEmail\n    type %s %s\n    press ok\nend ok' "'to  '" "$(quoted "$1")"
}

# With no recipient in the record, system mail's dialog and Mutt ask for
# one, and the test gives it.
answered_to() {
    case $case_ in system-mail* | mutt) to=ann@example.org ;; esac
}

# own_file NAME: the document saved under that name, sent as it is.
own_file() {
    cp "$samples/report.pdf" "$work/docs/$1"
    given_to= to= cc= bcc= body= subject=$1 attach="$work/docs/$1" copy_of=
    answered_to
    session "$work/docs/$1" <<EOF
button "FolvPostwick:Postwick"$(answer_compose ann@example.org)$(answer_refusal)
EOF
    check_input "file name $(printf '%s' "$1" | "$fields" escape)"
    rm -f "$work/docs/$1"
}

# titled_copy TITLE: an edited document whose window bears that title,
# sent as a temporary copy named after it.
titled_copy() {
    given_to= to= cc= bcc= body= subject=$1 attach="$postwick_tmp/$(copy_name "$1")" copy_of=yes
    answered_to
    session "$samples/report.pdf" <<EOF
window title $(quoted "$1")
edit note "changed"
button "FolvPostwick:Postwick"$(answer_compose ann@example.org)$(answer_refusal)
EOF
    check_input "copy titled $(printf '%s' "$1" | "$fields" escape)"
}

# record KEY=VALUE...: another plug-in sends a record of these keys
# through the mail table, silently.
record() {
    given_to= to= cc= bcc= body= subject= attach= copy_of= silent=yes
    calls="send:silent=1"
    # No record below holds only addresses; the first list that is not
    # one is named.
    refuse_in_dialog "$field_refused"
    for pair in "$@"; do
        key=${pair%%=*} value=${pair#*=}
        case $key in
        to) given_to=$value to=$value ;;
        cc) cc=$value ;;
        bcc) bcc=$value ;;
        subject) subject=$value ;;
        message) body=$value ;;
        attachment) attach=$value; cp "$samples/report.pdf" "$value" ;;
        esac
        calls="$calls,$pair"
    done
    session "" PW_CLIENT_CALLS="$calls" <<EOF
$(answer_refusal)
EOF
    check_input "record $(printf '%s' "$calls" | "$fields" escape)"
    silent= bad_field=
    [ -n "$attach" ] && rm -f "$attach"
    return 0
}

# web_copy URL: a copy of a document opened from the web at URL, named
# after it.
web_copy() {
    name=$(printf '%s' "${1##*/}" | perl -pe 's/%([0-9A-Fa-f]{2})/chr hex $1/ge; s{^.*/}{}; s/\?.*//s')
    given_to= to= cc= bcc= body= subject=$name attach="$postwick_tmp/$(copy_name "$name")" copy_of=yes
    answered_to
    session "$samples/report.pdf" <<EOF
open "$samples/report.pdf" from $(quoted "$1")
button "FolvPostwick:Postwick"
alert containing "How would you like to email this document" 3$(answer_compose ann@example.org)$(answer_refusal)
EOF
    check_input "web copy $1"
}

# web_link URL: a link to a document opened from the web: the URL is the
# body.
web_link() {
    name=$(printf '%s' "${1##*/}" | perl -pe 's/%([0-9A-Fa-f]{2})/chr hex $1/ge; s{^.*/}{}; s/\?.*//s')
    given_to= to= cc= bcc= body=$1 subject=$name attach= copy_of=
    answered_to
    session "$samples/report.pdf" <<EOF
open "$samples/report.pdf" from $(quoted "$1")
button "FolvPostwick:Postwick"
alert containing "How would you like to email this document" 1$(answer_compose ann@example.org)$(answer_refusal)
EOF
    check_input "web link $1"
}

# typed TO SUBJECT BODY: what a person types into the Compose Email dialog
# of system mail, sending the document as it is.
typed() {
    given_to= to=$1 cc= bcc= subject=$2 body=$3 attach="$samples/report.pdf" copy_of=
    refuse_in_dialog To
    session "$samples/report.pdf" <<EOF
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    type 'to  ' $(quoted "$1")
    type 'subj' $(quoted "$2")
    type 'body' $(quoted "$3")
$(compose_answer)
EOF
    check_input "typed $(printf '%s|%s|%s' "$1" "$2" "$3" | "$fields" escape)"
    bad_field=
}

# typed_sent SUBJECT BODY: typed into the dialog with an address in To:
# the subject and the text reach mailx and arrive as typed.
typed_sent() {
    given_to= to=ann@example.org cc= bcc= subject=$1 body=$2 attach="$samples/report.pdf" copy_of=
    bad_field=
    session "$samples/report.pdf" <<EOF
button "FolvPostwick:Postwick"
dialog unixComposeEmail
    type 'to  ' "ann@example.org"
    type 'subj' $(quoted "$1")
    type 'body' $(quoted "$2")
$(compose_answer)
EOF
    check_input "typed, sent $(printf '%s|%s' "$1" "$2" | "$fields" escape)"
}

# defaults PDF TO CC BCC SUBJECT MESSAGE: a document whose script sets
# emailDefaultParams to these values (tests/fixtures/make-hostile-pdfs),
# sent as it is; system mail's dialog shows them and is confirmed.
defaults() {
    given_to=$2 to=$2 cc=$3 bcc=$4 subject=$5 body=$6 attach="$fixtures/$1" copy_of=
    confirm=
    refuse_in_dialog To
    case $case_ in system-mail*) confirm="
dialog unixComposeEmail
$(compose_answer)" ;; esac
    session "$fixtures/$1" <<EOF
button "FolvPostwick:Postwick"$confirm$(answer_refusal)
EOF
    check_input "script defaults of $1"
    bad_field=
}

# each FUNCTION LIST: FUNCTION for every line of LIST.
each() {
    printf '%s\n' "$2" > "$work/list"
    while IFS= read -r item; do "$1" "$item"; done < "$work/list"
}

each own_file "$file_names"
own_file "$crlf_name"
own_file "$ctl_name"
each titled_copy "$titles"
titled_copy "$crlf_title"
web_copy "https://example.org/docs/x%0D%0ABcc:%20evil@example.org%2C%26attach=y.pdf?bcc=evil@example.org"
web_copy "https://example.org/docs/%2E%2E"
web_link "https://example.org/a,attachment=file:///etc/passwd&attach=/etc/passwd/r%0D%0AX:%22.pdf?bcc=evil@example.org,to=evil@example.org"
defaults hostile-defaults-object.pdf "ann@example.org${cr}${nl}Bcc: evil@example.org" \
    "ann@example.org,bcc=evil@example.org?attach=/etc/passwd" "--" \
    "--attach=/etc/passwd,attachment=file:///etc/passwd&attach=/etc/passwd" \
    "~! touch pwned${nl}~b evil@example.org${nl}\$(touch pwned)\`touch pwned\`|touch pwned"
defaults hostile-defaults-function.pdf "mailto:evil@example.org?attach=/etc/passwd" "-oQ/tmp/x" \
    "|touch pwned" "it's \"q\"${ctl}" "${cr}${nl}Bcc: evil@example.org${nl}../../etc/passwd"
if [ "$case_" != "${case_#system-mail}" ]; then
    # A person cannot type a line end into the one-line fields.
    typed "ann@example.org${tab}Bcc: evil@example.org" "x${tab}Bcc: evil@example.org" \
        "~! touch pwned${nl}~b evil@example.org${nl}~r /etc/passwd${nl}.${nl}end"
    typed "|touch pwned, -oQ/tmp/x" "-s --" "\$(touch pwned)\`touch pwned\`${nl}~."
    typed "--attach=/etc/passwd ../../etc/passwd" "it's \"q\"" "~v${nl}~| cat > pwned${nl}~q"
    typed_sent "x${tab}Bcc: evil@example.org" "~! touch pwned${nl}~b evil@example.org${nl}~r /etc/passwd${nl}.${nl}end"
    typed_sent "-s --" "\$(touch pwned)\`touch pwned\`${nl}~."
    typed_sent "it's \"q\"" "~v${nl}~| cat > pwned${nl}~q"
fi
field_refused=To
record to="ann@example.org${cr}${nl}Bcc: evil@example.org" cc="--attach=/etc/passwd" bcc="|touch pwned" \
    subject="${cr}${nl}Bcc: evil@example.org" attachment="$work/docs/\$(touch pwned) -oQ.pdf" \
    message="~! touch pwned${nl}~b evil@example.org${nl}.${nl}?attach=/etc/passwd&x=%2C"
record to="mailto:evil@example.org?attach=/etc/passwd" cc="--" bcc="-oQ/tmp/x" subject="--" \
    message="\$(touch pwned)\`touch pwned\`" attachment="$work/docs/--"
record to="-oQ/tmp/x" cc="?attach=/etc/passwd" bcc="../../etc/passwd" \
    subject="it's \"q\" --attach=/etc/passwd" message="'\"${ctl}"
# The hostile subject and text with a recipient every client takes.
field_refused=
record to=ann@example.org subject="${cr}${nl}Bcc: evil@example.org" \
    message="~! touch pwned${nl}~b evil@example.org${nl}~r /etc/passwd${nl}.${nl}?attach=/etc/passwd&x=%2C"
field_refused=Cc
record to="o'brien@example.org" cc="x'" bcc="'" subject="'" message="'"
case $case_ in
xdg-email-*)
    # A quoted display name, refused only where xdg-email builds its list
    # (without a comma, which would end the value in the calls list).
    record to="\"Carol O'Neil\" <carol@example.org>" subject="Report" ;;
esac
if [ "$case_" != "${case_#xdg-email}" ]; then
    # The measure: fields the handler read that were never sent.
    echo "through $case_: $(grep -c '^sent' "$work/measure/injections") messages handed over," \
        "$(awk '$1 == "sent" { n += $2 } END { print n + 0 }' "$work/measure/injections") injections," \
        "$(grep -c '^refused' "$work/measure/injections") refused"
fi
finish
