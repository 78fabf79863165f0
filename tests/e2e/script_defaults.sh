#!/bin/sh
# SPDX-License-Identifier: MIT
# The script defaults end to end: folvhost opens a PDF whose document-level
# JavaScript sets emailDefaultParams, a session script presses Email, and
# a recording stub standing in for KMail shows the addresses and subject
# it was given; a document whose defaults throw shows the script's error
# and starts nothing.
#
#     script_defaults.sh FOLVHOST PLUGIN RECORD-ARGS
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
record_args=$3

mkdir "$work/bin" "$work/tmp"
chmod 700 "$work/tmp"
ln -s "$record_args" "$work/bin/kmail"
printf '[UnixPostwickPrefs]\nSelectedClient=kmail\n' > "$work/prefs.ini"

# session SCRIPT DOCUMENT
session() {
    rm -f "$work/args"
    printf '%s\n' "$1" > "$work/script"
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" PW_RECORD_ARGS="$work/args" \
        LANG=C.UTF-8 "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" \
        --transcript "$2"
}

# The client is not waited for by the viewer.
await() {
    i=0
    while [ ! -s "$1" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    [ -s "$1" ] || fail "$2" "$1 did not appear"
}

for document in email-defaults-object.pdf email-defaults-function.pdf; do
    session 'button "FolvPostwick:Postwick"' "$fixtures/$document"
    expect_status "$document" 0 && await "$work/args" "$document" &&
        tr '\0' '\n' < "$work/args" > "$work/words" &&
        grep -Fxq 'ada@example.org' "$work/words" && grep -Fxq 'Form 12' "$work/words" &&
        ! grep -Fxq "$document" "$work/words" && pass "$document" ||
        fail "$document" "kmail was not given the script's defaults: $(cat "$work/words" 2>/dev/null)"
done

session 'button "FolvPostwick:Postwick"
alert containing "Error: no defaults for this form" 1' "$fixtures/email-defaults-throws.pdf"
sleep 0.5
expect_status throws 0 && expect_no_file throws "$work/args" && pass throws

finish
