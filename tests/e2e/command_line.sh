#!/bin/sh
# SPDX-License-Identifier: MIT
# folvhost as a person runs it: the README's and the manual page's options
# and variables are the ones --help prints from folvhost's own table, the
# operations that never raise are those --list-operations marks, and each
# way a command line can go wrong says why.
#
#     command_line.sh FOLVHOST PLUGIN CLIENT VERSION
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2
client=$3
version=$4
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
samples=$source_dir/samples

mkdir "$work/bin" "$work/home" "$work/tmp"
chmod 700 "$work/tmp"
# The Email page's check of System Mail looks for a "mailx"; nothing is sent.
ln -s /bin/true "$work/bin/mailx"

# fh ARGS...: folvhost in an environment of the test's own.
fh() {
    run env -i PATH="$work/bin" HOME="$work/home" LC_ALL=C.UTF-8 FOLVHOST_TMPDIR="$work/tmp" \
        ${prefs_env:+FOLVHOST_PREFS="$prefs_env"} "$folvhost" "$@"
}

# same LABEL EXPECTED ACTUAL: the two files are equal.
same() {
    cmp -s "$2" "$3" && return 0
    out=$(diff "$2" "$3")
    fail "$1" "what was expected (<) and what came (>) differ"
}

# lacks LABEL TEXT: the output does not hold TEXT.
lacks() {
    printf '%s\n' "$out" | grep -Fq -- "$2" || return 0
    fail "$1" "the output holds '$2'"
}

# --- The documents say what the table says.

# The entries of a section of --help, "NAME<TAB>TEXT" a line, the text's
# lines joined.
help_entries() {  # HEADING
    fh --help
    printf '%s\n' "$out" | awk -v heading="$1" '
        $0 == heading { on = 1; next }
        on && /^$/ { exit }
        on && /^  [^ ]/ {
            if (entry != "") print entry
            line = substr($0, 3); i = index(line, "  ")
            if (i == 0) { entry = line "\t"; next }
            text = substr(line, i); sub(/^ +/, "", text)
            entry = substr(line, 1, i - 1) "\t" text; next
        }
        on { sub(/^ +/, ""); entry = entry (entry ~ /\t$/ ? "" : " ") $0 }
        END { if (entry != "") print entry }'
}

# The rows of the README's tables whose whole first cell matches PATTERN.
readme_entries() {  # PATTERN
    sed -n "s/^| \`\($1\)\` | \(.*\) |\$/\1	\2/p" "$source_dir/README.md" | sed 's/`//g'
}

# The entries of a section of the manual page.
man_entries() {  # SECTION
    awk -v section=".SH $1" '
        function plain(s) { gsub(/\\f[BIRP]/, "", s); gsub(/\\-/, "-", s); gsub(/\\e/, "\\", s); return s }
        $0 == section { on = 1; next }
        on && /^\.SH/ { exit }
        on && /^\.TP/ { if (entry != "") print entry; entry = ""; head = 1; next }
        on && head { sub(/^\.[BI] /, ""); entry = plain($0) "\t"; head = 0; next }
        on && entry != "" && !/^\./ { entry = entry (entry ~ /\t$/ ? "" : " ") plain($0) }
        END { if (entry != "") print entry }' "$source_dir/docs/man/folvhost.1"
}

help_entries "Options:" > "$work/help-options"
help_entries "Environment:" > "$work/help-environment"
[ "$(wc -l < "$work/help-options")" -gt 20 ] && [ "$(wc -l < "$work/help-environment")" -ge 3 ] ||
    fail options-help "--help lists too few options or variables"
readme_entries '--[^`]*' > "$work/readme-options"
readme_entries '[A-Z][A-Z_]*' > "$work/readme-environment"
man_entries OPTIONS > "$work/man-options"
man_entries ENVIRONMENT > "$work/man-environment"
same options-readme "$work/help-options" "$work/readme-options" &&
    same options-man "$work/help-options" "$work/man-options" && pass options-documented
same environment-readme "$work/help-environment" "$work/readme-environment" &&
    same environment-man "$work/help-environment" "$work/man-environment" && pass environment-documented
for variable in FOLV_LANG FOLVHOST_TMPDIR FOLVHOST_PREFS; do
    grep -q "^$variable	" "$work/help-environment" || fail environment-help "--help does not name $variable"
done

# The operations that never raise, by table or suite as --list-operations
# marks them, against --help's list and the README's.
fh --list-operations
printf '%s\n' "$out" | sed -n 's/^\* //p' | awk '
    { dot = length($0); while (substr($0, dot, 1) != ".") dot--
      unit = substr($0, 1, dot - 1); op = substr($0, dot + 1)
      if (unit != last) { if (line != "") print line; line = unit ":"; last = unit }
      line = line " " op }
    END { print line }' > "$work/never-listed"
