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

# check_words NAME: the recording client was started; $work/words holds
# its words, one a line.
check_words() {
    check_await "$1: KMail started" "$work/args" && tr '\0' '\n' < "$work/args" > "$work/words"
}

# check_word_after NAME OPTION VALUE: the word after OPTION is VALUE.
check_word_after() {
    check_eq "$1: the word after $2" "$3" "$(grep -A1 -Fx -- "$2" "$work/words" | sed -n 2p)"
}

# from_menu CALLS [folvhost options and documents...]: the client makes
# the calls when its menu item is chosen, as the session script read from
# the standard input does; Postwick is loaded first unless $client_first
# is set.
from_menu() {
    calls=$1
    cat > "$work/script"
    shift
    set -- --prefs "$work/prefs.ini" --script "$work/script" --transcript "$@"
    if [ -n "${client_first:-}" ]; then set -- --plugin "$client" --plugin "$plugin" "$@"
    else set -- --plugin "$plugin" --plugin "$client" "$@"; fi
    rm -f "$work/args"
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" PW_RECORD_ARGS="$work/args" \
        LANG=C.UTF-8 PW_CLIENT_WHEN=command PW_CLIENT_CALLS="$calls" PW_CLIENT_KEEP="$work/keep" \
        "$folvhost" "$@"
}

# check_pdf NAME PDF: the PDF is sound; $work/json is what qpdf reads in it.
check_pdf() {
    check_runs "$1: a PDF" qpdf --check "$2" &&
        check_runs "$1: qpdf --json" sh -c 'qpdf --json "$1" > "$2"' sh "$2" "$work/json"
}

# A session that edits the document, then chooses the client's menu item.
edit=$(cat <<'EOF'
edit title "Sent with changes"
edit note "Please check the totals."
menu "PostwickClient:Mail"
EOF
)
# The copy a send saved, in the folder of that send's own.
the_copy() { copy=$(ls "$work/tmp/Postwick"/tmpar*/report.pdf 2> /dev/null | head -1); }
link_error="Cannot send a link to this document. Folvane can only send links that begin with http://, https://, ftp://."

case $case_ in
versions)
    for v in 0 0x10000 0x10001; do
        both $v ""
        case $v in 0x10001) want=null ;; *) want=found ;; esac
        expect_status "$case_ $v" 0 &&
            expect_output "$case_ $v" "client: table \"Postwick\" at $(printf '0x%X' $v): $want" \
                'registered: "PostwickClient", extension id 0x1002'
    done
    passed "$case_"
    ;;
default-subject)
    # No subject: the attachment's name becomes it.
    both 0x10000 "send:to=ann@example.org,attachment=$work/Report.pdf"
    if expect_status "$case_" 0 && expect_output "$case_" 'client: send: raised none' 'client: send: error none' &&
        check_words "$case_"; then
        check_line "$case_: the recipient" "$work/words" ann@example.org
        check_word_after "$case_" -s Report.pdf
    fi
    passed "$case_"
    ;;
host-code)
    # A host failure without an error text reaches the client unchanged.
    both 0x10000 "send:to=ann@example.org" --raise SupportExtraTable.DuplicateCabinet:1:0x12345678
    expect_status "$case_" 0 && expect_output "$case_" 'client: send: raised 0x12345678' 'client: send: error none'
    passed "$case_"
    ;;
callers-temporary)
    # "temporary" in the caller's record names the caller's file: a send
    # that went to the client must not delete it.
    both 0x10000 "send:temporary=1,attachment=$work/Report.pdf,to=ann@example.org"
    if expect_status "$case_" 0 && expect_output "$case_" 'client: send: raised none' && check_words "$case_"; then
        check_contains "$case_: the caller's file attached" "$work/words" "$work/Report.pdf"
        check_exists "$case_: the caller's file kept" "$work/Report.pdf"
    fi
    passed "$case_"
    ;;
strings-entry)
    # Entry 1 takes strings and a path the caller keeps; an empty subject
    # is left out, so the attachment's name becomes it. Entries 2 and 12:
    # no address book.
    both 0x10000 "msg:ui=0,to=bob@example.org,subject=,message=Hello,attachment=$work/Report.pdf;addrs;book"
    if expect_status "$case_" 0 && expect_output "$case_" 'client: msg: raised none' \
        'client: addrs: raised none' 'client: addrs: outputs untouched' 'client: book: not available' &&
        check_words "$case_"; then
        check_line "$case_: the recipient and the attachment" "$work/words" bob@example.org "file://$work/Report.pdf"
        check_word_after "$case_" -s Report.pdf
        check_word_after "$case_" --body Hello
        check_exists "$case_: the caller's file kept" "$work/Report.pdf"
    fi
    passed "$case_"
    ;;
attach-modified)
    # Entry 4 on an edited document: a temporary copy with the edit, handed
    # over to KMail, which still has to read it.
    from_menu "attach:to=ann@example.org" "$samples/report.pdf" <<EOF
$edit
EOF
    the_copy
    if expect_status "$case_" 0 && expect_output "$case_" 'client: attach: raised none' 'client: attach: error none' &&
        check_words "$case_" && check_line "$case_: the copy handed over" "$work/words" "file://$copy" &&
        check_pdf "$case_: the copy" "$copy" &&
        check_exists "$case_: the marker that keeps the copy for KMail" "$(dirname "$copy").running"; then
        check_contains "$case_: the copy's edit" "$work/json" 'Sent with changes' 'Please check the totals.'
        cmp -s "$copy" "$samples/report.pdf" &&
            failed "$case_: a copy" "expected a saved copy with the edit, not the sample as it was"
    fi
    passed "$case_"
    # No KMail to hand it to: the caller learns of it, and the copy goes
    # with its folder once the send is over.
    rm -rf "$work/bin/kmail" "$(dirname "${copy:-$work/tmp/none/x}")" \
        "$(dirname "${copy:-$work/tmp/none/x}").running"
    from_menu "attach:to=ann@example.org" "$samples/report.pdf" <<EOF
