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

# session DOCUMENT: a run of the session script read from the standard
# input.
session() {
    rm -f "$work/args"
    cat > "$work/script"
    run env -i PATH="$work/bin" HOME="$work" FOLVHOST_TMPDIR="$work/tmp" PW_RECORD_ARGS="$work/args" \
        LANG=C.UTF-8 "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/script" \
        --transcript "$1"
}

for document in email-defaults-object.pdf email-defaults-function.pdf; do
    session "$fixtures/$document" <<'EOF'
button "FolvPostwick:Postwick"
EOF
    if expect_status "$document" 0 && check_await "$document: kmail started" "$work/args"; then
        tr '\0' '\n' < "$work/args" > "$work/words"
        check_line "$document: the script's recipient and subject" "$work/words" 'ada@example.org' 'Form 12'
        check_eq "$document: not the document's name for the subject" "" \
            "$(grep -Fx "$document" "$work/words")"
    fi
    passed "$document"
done

session "$fixtures/email-defaults-throws.pdf" <<'EOF'
button "FolvPostwick:Postwick"
alert containing "Error: no defaults for this form" 1
EOF
sleep 0.5
expect_status throws 0 && check_absent "throws: kmail not started" "$work/args" && pass throws

finish
