#!/bin/sh
# folvhost --strings in the language that the plug-in chooses.
set -u
folvhost=$1
plugin=$2
fail=0
work=$(mktemp -d "${TMPDIR:-/tmp}/postwick-strings.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

check() {  # check LABEL PATTERN -- ENV... -- ARGS...
    label=$1 pattern=$2
    shift 3
    out=$(env "$@" 2>&1)
    if ! printf '%s\n' "$out" | grep -Fq -- "$pattern"; then
        echo "FAIL $label: output lacks '$pattern'"; echo "$out" | tail -5; fail=1; return
    fi
    echo "ok   $label"
}

printf '[HVPrivate]\nUnixLanguageStartup=0x444555\n' > "$work/german.ini"
printf '[HVPrivate]\nUnixLanguageStartup=0x454E55\n' > "$work/english.ini"
printf '[HVPrivate]\nuiStringFilter=1\n' > "$work/filter.ini"
none=$work/none.ini

check english 'IDS_MENU_SEND = Emai&l...' -- FOLV_LANG= \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
check english-module "strings of the plug-in's own module" -- FOLV_LANG= \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
check german-by-environment 'IDS_MENU_SEND = E-Mai&l...' -- FOLV_LANG=DEU \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
check german-dialog-label '/Dialogs/Postwick/Unix/ComposeEmail/Subject = &Betreff' -- FOLV_LANG=DEU \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
check german-by-preference 'IDS_MENU_SEND = E-Mai&l...' -- FOLV_LANG= \
    "$folvhost" --plugin "$plugin" --prefs "$work/german.ini" --strings
check english-preference-wins 'IDS_MENU_SEND = Emai&l...' -- FOLV_LANG=DEU \
    "$folvhost" --plugin "$plugin" --prefs "$work/english.ini" --strings
check filter 'IDS_BUTTONLABEL_POSTWICK = Email' -- FOLV_LANG= \
    "$folvhost" --plugin "$plugin" --prefs "$work/filter.ini" --strings
check missing-language-library 'IDS_MENU_SEND = Emai&l...' -- FOLV_LANG=ITA \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
[ -e "$none" ] && { echo "FAIL: reading the preferences created $none"; fail=1; }
exit $fail
