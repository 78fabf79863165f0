#!/bin/sh
# SPDX-License-Identifier: MIT
# Postwick's mail table as another plug-in calls it: folvhost loads
# Postwick and the client plug-in, whose init looks the table up and which
# calls it as PW_CLIENT_VERSION and PW_CLIENT_CALLS say, at its init or from
# its menu item on the document in front; a recording program stands in
# for KMail.
#
#     table.sh FOLVHOST PLUGIN CLIENT RECORD-ARGS CASE
#
# CASE: one of those that "table.sh --list-cases" prints, the labels of
# the arms of "case $case_" below.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
client=$3
record_args=$4
case_=$5
samples=$(cd "$(dirname "$0")/../../samples" && pwd)

mkdir "$work/bin" "$work/tmp" "$work/keep"
chmod 700 "$work/tmp"
ln -s "$record_args" "$work/bin/kmail"
printf '[UnixPostwickPrefs]\nSelectedClient=kmail\n' > "$work/prefs.ini"
printf '%%PDF-1.4\n%% a document\n' > "$work/Report.pdf"

# both VERSION CALLS [folvhost options...]
both() {
    version=$1 calls=$2
    shift 2
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" PW_RECORD_ARGS="$work/args" \
        LANG=C.UTF-8 PW_CLIENT_VERSION="$version" PW_CLIENT_CALLS="$calls" \
        "$folvhost" --plugin "$plugin" --plugin "$client" --prefs "$work/prefs.ini" --transcript "$@"
}

await() {
    i=0
    while [ ! -s "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$1" ]
}

# The words the recording client was started with, one a line.
words() { await "$work/args" && tr '\0' '\n' < "$work/args"; }

# from_menu CALLS SCRIPT [folvhost options and documents...]: the client makes
# the calls when its menu item is chosen, as the script does; Postwick is
# loaded first unless $client_first is set.
from_menu() {
    calls=$1
    printf '%s\n' "$2" > "$work/script"
    shift 2
    set -- --prefs "$work/prefs.ini" --script "$work/script" --transcript "$@"
    if [ -n "${client_first:-}" ]; then set -- --plugin "$client" --plugin "$plugin" "$@"
    else set -- --plugin "$plugin" --plugin "$client" "$@"; fi
    rm -f "$work/args"
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" PW_RECORD_ARGS="$work/args" \
        LANG=C.UTF-8 PW_CLIENT_WHEN=command PW_CLIENT_CALLS="$calls" PW_CLIENT_KEEP="$work/keep" \
        "$folvhost" "$@"
}

# has_text PDF TEXT: the PDF is sound and holds TEXT (qpdf reads it).
has_text() {
    qpdf --check "$1" > /dev/null 2>&1 && qpdf --json "$1" 2>/dev/null | grep -Fq -- "$2"
}

# A session that edits the document, then chooses the client's menu item.
edit='
edit title "Sent with changes"
edit note "Please check the totals."
menu "PostwickClient:Mail"'
# The copy a send saved, in the folder of that send's own.
the_copy() { copy=$(ls "$work/tmp/Postwick"/tmpar*/report.pdf 2> /dev/null | head -1); }
link_error="Cannot send a link to this document. Folvane can only send links that begin with http://, https://, ftp://."

case $case_ in
versions)
    for v in 0 0x10000 0x10001; do
        both $v ""
        case $v in 0x10001) want=null ;; *) want=found ;; esac
        expect_status "$case_ $v" 0 &&
            expect_output "$case_ $v" "client: table \"Postwick\" at $(printf '0x%X' $v): $want" &&
            expect_output "$case_ $v" 'registered: "PostwickClient", extension id 0x1002' ||
            fail "$case_" "version $v"
    done
    [ $failures -eq 0 ] && pass "$case_"
    ;;
default-subject)
    # No subject: the attachment's name becomes it.
    both 0x10000 "send:to=ann@example.org,attachment=$work/Report.pdf"
    expect_status "$case_" 0 && expect_output "$case_" 'client: send: raised none' &&
        expect_output "$case_" 'client: send: error none' &&
        words > "$work/words" && grep -Fxq ann@example.org "$work/words" &&
        grep -A1 -Fx -- -s "$work/words" | grep -Fxq Report.pdf && pass "$case_" ||
        fail "$case_" "the client was not started with the default subject"
    ;;
