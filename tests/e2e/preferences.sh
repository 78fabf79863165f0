#!/bin/sh
# folvhost --preferences: a session script picks the mail client on the
# plug-in's page of the viewer's Preferences; the stored section is printed.
set -u
folvhost=$1
plugin=$2
fail=0
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-prefs.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

# Programs the page looks for in $PATH.
mkdir "$work/bin" "$work/bin-no-xterm"
printf '#!/bin/sh\nexit 0\n' > "$work/bin/mutt"
cp "$work/bin/mutt" "$work/bin/xterm"
cp "$work/bin/mutt" "$work/bin-no-xterm/mutt"
chmod 755 "$work/bin/mutt" "$work/bin/xterm" "$work/bin-no-xterm/mutt"

run() {  # run LABEL STATUS PATH SCRIPT PATTERN...
    label=$1 want=$2 path=$3 script=$4
    shift 4
    printf '%s\n' "$script" > "$work/script"
    rm -f "$work/prefs.ini"
    out=$(PATH="$path:/usr/bin:/bin" "$folvhost" --plugin "$plugin" --prefs "$work/prefs.ini" \
          --script "$work/script" --preferences --transcript 2>&1)
    status=$?
    if [ "$status" -ne "$want" ]; then
        echo "FAIL $label: exit $status, wanted $want"; echo "$out" | tail -20; fail=1; return
    fi
    for pattern in "$@"; do
        if ! printf '%s\n' "$out" | grep -Fq -- "$pattern"; then
            echo "FAIL $label: output lacks '$pattern'"; echo "$out" | tail -20; fail=1; return
        fi
    done
    echo "ok   $label"
}

run mutt-after-a-refused-path 0 "$work/bin" '
dialog preferences
    choose '"'plst'"' "Postwick"
    toggle '"'mutt'"'
    type '"'pevo'"' "/opt/my tools/evolution"
    press ok
    alert containing "Invalid path(s)"
    type '"'pevo'"' ""
    press ok
end ok' \
    'SelectedClient=mutt' 'MuttPath=' 'EvolutionPath=' 'preferences kept open'

run mutt-needs-xterm 0 "$work/bin-no-xterm" '
dialog preferences
    choose '"'plst'"' "Postwick"
    toggle '"'mutt'"'
    press ok
    alert "'"'"'xterm'"'"' is required to run your selected email client, but it cannot be found in $PATH (or is not executable). Please add its containing directory to your $PATH (or check its execute-permissions)."
    press cancel
end cancel' \
    'ended with Cancel'

if grep -q SelectedClient "$work/prefs.ini" 2>/dev/null; then
    echo "FAIL mutt-needs-xterm: a cancelled page stored a client"; fail=1
fi

run unexpected-alert 1 "$work/bin" '
dialog preferences
    choose '"'plst'"' "Postwick"
    type '"'pkma'"' "/no/such/kmail"
    press ok
    press cancel
end' \
    'run failed: ' 'does not expect it here'

exit $fail