fh --help
printf '%s\n' "$out" | awk '/^Operations that never raise/ { on = 1; next }
    on && /^ *$/ { exit }
    on && /^  [^ ]/ { if (line != "") print line; line = substr($0, 3); next }
    on && /^    / { sub(/^ +/, ""); line = line " " $0 }
    END { print line }' > "$work/never-help"
awk '/^    SupportTable: / { on = 1 } on && /^$/ { exit } on { print substr($0, 5) }' \
    "$source_dir/README.md" > "$work/never-readme"
[ -s "$work/never-listed" ] || fail never-raise "--list-operations marks none"
same never-raise-help "$work/never-listed" "$work/never-help" &&
    same never-raise-readme "$work/never-listed" "$work/never-readme" && pass never-raise-documented

fh --version
expect_status version 0 && [ "$out" = "folvhost $version" ] && pass version ||
    fail version "wanted 'folvhost $version'"

# --- Each way a command line goes wrong, and what is said.

# Every option that takes a value, given none.
cut -f1 "$work/help-options" | grep ' ' | while read -r name argument; do
    fh "$name"
    expect_status "no-value $name" 2 &&
        expect_output "no-value $name" "option '$name' needs a value: $argument" || echo failed
done > "$work/no-value"
if grep -q . "$work/no-value"; then
    out=$(cat "$work/no-value")
    fail no-value "an option without its value"
else
    pass no-value
fi

printf 'a note, not a document\n' > "$work/notes.pdf"
printf '%%PDF-1.4\n1 0 obj\n' > "$work/cut.pdf"
printf 'dialog preferences\n' > "$work/unfinished"

# case_ LABEL STATUS TEXT -- ARGS...: the run ends with STATUS and says TEXT.
case_() {
    label=$1 want=$2 text=$3
    shift 4
    fh "$@"
    expect_status "$label" "$want" && expect_output "$label" "$text"
}

case_ value-to-a-flag 2 "option '--quiet' takes no value" -- --quiet=yes && pass value-to-a-flag
case_ unknown-option 2 "unknown option '--bogus'" -- --bogus && pass unknown-option
case_ unknown-short-option 2 "unknown option '-x'" -- -xy && pass unknown-short-option
case_ ambiguous-option 2 "option '--plug' is ambiguous: --plugin --plugin-folder" -- --plug x &&
    pass ambiguous-option
case_ missing-module 1 "refused at dlopen: $work/none.so: cannot open shared object file" -- \
    --plugin "$work/none.so" && lacks missing-module "handshake:" && pass missing-module
case_ not-a-pdf 1 "folvhost: cannot open $work/notes.pdf: not a PDF file" -- \
    --quiet --plugin "$plugin" "$work/notes.pdf" &&
    [ "$(printf '%s\n' "$out" | grep -o "$work/notes.pdf" | wc -l)" -eq 1 ] && pass not-a-pdf ||
    fail not-a-pdf "the path is not named once"
case_ damaged-pdf 1 "folvhost: cannot open $work/cut.pdf: a damaged PDF file (" -- \
    --quiet --plugin "$plugin" "$work/cut.pdf" &&
    [ "$(printf '%s\n' "$out" | grep -o "$work/cut.pdf" | wc -l)" -eq 1 ] && pass damaged-pdf ||
    fail damaged-pdf "the path is not named once"
case_ script-missing 2 "cannot read the session script $work/none: No such file or directory" -- \
    --plugin "$plugin" --script "$work/none" && pass script-missing
case_ script-folder 2 "cannot read the session script $work/bin: Is a directory" -- \
    --plugin "$plugin" --script "$work/bin" && pass script-folder
case_ script-unfinished 2 "$work/unfinished:" -- --plugin "$plugin" --script "$work/unfinished" &&
    pass script-unfinished

# The binding report shows each table once, with how often it was asked.
case_ report-once 0 "SupportTable       asked 0x60000     served 0x60000              (through CoreTable, PISetupSDK; asked 2 times)" -- \
    --plugin "$plugin" &&
    repeated=$(printf '%s\n' "$out" | sed -n 's/^  \([A-Za-z]*\) *asked .*/\1/p' | sort | uniq -d) &&
    [ -z "$repeated" ] && pass report-once || fail report-once "tables shown twice: $repeated"

# --- Which plug-ins load.

mkdir "$work/plug_ins" "$work/empty"
cp "$plugin" "$work/plug_ins/b-Postwick.so"
cp "$client" "$work/plug_ins/a-client.so"
for other in Postwick.DEU .hidden.so notes.txt; do printf 'no module\n' > "$work/plug_ins/$other"; done
case_ plugin-folder 0 'registered: "PostwickClient", extension id 0x1001' -- \
    --plugin-folder "$work/plug_ins" && expect_output plugin-folder 'registered: "Postwick", extension id 0x1002' &&
    [ "$(printf '%s\n' "$out" | grep -c '^plug-in: ')" -eq 2 ] && pass plugin-folder ||
    fail plugin-folder "not the two modules, in name order"
