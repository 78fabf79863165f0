#!/bin/sh
# SPDX-License-Identifier: MIT
# folvhost --strings in the language that the plug-in chooses.
. "$(dirname "$0")/lib.sh"
# Absolute: some runs are made from another folder.
folvhost=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
plugin=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
german=$(dirname "$plugin")/Postwick.DEU

check() {  # check LABEL TEXT -- ENV... -- ARGS...
    label=$1 text=$2
    shift 3
    run env "$@"
    expect_status "$label" 0 && expect_output "$label" "$text" && pass "$label"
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
# Without FOLV_LANG the viewer's language is its locale's, as the C library
# picks the locale of messages: LC_ALL, else LC_MESSAGES, else LANG.
for locale in "LANG=de_DE.UTF-8" "LANG=de" "LC_MESSAGES=de_DE.UTF-8 LANG=C.UTF-8" \
    "LC_ALL=de_AT.UTF-8 LC_MESSAGES=C LANG=C"; do
    # shellcheck disable=SC2086 # one word a variable
    check "german-by-locale $locale" 'IDS_MENU_SEND = E-Mai&l...' -- -u FOLV_LANG -u LC_ALL \
        -u LC_MESSAGES -u LANG $locale "$folvhost" --plugin "$plugin" --prefs "$none" --strings
done
for locale in "LANG=C.UTF-8" "LANG=POSIX" "LANG=en_GB.UTF-8" "LC_ALL=C LANG=de_DE.UTF-8"; do
    # shellcheck disable=SC2086
    check "english-by-locale $locale" 'IDS_MENU_SEND = Emai&l...' -- -u FOLV_LANG -u LC_ALL \
        -u LC_MESSAGES -u LANG $locale "$folvhost" --plugin "$plugin" --prefs "$none" --strings
done
check folv-lang-before-locale 'IDS_MENU_SEND = Emai&l...' -- FOLV_LANG= LANG=de_DE.UTF-8 \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
label=reading-creates-nothing
check_absent "$label: no store made" "$none" && pass $label

# A language value that does not fit the library's name, or one with a '/',
# opens nothing. German libraries wait at the names that such a value would
# open without that rule: the name cut to its 64 bytes, in the loader's
# search path, and the path the '/' makes, below the current folder.
a54=AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA
mkdir "$work/lib" "$work/Postwick..." "$work/Postwick.x"
cp "$german" "$work/lib/Postwick.$a54"
cp "$german" "$work/Postwick.../DEU"
cp "$german" "$work/Postwick.x/DEU"
search=$work/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
cd "$work" || exit 1
check longest-language-value 'IDS_MENU_SEND = E-Mai&l...' -- FOLV_LANG=$a54 LD_LIBRARY_PATH="$search" \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
check language-value-too-long 'IDS_MENU_SEND = Emai&l...' -- FOLV_LANG=${a54}A LD_LIBRARY_PATH="$search" \
    "$folvhost" --plugin "$plugin" --prefs "$none" --strings
# The strings report knows language libraries by their file names, so a
# library opened through a path shows in the labels of the plug-in's page.
cat > "$work/cancel" <<'EOF'
dialog preferences
    press cancel
end cancel
EOF
for value in ../DEU x/DEU; do
    check "language-value-$value" '( ) System Mail (mail)' -- FOLV_LANG=$value \
        "$folvhost" --plugin "$plugin" --prefs "$none" --script "$work/cancel" --preferences --transcript
done

# A damaged language library is never handed to the system loader, and
# the report says why it was skipped; a library whose dictionary cannot be
# read is used without it, and the report says which and why. The plug-in
# looks beside itself, so both go beside a copy of it.
mkdir "$work/module"
cp "$plugin" "$work/module/Postwick.so"
head -c 30000 "$german" > "$work/module/Postwick.CUT"
perl -0777 -pe 's/ZString Binary Format/ZString Binary Formax/' "$german" > "$work/module/Postwick.BAD"
check damaged-library-skipped "language library: $work/module/Postwick.CUT is skipped: cut short: a segment lies past the end of the file; the plug-in's own strings are used" -- \
    FOLV_LANG=CUT "$folvhost" --plugin "$work/module/Postwick.so" --prefs "$none" --strings
check damaged-library-english 'IDS_MENU_SEND = Emai&l...' -- \
    FOLV_LANG=CUT "$folvhost" --plugin "$work/module/Postwick.so" --prefs "$none" --strings
check rejected-dictionary 'language library: dictionary 10001 is rejected: not a dictionary of this format; its strings are missing' -- \
    FOLV_LANG=BAD "$folvhost" --plugin "$work/module/Postwick.so" --prefs "$none" --strings
check rejected-dictionary-others-kept 'IDS_MENU_SEND = E-Mai&l...' -- \
    FOLV_LANG=BAD "$folvhost" --plugin "$work/module/Postwick.so" --prefs "$none" --strings

finish