$edit
alert containing "cannot be found in \$PATH"
EOF
    if expect_status "$case_ unsent" 0 && expect_output "$case_ unsent" 'client: attach: raised 0x30000001' &&
        check_exists "$case_ unsent: the plug-in's temporary folder" "$work/tmp/Postwick"; then
        check_eq "$case_ unsent: the copy that no client took is gone" "" "$(ls -A "$work/tmp/Postwick")"
    fi
    passed "$case_ unsent"
    ;;
web-link)
    # Entry 3 on a document opened from the web sends its URL, asking
    # nothing and attaching nothing.
    from_menu "link:to=ann@example.org" "$samples/report-locked.pdf" <<EOF
open "$samples/report.pdf" from "https://example.org/reports/report%20final.pdf"
menu "PostwickClient:Mail"
EOF
    if expect_status "$case_" 0 && expect_output "$case_" 'client: link: raised none' 'client: link: error none' &&
        check_words "$case_"; then
        check_contains "$case_: the link" "$work/words" 'https://example.org/reports/report%20final.pdf'
        check_line "$case_: the subject" "$work/words" 'report final.pdf'
        check_eq "$case_: no attachment" "" "$(grep -Fx -- --attach "$work/words")"
    fi
    passed "$case_"
    ;;
temporary-copy)
    # Entry 7 with and without the edit; the client keeps each copy's bytes
    # (1-, 2-report.pdf) and removes the copy, as its owner.
    from_menu "copy:changes=1;copy:changes=0" "$samples/report.pdf" <<EOF
$edit
EOF
    if expect_status "$case_" 0; then
        # Each copy in a folder of its own; the client removes the copies.
        check_eq "$case_: copies in folders of their own" 2 \
            "$(printf '%s\n' "$out" | grep -Ec "^client: copy: \"$work/tmp/Postwick/tmpar[A-Za-z0-9]{6}/report.pdf\"\$")"
        check_eq "$case_: two copies" 2 "$(printf '%s\n' "$out" | grep '^client: copy: "' | sort -u | wc -l)"
        check_eq "$case_: each removed by the client" 2 "$(printf '%s\n' "$out" | grep -Fxc 'client: copy: removed')"
        the_copy
        check_eq "$case_: no copy left" "" "$copy"
        check_pdf "$case_: the copy with the edit" "$work/keep/1-report.pdf" &&
            check_contains "$case_: the copy with the edit" "$work/json" 'Sent with changes' 'Please check the totals.'
        check_pdf "$case_: the copy without the edit" "$work/keep/2-report.pdf" &&
            check_lacks "$case_: the copy without the edit" "$work/json" 'Sent with changes' 'Please check the totals.'
    fi
    passed "$case_"
    ;;
report)
    # A link of a document on disk fails with an error text. With "report"
    # the user sees it once and the client gets 0x30000001; without, no
    # alert and 0x40000001. The text reaches the client's record both times.
    from_menu "link:report=1,to=ann@example.org;link:to=ann@example.org" "$samples/report.pdf" <<EOF
menu "PostwickClient:Mail"
alert "$link_error"
EOF
    if expect_status "$case_" 0; then
        check_eq "$case_: one alert" 1 "$(printf '%s\n' "$out" | grep -c '^alert: ')"
        printf '%s\n' "$out" | grep '^client: link:' > "$work/got"
        expect_file "$case_: what the client was told" "$work/got" "client: link: raised 0x30000001
client: link: error \"$link_error\"
client: link: raised 0x40000001
client: link: error \"$link_error\""
        check_absent "$case_: no client started" "$work/args"
    fi
    passed "$case_"
    ;;
client-first)
    # The order of the plug-ins does not matter: loaded second, Postwick
    # still finds its own strings and dialogs, from its button and when the
    # client calls it.
    printf '[UnixPostwickPrefs]\nSelectedClient=ucbmail\n' > "$work/prefs.ini"
    cancel_compose=$(cat <<'EOF'
dialog titled "Compose Email"
    check 'note' "Your file has been attached. Please enter the recipient's email address."
    press cancel
end cancel
EOF
)
    client_first=1 from_menu "attach" "$samples/report.pdf" <<EOF
label button "FolvPostwick:Postwick" "Email"
button "FolvPostwick:Postwick"
$cancel_compose
menu "PostwickClient:Mail"
$cancel_compose
EOF
    expect_status "$case_" 0 && expect_output "$case_" 'registered: "PostwickClient", extension id 0x1001' \
        'registered: "Postwick", extension id 0x1002' 'client: attach: raised none'
    passed "$case_"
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
        case $status in 0 | 1) ;; *) fail "$case_ $point" "exit status $status, wanted 0 or 1" ;; esac
        expect_output "$case_ $point" 'held: 0 texts, 0 paths, 0 cabinets, 0 menu references' || :
    done
    for point in SupportExtraTable.CabinetPutText:1 SupportExtraTable.CabinetPutPath:1; do
        both 0x10000 "send:to=ann@example.org,attachment=$work/Report.pdf" --raise "$point"
        expect_output "$case_ $point" 'client: send: could not make the record: raised 0x48530004' \
            'held: 0 texts, 0 paths, 0 cabinets, 0 menu references' || :
    done
    passed "$case_"
    ;;
*) fail "$case_" "unknown case" ;;
esac
finish
