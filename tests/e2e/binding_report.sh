#!/bin/sh
# SPDX-License-Identifier: MIT
# folvhost's binding report, its refusals and its usage errors.
. "$(dirname "$0")/lib.sh"
folvhost=$1
plugin=$2

check() {  # check LABEL EXPECTED-STATUS REGEX -- ARGS...
    label=$1 want=$2 pattern=$3
    shift 4
    run "$folvhost" "$@"
    expect_status "$label" "$want" && expect_match "$label" "$pattern" && pass "$label"
}

check loads 0 'registered: "Postwick"' -- --plugin "$plugin"
check reports-each-table 0 'SysFontTable +asked 0x40000 +served 0x40000' -- --plugin "$plugin"
check callbacks-with-extension-id 0 'all with extension id 0x1001' -- --plugin "$plugin"
check served-at-version 0 'SysFontTable +asked 0x40000 +served 0x40005' -- \
    --plugin "$plugin" --serve-table SysFontTable=0x40005
check unversioned 0 'ObjectTable +asked 0x60000 +served without a version' -- \
    --plugin "$plugin" --serve-table ObjectTable=unversioned
check withheld-viewer-ui 1 'refused at import-and-register: .*ViewerUITable' -- \
    --plugin "$plugin" --withhold-table ViewerUITable
check too-old-sysfont 1 'refused at PISetupSDK: .*SysFontTable' -- \
    --plugin "$plugin" --serve-table SysFontTable=0x30000
# A host that raises during a required step: the plug-in answers false,
# is unloaded, and the report says what the host raised.
check raise-in-setup 1 'refused at PISetupSDK: PISetupSDK returned false after the host raised 0x48530004 \(injected failure of CoreTable.AtomFromString at its call 3\)' -- \
    --plugin "$plugin" --raise CoreTable.AtomFromString:3
check raise-in-init 1 'refused at init: init returned false after the host raised .*ViewerTable.GetPrefInt' -- \
    --plugin "$plugin" --raise ViewerTable.GetPrefInt:1
check raise-in-optional-step 0 'unloaded: term ran; 0 host blocks outstanding' -- \
    --plugin "$plugin" --raise ViewerUITable.RegisterPrefsPanel:1
check old-handshake 1 'accepted 0x10000' -- --plugin "$plugin" --handshake-version 0x10000
check term-runs 0 'unloaded: term ran; 0 host blocks outstanding' -- --plugin "$plugin"
check help 0 '--withhold-table NAME' -- --help
check unknown-table 2 "unknown table 'NoSuchTable'" -- --plugin "$plugin" --withhold-table NoSuchTable
check no-plugin 2 'no plug-in named \(--plugin PATH or --plugin-folder DIR\)' --
check missing-module 1 'refused at dlopen' -- --plugin /nonexistent/Postwick.so
# A core table that the plug-in cannot bind again is a refusal, not an abort.
check withheld-core 1 'refused at PISetupSDK: .*CoreTable was asked for' -- \
    --plugin "$plugin" --withhold-table CoreTable
# The first of two refused before the second has started: the second's
# module stays open and it loads (the raise falls in the first one's set-up).
cp "$plugin" "$work/Second.so"
check first-refused-second-loads 1 '^loaded: export, import-and-register and init succeeded' -- \
    --plugin "$plugin" --plugin "$work/Second.so" --raise CoreTable.AtomFromString:3

finish