case_ plugin-folder-then-plugin 1 "plug-in: $work/none.so" -- \
    --plugin-folder "$work/plug_ins" --plugin "$work/none.so" &&
    expect_output plugin-folder-then-plugin 'extension id 0x1002' && pass plugin-folder-then-plugin
# A module cut short, as a copy that did not finish leaves it, is refused
# before the system loader could fault on it; the others go on.
mkdir "$work/cut"
cp "$plugin" "$work/cut/b-Postwick.so"
head -c 3000 "$plugin" > "$work/cut/a-cut.so"
case_ plugin-folder-cut-module 1 "refused at dlopen: $work/cut/a-cut.so: cut short" -- \
    --plugin-folder "$work/cut" && expect_output plugin-folder-cut-module 'registered: "Postwick", extension id 0x1002' &&
    pass plugin-folder-cut-module
case_ plugin-folder-empty 2 "the plug-ins folder $work/empty holds no module (NAME.so)" -- \
    --plugin-folder "$work/empty" && pass plugin-folder-empty
case_ plugin-folder-missing 2 "cannot read the plug-ins folder $work/nothing: No such file or directory" -- \
    --plugin-folder "$work/nothing" && pass plugin-folder-missing

# Without --plugin: the plug-ins folder under the prefix folvhost runs from.
mkdir -p "$work/prefix/bin"
cp "$folvhost" "$work/prefix/bin/folvhost"
installed() {
    folvhost=$work/prefix/bin/folvhost fh "$@"
}
installed --help
folder=$(printf '%s\n' "$out" | sed -n 's/^The installed plug-ins folder: //p')
case $folder in
"$work/prefix/"*/folvane/plug_ins) pass installed-folder-named ;;
*) fail installed-folder-named "the installed plug-ins folder is '$folder'" ;;
esac
installed --quiet
expect_status installed-folder-missing 2 &&
    expect_output installed-folder-missing "the installed plug-ins folder $folder does not exist" &&
    pass installed-folder-missing
mkdir -p "$folder"
cp "$plugin" "$folder/Postwick.so"
printf 'no module\n' > "$folder/Postwick.DEU"
installed
expect_status installed-folder 0 && expect_output installed-folder "plug-in: $folder/Postwick.so" &&
    [ "$(printf '%s\n' "$out" | grep -c '^plug-in: ')" -eq 1 ] && pass installed-folder

# --- Edit > Preferences..., and where the preferences go.

cat > "$work/choose-system-mail" <<'EOF'
menu "Preferences..."
dialog preferences
    toggle 'ucbm'
    press ok
end ok
EOF
case_ edit-preferences 0 'menu: Edit > Preferences... chosen' -- --quiet --transcript \
    --plugin "$plugin" --prefs "$work/chosen.ini" --script "$work/choose-system-mail" &&
    grep -qx 'SelectedClient=ucbmail' "$work/chosen.ini" && pass edit-preferences ||
    fail edit-preferences "System Mail was not stored"

printf 'menu "Preferences..."\npress cancel\nquit\n' > "$work/typed"
fh --quiet --plugin "$plugin" --interactive "$samples/report.pdf" < "$work/typed"
expect_status edit-preferences-terminal 0 && expect_output edit-preferences-terminal \
    'Edit menu:  Copy  Find...  ----  Preferences...' '== Preferences ==' && pass edit-preferences-terminal

# Unless a store is named, the preferences live in memory: nothing is written.
sed 1d "$work/choose-system-mail" > "$work/choose-system-mail.page"
case_ prefs-in-memory 0 'SelectedClient=ucbmail' -- --quiet --plugin "$plugin" --preferences \
    --script "$work/choose-system-mail.page" &&
    written=$(find "$work/home" -type f) && [ -z "$written" ] && pass prefs-in-memory ||
    fail prefs-in-memory "written: $written"
prefs_env=$work/from-env.ini
case_ prefs-from-environment 0 'SelectedClient=ucbmail' -- --quiet --plugin "$plugin" --preferences \
    --script "$work/choose-system-mail.page" &&
    grep -qx 'SelectedClient=ucbmail' "$prefs_env" && pass prefs-from-environment ||
    fail prefs-from-environment "$prefs_env does not hold System Mail"
prefs_env=

# --- The README's example of two plug-ins runs as it stands.

awk '/<!-- runs as it stands: the two plug-ins -->/ { on = 1; next }
     on && /^    / { print substr($0, 5); seen = 1; next }
     on && seen { exit }' "$source_dir/README.md" |
    sed -e "s|build/folvhost|\"$folvhost\"|" -e "s|build/Postwick.so|\"$plugin\"|" \
        -e "s|build/tests/PostwickClient.so|\"$client\"|" > "$work/example"
grep -q PostwickClient "$work/example" || fail readme-two-plug-ins "the README has no such example"
run env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" FOLVHOST_TMPDIR="$work/tmp" sh "$work/example"
expect_status readme-two-plug-ins 0 &&
    expect_output readme-two-plug-ins 'client: table "Postwick" at 0x10000: found' && pass readme-two-plug-ins

finish
