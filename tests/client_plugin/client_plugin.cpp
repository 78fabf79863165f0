// PostwickClient: a plug-in that uses Postwick's mail table, as another
// plug-in's author would. At its init it looks the table up at the version
// in PW_CLIENT_VERSION (default 0x10000) and makes the calls listed in
// PW_CLIENT_CALLS, each inside its own exception frame:
//
//     PW_CLIENT_CALLS="send:to=ann@example.org,subject=Hi;send:silent=1"
//
// A call is "send" (entry 5) with the record's keys as key=value; a text
// key takes the value as UTF-8, a boolean key 0 or 1, a path key a POSIX
// path. It prints on its standard output what it got.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/hft.h"
#include "plugin/postwick_table.h"

namespace {

HFT gCore, gSupport, gSupportExtra;
uint32_t gExtensionID;

// The host's operations, by table and name, as hft.h declares them. Every
// slot used is checked once at setup.
#define CALL(table, name) reinterpret_cast<HFTSig::table::name*>(g##table[HFTSel::table::name])

// An exception frame: the host calls restore on a raise, which jumps back
// into inFrame; the handler pops the frame and reads the code.
struct Frame {
    jmp_buf jump;
};
void restore(void* frame) { longjmp(static_cast<Frame*>(frame)->jump, 1); }

// Runs body(arg) in a frame: 0 when it returned, else the code raised.
HSErrorCode inFrame(void (*body)(void*), void* arg) {
    Frame frame;
    CALL(Core, PushExceptionFrame)(&frame, restore);
    if (setjmp(frame.jump) == 0) {
        body(arg);
        CALL(Core, PopExceptionFrame)();
        return 0;
    }
    CALL(Core, PopExceptionFrame)();
    return CALL(Core, GetExceptionCode)();
}

enum Kind { kText, kBoolean, kPath };
Kind kindOf(const char* key) {
#define PW_KIND_(name, k, kind) \
    if (strcmp(key, k) == 0) return strcmp(#kind, "text") == 0 ? kText : strcmp(#kind, "boolean") == 0 ? kBoolean : kPath;
    PW_RECORD_KEYS(PW_KIND_)
#undef PW_KIND_
    return kText;
}

// Fills a record from "key=value,key=value"; runs inside a frame, since
// every one of these operations may raise.
struct Fill {
    HSCabinet record;
    char* keys;
};
void fill(void* arg) {
    Fill* f = static_cast<Fill*>(arg);
    for (char* pair = strtok(f->keys, ","); pair; pair = strtok(nullptr, ",")) {
        char* value = strchr(pair, '=');
        if (!value) continue;
        *value++ = 0;
        switch (kindOf(pair)) {
        case kText:
            CALL(SupportExtra, CabinetPutText)(f->record, pair,
                                               CALL(SupportExtra, TextCreateFromEncoded)(value, kHSEncodingUTF8));
            break;
        case kBoolean: CALL(SupportExtra, CabinetPutBool)(f->record, pair, strcmp(value, "0") != 0); break;
        case kPath: {
            HSFileSys fs = CALL(Support, GetDefaultFileSys)();
            HSPathName path = CALL(Support, CreatePathName)(fs, CALL(Core, AtomFromString)("POSIXPath"), value, nullptr);
            CALL(SupportExtra, CabinetPutPath)(f->record, pair, fs, path);  // the record owns it now
            break;
        }
        }
    }
}

struct Send {
    HFT table;
    HSCabinet record;
};
void send(void* arg) {
    Send* s = static_cast<Send*>(arg);
    reinterpret_cast<PWSendProc>(s->table[kPWSendEntry])(s->record);
}
void newRecord(void* arg) { *static_cast<HSCabinet*>(arg) = CALL(SupportExtra, NewCabinet)(); }

// One call of the list: "send" or "send:KEYS".
void call(HFT table, char* what) {
    char* keys = strchr(what, ':');
    if (keys) *keys++ = 0;
    if (strcmp(what, "send") != 0) {
        printf("client: %s: not a call this client makes\n", what);
        return;
    }
    HSCabinet record = nullptr;
    HSErrorCode code = inFrame(newRecord, &record);
    Fill f{record, keys};
    if (!code && keys) code = inFrame(fill, &f);
    if (code) {
        printf("client: send: could not make the record: raised 0x%08X\n", static_cast<unsigned>(code));
    } else {
        Send s{table, record};
        code = inFrame(send, &s);
        if (code) printf("client: send: raised 0x%08X\n", static_cast<unsigned>(code));
        else printf("client: send: raised none\n");
        HSText error = CALL(SupportExtra, CabinetGetText)(record, kPWKeyError);
        const char* text = error ? CALL(SupportExtra, TextGetEncoded)(error, kHSEncodingUTF8) : nullptr;
        if (text) printf("client: send: error \"%s\"\n", text);
        else printf("client: send: error none\n");
    }
    if (record) CALL(SupportExtra, DestroyCabinet)(record);
}

void lookUpAndCall(void*) {
    const char* v = getenv("PW_CLIENT_VERSION");
    HFTVersion version = v ? static_cast<HFTVersion>(strtoul(v, nullptr, 0)) : PW_TABLE_VERSION;
    HFT table = CALL(Core, GetTableByName)(CALL(Core, AtomFromString)(PW_TABLE_NAME), version);
    printf("client: table \"%s\" at 0x%X: %s\n", PW_TABLE_NAME, version, table ? "found" : "null");
    const char* calls = getenv("PW_CLIENT_CALLS");
    if (table && calls) {
        char* list = strdup(calls);
        char* rest = list;
        for (char* one = strsep(&rest, ";"); one; one = strsep(&rest, ";"))
            if (*one) call(table, one);
        free(list);
    }
    fflush(stdout);
}

HSBool initProc() {
    HSErrorCode code = inFrame(lookUpAndCall, nullptr);
    if (code) printf("client: the look-up raised 0x%08X\n", static_cast<unsigned>(code));
    return 1;
}
HSBool passProc() { return 1; }

HSBool handshakeProc(uint32_t version, PIHandshakeRecord* record) {
    if (version != kPIHandshakeVersion) return 0;
    auto callback = [](HSProc p) { return CALL(Core, CreateCallback)(gExtensionID, p); };
    record->extensionName = CALL(Core, AtomFromString)("PostwickClient");
    record->exportHFTsCallback = callback(reinterpret_cast<HSProc>(passProc));
    record->importReplaceAndRegisterCallback = callback(reinterpret_cast<HSProc>(passProc));
    record->initCallback = callback(reinterpret_cast<HSProc>(initProc));
    record->unloadCallback = callback(reinterpret_cast<HSProc>(passProc));
    return 1;
}

// Binds the three tables and checks every slot this plug-in calls.
HSBool setupProc(uint32_t version, PISetupRecord* setup) {
    if (version != kPIHandshakeVersion || setup->handshakeVersion != version || !setup->coreHFT) return 0;
    gCore = setup->coreHFT;
    gExtensionID = setup->extensionID;
    if (!gCore[HFTSel::Core::GetTableByName] || !gCore[HFTSel::Core::AtomFromString]) return 0;
    gSupport = CALL(Core, GetTableByName)(CALL(Core, AtomFromString)("SupportTable"), 0x60000);
    gSupportExtra = CALL(Core, GetTableByName)(CALL(Core, AtomFromString)("SupportExtraTable"), 0x60000);
    if (!gSupport || !gSupportExtra) return 0;
    const HSProc needed[] = {
        gCore[HFTSel::Core::CreateCallback], gCore[HFTSel::Core::PushExceptionFrame],
        gCore[HFTSel::Core::PopExceptionFrame], gCore[HFTSel::Core::GetExceptionCode],
        gSupport[HFTSel::Support::GetDefaultFileSys], gSupport[HFTSel::Support::CreatePathName],
        gSupportExtra[HFTSel::SupportExtra::NewCabinet], gSupportExtra[HFTSel::SupportExtra::DestroyCabinet],
        gSupportExtra[HFTSel::SupportExtra::CabinetPutText], gSupportExtra[HFTSel::SupportExtra::CabinetPutBool],
        gSupportExtra[HFTSel::SupportExtra::CabinetPutPath], gSupportExtra[HFTSel::SupportExtra::CabinetGetText],
        gSupportExtra[HFTSel::SupportExtra::TextCreateFromEncoded],
        gSupportExtra[HFTSel::SupportExtra::TextGetEncoded]};
    for (HSProc p : needed)
        if (!p) return 0;
    setup->handshakeCallback = CALL(Core, CreateCallback)(gExtensionID, reinterpret_cast<HSProc>(handshakeProc));
    return 1;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int main(uint32_t hostVersion, uint32_t* accepted,
                                                           PISetupSDKProc* setup, void*) {
    *accepted = kPIHandshakeVersion;
    *setup = setupProc;
    return hostVersion >= kPIHandshakeVersion;
}
