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
[ "$(wc -l < "$work/help-options")" -gt 20 ] ||
    failed options-help "expected more than 20 options in --help, came $(wc -l < "$work/help-options")"
[ "$(wc -l < "$work/help-environment")" -ge 3 ] ||
    failed environment-help "expected 3 variables or more in --help, came $(wc -l < "$work/help-environment")"
readme_entries '--[^`]*' > "$work/readme-options"
readme_entries '[A-Z][A-Z_]*' > "$work/readme-environment"
man_entries OPTIONS > "$work/man-options"
man_entries ENVIRONMENT > "$work/man-environment"
check_file options-readme "$work/help-options" "$work/readme-options" &&
    check_file options-man "$work/help-options" "$work/man-options" && pass options-documented
check_file environment-readme "$work/help-environment" "$work/readme-environment" &&
    check_file environment-man "$work/help-environment" "$work/man-environment" && pass environment-documented
for variable in FOLV_LANG FOLVHOST_TMPDIR FOLVHOST_PREFS; do
    grep -q "^$variable	" "$work/help-environment" ||
        failed "environment-help: $variable" "expected --help to name $variable; it names: $(cut -f1 "$work/help-environment" | tr '\n' ' ')"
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
[ -s "$work/never-listed" ] || failed never-raise "expected --list-operations to mark some operations; it marks none"
check_file never-raise-help "$work/never-listed" "$work/never-help" &&
    check_file never-raise-readme "$work/never-listed" "$work/never-readme" && pass never-raise-documented

fh --version
expect_status version 0 && check_eq version "folvhost $version" "$out" && pass version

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
    --plugin "$work/none.so" && printf '%s\n' "$out" > "$work/output" &&
    check_lacks "missing-module: no handshake" "$work/output" "handshake:" && pass missing-module
case_ not-a-pdf 1 "folvhost: cannot open $work/notes.pdf: not a PDF file" -- \
    --quiet --plugin "$plugin" "$work/notes.pdf" &&
    check_eq "not-a-pdf: the path named once" 1 "$(printf '%s\n' "$out" | grep -o "$work/notes.pdf" | wc -l)" &&
    pass not-a-pdf
case_ damaged-pdf 1 "folvhost: cannot open $work/cut.pdf: a damaged PDF file (" -- \
    --quiet --plugin "$plugin" "$work/cut.pdf" &&
    check_eq "damaged-pdf: the path named once" 1 "$(printf '%s\n' "$out" | grep -o "$work/cut.pdf" | wc -l)" &&
    pass damaged-pdf
case_ script-missing 2 "cannot read the session script $work/none: No such file or directory" -- \
    --plugin "$plugin" --script "$work/none" && pass script-missing
case_ script-folder 2 "cannot read the session script $work/bin: Is a directory" -- \
    --plugin "$plugin" --script "$work/bin" && pass script-folder
case_ script-unfinished 2 "$work/unfinished:" -- --plugin "$plugin" --script "$work/unfinished" &&
    pass script-unfinished

# The binding report shows each table once, with how often it was asked.
case_ report-once 0 "SupportTable       asked 0x60000     served 0x60000              (through CoreTable, PISetupSDK; asked 2 times)" -- \
    --plugin "$plugin" &&
    check_eq "report-once: tables shown twice" "" \
        "$(printf '%s\n' "$out" | sed -n 's/^  \([A-Za-z]*\) *asked .*/\1/p' | sort | uniq -d)" &&
    pass report-once

# --- Which plug-ins load.

mkdir "$work/plug_ins" "$work/empty"
cp "$plugin" "$work/plug_ins/b-Postwick.so"
cp "$client" "$work/plug_ins/a-client.so"
for other in Postwick.DEU .hidden.so notes.txt; do printf 'no module\n' > "$work/plug_ins/$other"; done
case_ plugin-folder 0 'registered: "PostwickClient", extension id 0x1001' -- \
    --plugin-folder "$work/plug_ins" && expect_output plugin-folder 'registered: "Postwick", extension id 0x1002' &&
    check_eq "plugin-folder: the two modules loaded" 2 "$(printf '%s\n' "$out" | grep -c '^plug-in: ')" &&
    pass plugin-folder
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
*) failed installed-folder-named "expected $work/prefix/LIBDIR/folvane/plug_ins, came '$folder'" ;;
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
    check_eq "installed-folder: one module loaded" 1 "$(printf '%s\n' "$out" | grep -c '^plug-in: ')" &&
    pass installed-folder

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
    check_line "edit-preferences: System Mail stored" "$work/chosen.ini" 'SelectedClient=ucbmail' &&
    pass edit-preferences

cat > "$work/typed" <<'EOF'
menu "Preferences..."
press cancel
quit
EOF
fh --quiet --plugin "$plugin" --interactive "$samples/report.pdf" < "$work/typed"
expect_status edit-preferences-terminal 0 && expect_output edit-preferences-terminal \
    'Edit menu:  Copy  Find...  ----  Preferences...' '== Preferences ==' && pass edit-preferences-terminal

# Unless a store is named, the preferences live in memory: nothing is written.
sed 1d "$work/choose-system-mail" > "$work/choose-system-mail.page"
case_ prefs-in-memory 0 'SelectedClient=ucbmail' -- --quiet --plugin "$plugin" --preferences \
    --script "$work/choose-system-mail.page" &&
    check_eq "prefs-in-memory: nothing written" "" "$(find "$work/home" -type f)" && pass prefs-in-memory
prefs_env=$work/from-env.ini
case_ prefs-from-environment 0 'SelectedClient=ucbmail' -- --quiet --plugin "$plugin" --preferences \
    --script "$work/choose-system-mail.page" &&
    check_line "prefs-from-environment: System Mail stored" "$prefs_env" 'SelectedClient=ucbmail' &&
    pass prefs-from-environment
prefs_env=

# --- The README's example of two plug-ins runs as it stands.

awk '/<!-- runs as it stands: the two plug-ins -->/ { on = 1; next }
     on && /^    / { print substr($0, 5); seen = 1; next }
     on && seen { exit }' "$source_dir/README.md" |
    sed -e "s|build/folvhost|\"$folvhost\"|" -e "s|build/Postwick.so|\"$plugin\"|" \
        -e "s|build/tests/PostwickClient.so|\"$client\"|" > "$work/example"
check_contains "readme-two-plug-ins: the README's example" "$work/example" PostwickClient
run env -i PATH="$work/bin:/usr/bin:/bin" HOME="$work/home" FOLVHOST_TMPDIR="$work/tmp" sh "$work/example"
expect_status readme-two-plug-ins 0 &&
    expect_output readme-two-plug-ins 'client: table "Postwick" at 0x10000: found' && pass readme-two-plug-ins

finish