host-code)
    # A host failure without an error text reaches the client unchanged.
    both 0x10000 "send:to=ann@example.org" --raise SupportExtraTable.DuplicateCabinet:1:0x12345678
    expect_status "$case_" 0 && expect_output "$case_" 'client: send: raised 0x12345678' &&
        expect_output "$case_" 'client: send: error none' && pass "$case_" ||
        fail "$case_" "the host's code did not reach the client as it was"
    ;;
callers-temporary)
    # "temporary" in the caller's record names the caller's file: a send
    # that went to the client must not delete it.
    both 0x10000 "send:temporary=1,attachment=$work/Report.pdf,to=ann@example.org"
    expect_status "$case_" 0 && expect_output "$case_" 'client: send: raised none' &&
        words | grep -Fq "$work/Report.pdf" && [ -f "$work/Report.pdf" ] && pass "$case_" ||
        fail "$case_" "the caller's file was deleted or not attached"
    ;;
strings-entry)
    # Entry 1 takes strings and a path the caller keeps; an empty subject
    # is left out, so the attachment's name becomes it. Entries 2 and 12:
    # no address book.
    both 0x10000 "msg:ui=0,to=bob@example.org,subject=,message=Hello,attachment=$work/Report.pdf;addrs;book"
    expect_status "$case_" 0 && expect_output "$case_" 'client: msg: raised none' \
        'client: addrs: raised none' 'client: addrs: outputs untouched' 'client: book: not available' &&
        words > "$work/words" && grep -Fxq bob@example.org "$work/words" &&
        grep -A1 -Fx -- -s "$work/words" | grep -Fxq Report.pdf &&
        grep -A1 -Fx -- --body "$work/words" | grep -Fxq Hello &&
        grep -Fxq "file://$work/Report.pdf" "$work/words" && [ -f "$work/Report.pdf" ] && pass "$case_" ||
        fail "$case_" "KMail was not started with the strings: $(cat "$work/words" 2>/dev/null)"
    ;;
attach-modified)
    # Entry 4 on an edited document: a temporary copy with the edit, handed
    # over to KMail, which still has to read it.
    from_menu "attach:to=ann@example.org" "$edit" "$samples/report.pdf"
    the_copy
    expect_status "$case_" 0 && expect_output "$case_" 'client: attach: raised none' 'client: attach: error none' &&
        words > "$work/words" && grep -Fxq "file://$copy" "$work/words" &&
        has_text "$copy" 'Sent with changes' && has_text "$copy" 'Please check the totals.' &&
        ! cmp -s "$copy" "$samples/report.pdf" ||
        fail "$case_" "KMail was not handed a copy with the edit: $(cat "$work/words" 2>/dev/null)"
    # No KMail to hand it to: the caller learns of it, and the copy goes
    # with its folder once the send is over.
    rm -rf "$work/bin/kmail" "$(dirname "$copy")"
    from_menu "attach:to=ann@example.org" "$edit
alert containing \"cannot be found in \$PATH\"" "$samples/report.pdf"
    expect_status "$case_ unsent" 0 && expect_output "$case_ unsent" 'client: attach: raised 0x30000001' &&
        [ -d "$work/tmp/Postwick" ] && [ -z "$(ls -A "$work/tmp/Postwick")" ] ||
        fail "$case_" "the copy that no client took was left behind"
    [ $failures -eq 0 ] && pass "$case_"
    ;;
web-link)
    # Entry 3 on a document opened from the web sends its URL, asking
    # nothing and attaching nothing.
    from_menu "link:to=ann@example.org" '
open "'"$samples/report.pdf"'" from "https://example.org/reports/report%20final.pdf"
menu "PostwickClient:Mail"' "$samples/report-locked.pdf"
    expect_status "$case_" 0 && expect_output "$case_" 'client: link: raised none' 'client: link: error none' &&
        words > "$work/words" && grep -Fq 'https://example.org/reports/report%20final.pdf' "$work/words" &&
        grep -Fxq 'report final.pdf' "$work/words" && ! grep -Fxq -- --attach "$work/words" && pass "$case_" ||
        fail "$case_" "KMail was not given the link alone: $(cat "$work/words" 2>/dev/null)"
    ;;
