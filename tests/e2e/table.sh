#!/bin/sh
# Postwick's mail table as another plug-in calls it: folvhost loads
# Postwick and the client plug-in, whose init looks the table up and calls
# it as PW_CLIENT_VERSION and PW_CLIENT_CALLS say; a recording program
# stands in for KMail.
#
#     table.sh FOLVHOST PLUGIN CLIENT RECORD-ARGS CASE
#
# CASE: versions, default-subject, host-code, callers-temporary.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
client=$3
record_args=$4
case_=$5

mkdir "$work/bin" "$work/tmp"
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
*) fail "$case_" "unknown case" ;;
esac
finish
