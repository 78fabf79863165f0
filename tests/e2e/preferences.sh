#!/bin/sh
# SPDX-License-Identifier: MIT
# folvhost --preferences: a session script picks the mail client on the
# plug-in's page of the viewer's Preferences; the stored section is printed.
# The page looks for the programs in $PATH, so every run is given the whole
# of its $PATH from the fixtures.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
docs=$(cd "$(dirname "$0")/../../docs" && pwd)
with_xterm=$fixtures/path/mutt-and-xterm
without_xterm=$fixtures/path/mutt-only
mkdir "$work/empty"

# session PATH: runs the Preferences with the session script read from the
# standard input; the store is $work/prefs.ini, new for each run.
session() {
    cat > "$work/script"
    rm -f "$work/prefs.ini"
    run env PATH="$1" "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" \
        --script "$work/script" --preferences --transcript
}

# The section UnixPostwickPrefs of the store, as written, into
# $work/section (empty when nothing was stored).
stored() {
    awk '/^\[/ { inside = ($0 == "[UnixPostwickPrefs]") } inside' "$work/prefs.ini" > "$work/section" 2>/dev/null
    :
}

section_with() {  # section_with SELECTED MUTT-PATH
    printf '[UnixPostwickPrefs]\nSelectedClient=%s\nEvolutionPath=\nKMailPath=\nMozillaPath=\nMuttPath=%s\nNetscapePath=\nUCBMailPath=\nThunderbirdPath=\nXdgEmailPath=\nClawsMailPath=' \
        "$1" "$2"
}

# Paths are checked only when OK is pressed; the refused one is cleared
# and the page accepted. Every path key is written, the empty ones too.
session "$with_xterm" <<'EOF'
dialog preferences
    choose 'plst' "Postwick"
    toggle 'mutt'
    type 'pevo' "/opt/my tools/evolution"
    press ok
    alert "Evolution: /opt/my tools/evolution is not a file you may read and execute. Please check the path in Edit > Preferences > Postwick."
    type 'pevo' ""
    press ok
end ok
EOF
label=mutt-after-a-refused-path
expect_status $label 0 && expect_output $label 'preferences kept open' 'SelectedClient=mutt' &&
    stored && expect_file $label "$work/section" "$(section_with mutt '')" && pass $label

# A client at a path of its own is stored with that path.
mutt=$without_xterm/mutt
session "$with_xterm" <<EOF
dialog preferences
    toggle 'mutt'
    type 'pmut' "$mutt"
    press ok
end ok
EOF
label=mutt-at-its-own-path
expect_status $label 0 && stored && expect_file $label "$work/section" "$(section_with mutt "$mutt")" &&
    pass $label

# Mutt runs inside xterm: without it in $PATH the page refuses, and a
# cancelled Preferences writes nothing.
session "$without_xterm" <<'EOF'
dialog preferences
    choose 'plst' "Postwick"
    toggle 'mutt'
    press ok
    alert "'xterm' is required to run your selected email client, but it cannot be found in $PATH (or is not executable). Please add its containing directory to your $PATH (or check its execute-permissions)."
    press cancel
end cancel
EOF
label=mutt-needs-xterm
expect_status $label 0 && expect_output $label 'ended with Cancel' &&
    check_absent "$label: nothing stored" "$work/prefs.ini" && pass $label

# Nor is a client accepted that is nowhere in $PATH.
session "$work/empty" <<'EOF'
dialog preferences
    toggle 'mutt'
    press ok
    alert containing "Mutt: the program mutt cannot be found in $PATH ("
    press cancel
end cancel
EOF
label=mutt-not-in-path
expect_status $label 0 && check_absent "$label: nothing stored" "$work/prefs.ini" && pass $label

# An alert the script does not expect fails the run.
session "$with_xterm" <<'EOF'
dialog preferences
    choose 'plst' "Postwick"
    type 'pkma' "/no/such/kmail"
    press ok
    press cancel
end
EOF
label=unexpected-alert
expect_status $label 1 && expect_output $label 'run failed: ' 'does not expect it here' &&
    check_absent "$label: nothing stored" "$work/prefs.ini" && pass $label

# A script that does not parse is refused before the run, with the place
# of the fault and a short excerpt of what stands there.
printf 'dialog preferences\n    jump\000ok\n    press cancel\nend\n' > "$work/nul"
run "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/nul" --preferences
label=script-with-a-nul
expect_status $label 2 && expect_output $label "line 2, column 5: unknown action 'jump\\x00ok'" &&
    check_absent "$label: nothing stored" "$work/prefs.ini" && pass $label
{ printf 'dialog preferences\n    '; head -c 3145728 /dev/zero | tr '\0' x; printf '\nend\n'; } > "$work/long"
run "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" --script "$work/long" --preferences
label=script-with-a-long-line
expect_status $label 2 && expect_output $label "line 2, column 5: unknown action 'xxxxxxxx" && {
    [ ${#out} -lt 400 ] || failed "$label: a short message" "expected under 400 bytes, came ${#out}"; } && pass $label

# The example of the Preferences in the session-script guide runs as it is.
awk '/<!-- runs with: folvhost --preferences -->/ { take = 1; next }
     take && /^    / { print substr($0, 5); seen = 1; next }
     take && seen && !/^$/ { exit }' "$docs/session-script.md" > "$work/example"
label=guide-example
if [ ! -s "$work/example" ]; then
    out=; fail $label "docs/session-script.md has no example marked to run with --preferences"
else
    session "$with_xterm" < "$work/example"
    expect_status $label 0 && stored && expect_file $label "$work/section" "$(section_with mutt '')" && pass $label
fi

finish