temporary-copy)
    # Entry 7 with and without the edit; the client keeps each copy's bytes
    # (1-, 2-report.pdf) and removes the copy, as its owner.
    from_menu "copy:changes=1;copy:changes=0" "$edit" "$samples/report.pdf"
    # Each copy in a folder of its own; the client removes the copies.
    n=$(printf '%s\n' "$out" | grep -Ec "^client: copy: \"$work/tmp/Postwick/tmpar[A-Za-z0-9]{6}/report.pdf\"\$")
    copies=$(printf '%s\n' "$out" | grep '^client: copy: "' | sort -u | wc -l)
    the_copy
    expect_status "$case_" 0 && [ "$n" -eq 2 ] && [ "$copies" -eq 2 ] && [ -z "$copy" ] &&
        [ "$(printf '%s\n' "$out" | grep -Fxc 'client: copy: removed')" -eq 2 ] &&
        has_text "$work/keep/1-report.pdf" 'Sent with changes' &&
        has_text "$work/keep/1-report.pdf" 'Please check the totals.' &&
        qpdf --check "$work/keep/2-report.pdf" > /dev/null 2>&1 && ! has_text "$work/keep/2-report.pdf" 'Sent with changes' &&
        ! has_text "$work/keep/2-report.pdf" 'Please check the totals.' && pass "$case_" ||
        fail "$case_" "the copies are not the document with and without the edit"
    ;;
report)
    # A link of a document on disk fails with an error text. With "report"
    # the user sees it once and the client gets 0x30000001; without, no
    # alert and 0x40000001. The text reaches the client's record both times.
    from_menu "link:report=1,to=ann@example.org;link:to=ann@example.org" '
menu "PostwickClient:Mail"
alert "'"$link_error"'"' "$samples/report.pdf"
    expect_status "$case_" 0 && printf '%s\n' "$out" | grep '^client: link:' > "$work/got" &&
        [ "$(printf '%s\n' "$out" | grep -c '^alert: ')" -eq 1 ] &&
        expect_file "$case_" "$work/got" "client: link: raised 0x30000001
client: link: error \"$link_error\"
client: link: raised 0x40000001
client: link: error \"$link_error\"" && expect_no_file "$case_" "$work/args" && pass "$case_" ||
        fail "$case_" "the error did not reach the user once and the client twice"
    ;;
client-first)
    # The order of the plug-ins does not matter: loaded second, Postwick
    # still finds its own strings and dialogs, from its button and when the
    # client calls it.
    printf '[UnixPostwickPrefs]\nSelectedClient=ucbmail\n' > "$work/prefs.ini"
    cancel_compose='
dialog titled "Compose Email"
    check '"'note'"' "Your file has been attached. Please enter the recipient'"'"'s email address."
    press cancel
end cancel'
    client_first=1 from_menu "attach" '
label button "FolvPostwick:Postwick" "Email"
button "FolvPostwick:Postwick"'"$cancel_compose"'
menu "PostwickClient:Mail"'"$cancel_compose" "$samples/report.pdf"
    expect_status "$case_" 0 && expect_output "$case_" 'registered: "PostwickClient", extension id 0x1001' \
        'registered: "Postwick", extension id 0x1002' 'client: attach: raised none' && pass "$case_" ||
        fail "$case_" "Postwick loaded second did not show its own strings and dialogs"
    ;;
client-faults)
    # The client as the guide shows it: a raise of any host call of its own
    # start-up and menu item, alone in the viewer, is caught in its frames
    # (a refusal, or a step left out), and a value that a record refused to
    # take is given back.
    printf 'menu "PostwickClient:Mail"\n' > "$work/menu"
    alone() {
        run env -i PATH="$work/bin" HOME="$work" PW_CLIENT_WHEN=command \
            "$folvhost" --plugin "$client" --prefs "$work/prefs.ini" --script "$work/menu" "$@"
    }
    alone --count-calls
    points=$(printf '%s\n' "$out" | awk '$1 ~ /^[0-9]+$/ && $2 != "*" { for (i = 1; i <= $1; i++) print $2 ":" i }')
    [ -n "$points" ] || fail "$case_" "no call counted"
    for point in $points; do
        alone --raise "$point"
        case $status in 0 | 1) ;; *) fail "$case_" "$point: status $status" ;; esac
        expect_output "$case_ $point" 'held: 0 texts, 0 paths, 0 cabinets, 0 menu references' || :
    done
    for point in SupportExtraTable.CabinetPutText:1 SupportExtraTable.CabinetPutPath:1; do
        both 0x10000 "send:to=ann@example.org,attachment=$work/Report.pdf" --raise "$point"
        expect_output "$case_ $point" 'client: send: could not make the record: raised 0x48530004' &&
            expect_output "$case_ $point" 'held: 0 texts, 0 paths, 0 cabinets, 0 menu references' || :
    done
    [ $failures -eq 0 ] && pass "$case_"
    ;;
*) fail "$case_" "unknown case" ;;
esac
finish
