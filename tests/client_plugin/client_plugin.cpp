// PostwickClient: a plug-in that uses Postwick's mail table, as another
// plug-in's author would. At its init it looks the table up at the version
// in PW_CLIENT_VERSION (default 0x10000). PW_CLIENT_WHEN says when it makes
// the calls listed in PW_CLIENT_CALLS: "init" (the default) right there,
// with no document; "command" each time the File menu item
// "PostwickClient:Mail" it adds is chosen, on the active document.
//
//     PW_CLIENT_CALLS="send:to=ann@example.org,subject=Hi;attach:discardchanges=1"
//
// The calls, each inside its own exception frame:
//   send[:KEYS]          entry 5 with a record of KEYS
//   link[:KEYS]          entry 3, the active document as a link
//   attach[:KEYS]        entry 4, the active document as an attachment
//   copy:changes=0|1     entry 7; the copy is kept in the folder
//                        PW_CLIENT_KEEP, when that is set, as 1-NAME,
//                        2-NAME..., then removed
//   msg[:KEYS]           entry 1 with ui=0|1 (default 1), to, cc, bcc,
//                        subject, message and attachment (a POSIX path)
//   addrs[:prompt=TEXT]  entry 2
//   book                 entry 12
// KEYS are key=value pairs separated by commas; in a record a text key
// takes the value as UTF-8, a boolean key 0 or 1, a path key a POSIX path.
// The client prints on its standard output what it got: the code raised,
// the record's "error", the path or answer.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin/hft.h"
#include "plugin/postwick_table.h"

namespace {

HFT gCore, gSupport, gSupportExtra, gViewer;
uint32_t gExtensionID;
HFT gTable;  // Postwick's, null when the look-up got none

constexpr const char* kCommandName = "PostwickClient:Mail";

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

void printRaised(const char* name, HSErrorCode code) {
    if (code) printf("client: %s: raised 0x%08X\n", name, static_cast<unsigned>(code));
    else printf("client: %s: raised none\n", name);
}

// The next "key=value" of a comma-separated list, or false at its end.
bool nextPair(char** rest, char** key, char** value) {
    while (*rest) {
        char* pair = strsep(rest, ",");
        char* eq = strchr(pair, '=');
        if (!eq) continue;
        *eq = 0;
        *key = pair;
        *value = eq + 1;
        return true;
    }
    return false;
}

enum Kind { kText, kBoolean, kPath };
Kind kindOf(const char* key) {
#define PW_KIND_(name, k, kind) \
    if (strcmp(key, k) == 0) return strcmp(#kind, "text") == 0 ? kText : strcmp(#kind, "boolean") == 0 ? kBoolean : kPath;
    PW_RECORD_KEYS(PW_KIND_)
#undef PW_KIND_
    return kText;
}

HSPathName posixPath(HSFileSys fs, const char* path) {
    return CALL(Support, CreatePathName)(fs, CALL(Core, AtomFromString)("POSIXPath"), path, nullptr);
}

// --- Entries 3, 4 and 5: a record of the caller's.

struct Fill {
    HSCabinet record;
    char* keys;
};
void fill(void* arg) {
    Fill* f = static_cast<Fill*>(arg);
    char *key, *value;
    for (char* rest = f->keys; nextPair(&rest, &key, &value);) {
        switch (kindOf(key)) {
        case kText:
            CALL(SupportExtra, CabinetPutText)(f->record, key,
                                               CALL(SupportExtra, TextCreateFromEncoded)(value, kHSEncodingUTF8));
            break;
        case kBoolean: CALL(SupportExtra, CabinetPutBool)(f->record, key, strcmp(value, "0") != 0); break;
        case kPath: {
            HSFileSys fs = CALL(Support, GetDefaultFileSys)();
            CALL(SupportExtra, CabinetPutPath)(f->record, key, fs, posixPath(fs, value));  // the record owns it now
            break;
        }
        }
    }
}

struct RecordCall {
    HFT table;
    int entry;
    HVDoc view;
    HSCabinet record;
};
void callWithRecord(void* arg) {
    RecordCall* c = static_cast<RecordCall*>(arg);
    HSProc proc = c->table[c->entry];
    switch (c->entry) {
    case kPWSendEntry: reinterpret_cast<PWSendProc>(proc)(c->record); break;
    case kPWSendDocumentAsLinkEntry: reinterpret_cast<PWSendDocumentAsLinkProc>(proc)(c->view, c->record); break;
    case kPWSendDocumentAsAttachmentEntry:
        reinterpret_cast<PWSendDocumentAsAttachmentProc>(proc)(c->view, c->record);
        break;
    }
}
void newRecord(void* arg) { *static_cast<HSCabinet*>(arg) = CALL(SupportExtra, NewCabinet)(); }
void destroyRecord(void* arg) { CALL(SupportExtra, DestroyCabinet)(static_cast<HSCabinet>(arg)); }

struct ErrorText {
    HSCabinet record;
    const char* name;
};
void printError(void* arg) {
    ErrorText* e = static_cast<ErrorText*>(arg);
    HSText error = CALL(SupportExtra, CabinetGetText)(e->record, kPWKeyError);
    const char* text = error ? CALL(SupportExtra, TextGetEncoded)(error, kHSEncodingUTF8) : nullptr;
    if (text) printf("client: %s: error \"%s\"\n", e->name, text);
    else printf("client: %s: error none\n", e->name);
}

void recordCall(HFT table, int entry, HVDoc view, const char* name, char* keys) {
    HSCabinet record = nullptr;
    HSErrorCode code = inFrame(newRecord, &record);
    Fill f{record, keys};
    if (!code && keys) code = inFrame(fill, &f);
    if (code) {
        printf("client: %s: could not make the record: raised 0x%08X\n", name, static_cast<unsigned>(code));
    } else {
        RecordCall c{table, entry, view, record};
        printRaised(name, inFrame(callWithRecord, &c));
        ErrorText e{record, name};
        if (HSErrorCode failed = inFrame(printError, &e))
            printf("client: %s: could not read the record: raised 0x%08X\n", name, static_cast<unsigned>(failed));
    }
    if (record) inFrame(destroyRecord, record);
}

// --- Entry 7: a temporary copy, which the caller owns and removes.

struct Copy {
    HFT table;
    HVDoc view;
    HSBool changes;
    HSFileSys fs;
    HSPathName path;
    char* where;
};
void saveCopy(void* arg) {
    Copy* c = static_cast<Copy*>(arg);
    c->fs = CALL(Support, GetDefaultFileSys)();
    c->path = reinterpret_cast<PWSaveTempCopyOfFileProc>(c->table[kPWSaveTempCopyOfFileEntry])(c->view, c->changes);
    if (c->path) c->where = CALL(Support, PathToPlatformString)(c->fs, c->path, nullptr);
}
void removeCopy(void* arg) {
    Copy* c = static_cast<Copy*>(arg);
    CALL(Support, FileSysRemove)(c->fs, c->path);
}
void releaseCopy(void* arg) {
    Copy* c = static_cast<Copy*>(arg);
    if (c->where) CALL(Support, MemFree)(c->where);
    if (c->path) CALL(Support, ReleasePath)(c->fs, c->path);
}

// What a caller would do with the copy before it removes it: here, keep
// its bytes where a test can look at them, as N-NAME for the Nth copy,
// since every copy of one document has the same name.
void keep(const char* from) {
    static int copies = 0;
    const char* folder = getenv("PW_CLIENT_KEEP");
    if (!folder) return;
    const char* base = strrchr(from, '/');
    char to[4096];
    snprintf(to, sizeof to, "%s/%d-%s", folder, ++copies, base ? base + 1 : from);
    FILE* in = fopen(from, "rb");
    FILE* out = in ? fopen(to, "wb") : nullptr;
    bool ok = in && out;
    char buffer[8192];
    for (size_t n; ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0;) ok = fwrite(buffer, 1, n, out) == n;
    if (out && fclose(out) != 0) ok = false;
    if (in) fclose(in);
    if (!ok) printf("client: copy: could not keep it in %s\n", folder);
}

void copyCall(HFT table, HVDoc view, char* keys) {
    Copy c{table, view, 0, nullptr, nullptr, nullptr};
    char *key, *value;
    for (char* rest = keys; nextPair(&rest, &key, &value);)
        if (strcmp(key, "changes") == 0) c.changes = strcmp(value, "0") != 0;
    HSErrorCode code = inFrame(saveCopy, &c);
    if (code) printRaised("copy", code);  // the entry itself never raises
    if (!c.path) printf("client: copy: null\n");
    else if (!c.where) printf("client: copy: a path with no platform string\n");
    else {
        printf("client: copy: \"%s\"\n", c.where);
        keep(c.where);
        if (HSErrorCode failed = inFrame(removeCopy, &c))
            printf("client: copy: could not remove it: raised 0x%08X\n", static_cast<unsigned>(failed));
        else printf("client: copy: removed\n");
    }
    inFrame(releaseCopy, &c);
}

// --- Entry 1: strings and a path of the caller's, which it keeps.

struct Message {
    HFT table;
    HVDoc view;
    HSBool ui = 1;
    const char *to = nullptr, *cc = nullptr, *bcc = nullptr, *subject = nullptr, *message = nullptr;
    const char* attachment = nullptr;
    HSFileSys fs = nullptr;
    HSPathName path = nullptr;
};
void mailMessage(void* arg) {
    Message* m = static_cast<Message*>(arg);
    if (m->attachment) {
        m->fs = CALL(Support, GetDefaultFileSys)();
        m->path = posixPath(m->fs, m->attachment);
    }
    reinterpret_cast<PWMailMsgProc>(m->table[kPWMailMsgEntry])(m->view, m->ui, m->to, m->cc, m->bcc, m->subject,
                                                               m->message, m->path);
}
void releaseAttachment(void* arg) {
    Message* m = static_cast<Message*>(arg);
    CALL(Support, ReleasePath)(m->fs, m->path);
}

void msgCall(HFT table, HVDoc view, char* keys) {
    Message m;
    m.table = table;
    m.view = view;
    char *key, *value;
    for (char* rest = keys; nextPair(&rest, &key, &value);) {
        if (strcmp(key, "ui") == 0) m.ui = strcmp(value, "0") != 0;
        else if (strcmp(key, kPWKeyTo) == 0) m.to = value;
        else if (strcmp(key, kPWKeyCc) == 0) m.cc = value;
        else if (strcmp(key, kPWKeyBcc) == 0) m.bcc = value;
        else if (strcmp(key, kPWKeySubject) == 0) m.subject = value;
        else if (strcmp(key, kPWKeyMessage) == 0) m.message = value;
        else if (strcmp(key, kPWKeyAttachment) == 0) m.attachment = value;
    }
    printRaised("msg", inFrame(mailMessage, &m));
    if (m.path) inFrame(releaseAttachment, &m);
}

// --- Entries 2 and 12: no address book on Unix.

char gUntouched[] = "untouched";
struct Addresses {
    HFT table;
    HVDoc view;
    const char* prompt;
    char *to, *cc, *bcc;
};
void getAddresses(void* arg) {
    Addresses* a = static_cast<Addresses*>(arg);
    reinterpret_cast<PWMailGetAddrsProc>(a->table[kPWMailGetAddrsEntry])(a->view, a->prompt, &a->to, &a->cc, &a->bcc);
}

void addrsCall(HFT table, HVDoc view, char* keys) {
    Addresses a{table, view, "Recipients", gUntouched, gUntouched, gUntouched};
    char *key, *value;
    for (char* rest = keys; nextPair(&rest, &key, &value);)
        if (strcmp(key, "prompt") == 0) a.prompt = value;
    printRaised("addrs", inFrame(getAddresses, &a));
    bool untouched = a.to == gUntouched && a.cc == gUntouched && a.bcc == gUntouched;
    printf("client: addrs: outputs %s\n", untouched ? "untouched" : "changed");
}

struct Book {
    HFT table;
    HSBool answer;
};
void askBook(void* arg) {
    Book* b = static_cast<Book*>(arg);
    b->answer = reinterpret_cast<PWAddressBookAvailableProc>(b->table[kPWAddressBookAvailableEntry])();
}

void bookCall(HFT table) {
    Book b{table, 0};
    HSErrorCode code = inFrame(askBook, &b);
    printRaised("book", code);
    if (!code) printf("client: book: %s\n", (b.answer & 0xFFFF) ? "available" : "not available");
}

// --- The list of calls.

struct Known {
    const char* name;
    int entry;
};
const Known kCalls[] = {
    {"send", kPWSendEntry},       {"link", kPWSendDocumentAsLinkEntry},   {"attach", kPWSendDocumentAsAttachmentEntry},
    {"copy", kPWSaveTempCopyOfFileEntry}, {"msg", kPWMailMsgEntry}, {"addrs", kPWMailGetAddrsEntry},
    {"book", kPWAddressBookAvailableEntry},
};

// One call of the list: "NAME" or "NAME:KEYS".
void call(HFT table, HVDoc view, char* what) {
    char* keys = strchr(what, ':');
    if (keys) *keys++ = 0;
    const Known* known = nullptr;
    for (const Known& k : kCalls)
        if (strcmp(what, k.name) == 0) known = &k;
    if (!known) {
        printf("client: %s: not a call this client makes\n", what);
        return;
    }
    if (!table[known->entry]) {
        printf("client: %s: entry %d is empty\n", what, known->entry);
        return;
    }
    switch (known->entry) {
    case kPWSaveTempCopyOfFileEntry: copyCall(table, view, keys); break;
    case kPWMailMsgEntry: msgCall(table, view, keys); break;
    case kPWMailGetAddrsEntry: addrsCall(table, view, keys); break;
    case kPWAddressBookAvailableEntry: bookCall(table); break;
    default: recordCall(table, known->entry, view, what, keys); break;
    }
}

void runCalls(HVDoc view) {
    const char* calls = getenv("PW_CLIENT_CALLS");
    if (!gTable || !calls) return;
    char* list = strdup(calls);
    char* rest = list;
    for (char* one = strsep(&rest, ";"); one; one = strsep(&rest, ";"))
        if (*one) call(gTable, view, one);
    free(list);
}

void lookUp(void*) {
    const char* v = getenv("PW_CLIENT_VERSION");
    HFTVersion version = v ? static_cast<HFTVersion>(strtoul(v, nullptr, 0)) : PW_TABLE_VERSION;
    gTable = CALL(Core, GetTableByName)(CALL(Core, AtomFromString)(PW_TABLE_NAME), version);
    printf("client: table \"%s\" at 0x%X: %s\n", PW_TABLE_NAME, version, gTable ? "found" : "null");
}

void callsOnActiveDocument(void*) { runCalls(CALL(Viewer, GetActiveDoc)()); }

void executeProc(void*) {
    HSErrorCode code = inFrame(callsOnActiveDocument, nullptr);
    if (code) printf("client: the command raised 0x%08X\n", static_cast<unsigned>(code));
    fflush(stdout);
}

// The menu item, built in steps so that each reference taken is given
// back whatever a later step raises.
struct Building {
    HVMenu file = nullptr;
    HVMenuItem item = nullptr;
};
void acquireFileMenu(void* arg) {
    Building* b = static_cast<Building*>(arg);
    HVMenubar menubar = CALL(Viewer, GetMenubar)();
    if (menubar) b->file = CALL(Viewer, MenubarAcquireMenuByName)(menubar, "File");
}
void addItem(void* arg) {
    Building* b = static_cast<Building*>(arg);
    HSProc execute = CALL(Core, CreateCallback)(gExtensionID, reinterpret_cast<HSProc>(executeProc));
    b->item = CALL(Viewer, CreateMenuItem)("Mail with PostwickClient", kCommandName, nullptr, 0, 0, 0, nullptr,
                                           gExtensionID);
    CALL(Viewer, MenuItemSetExecuteProc)(b->item, reinterpret_cast<HVExecuteProc>(execute), nullptr);
    CALL(Viewer, MenuAddMenuItem)(b->file, b->item, kHVMenuAppend);
}
void releaseItem(void* arg) { CALL(Viewer, ReleaseMenuItem)(static_cast<Building*>(arg)->item); }
void releaseFileMenu(void* arg) { CALL(Viewer, ReleaseMenu)(static_cast<Building*>(arg)->file); }

void addCommand() {
    Building b;
    HSErrorCode code = inFrame(acquireFileMenu, &b);
    if (!code && !b.file) printf("client: the viewer has no File menu\n");
    if (b.file) code = inFrame(addItem, &b);
    if (code) printf("client: the menu item could not be added: raised 0x%08X\n", static_cast<unsigned>(code));
    if (b.item) inFrame(releaseItem, &b);
    if (b.file) inFrame(releaseFileMenu, &b);
}

HSBool initProc() {
    HSErrorCode code = inFrame(lookUp, nullptr);
    if (code) printf("client: the look-up raised 0x%08X\n", static_cast<unsigned>(code));
    const char* when = getenv("PW_CLIENT_WHEN");
    if (!when || strcmp(when, "init") == 0) {
        code = inFrame([](void*) { runCalls(nullptr); }, nullptr);
        if (code) printf("client: the calls raised 0x%08X\n", static_cast<unsigned>(code));
    } else if (strcmp(when, "command") == 0) {
        addCommand();
    } else {
        printf("client: PW_CLIENT_WHEN=%s: neither init nor command\n", when);
    }
    fflush(stdout);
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

// Binds the four tables and checks every slot this plug-in calls.
HSBool setupProc(uint32_t version, PISetupRecord* setup) {
    if (version != kPIHandshakeVersion || setup->handshakeVersion != version || !setup->coreHFT) return 0;
    gCore = setup->coreHFT;
    gExtensionID = setup->extensionID;
    if (!gCore[HFTSel::Core::GetTableByName] || !gCore[HFTSel::Core::AtomFromString]) return 0;
    auto table = [](const char* name) { return CALL(Core, GetTableByName)(CALL(Core, AtomFromString)(name), 0x60000); };
    gSupport = table("SupportTable");
    gSupportExtra = table("SupportExtraTable");
    gViewer = table("ViewerTable");
    if (!gSupport || !gSupportExtra || !gViewer) return 0;
#define PW_SLOT_(t, name) g##t[HFTSel::t::name]
    const HSProc needed[] = {
        PW_SLOT_(Core, CreateCallback), PW_SLOT_(Core, PushExceptionFrame), PW_SLOT_(Core, PopExceptionFrame),
        PW_SLOT_(Core, GetExceptionCode), PW_SLOT_(Support, GetDefaultFileSys), PW_SLOT_(Support, CreatePathName),
        PW_SLOT_(Support, PathToPlatformString), PW_SLOT_(Support, ReleasePath), PW_SLOT_(Support, FileSysRemove),
        PW_SLOT_(Support, MemFree), PW_SLOT_(SupportExtra, NewCabinet), PW_SLOT_(SupportExtra, DestroyCabinet),
        PW_SLOT_(SupportExtra, CabinetPutText), PW_SLOT_(SupportExtra, CabinetPutBool),
        PW_SLOT_(SupportExtra, CabinetPutPath), PW_SLOT_(SupportExtra, CabinetGetText),
        PW_SLOT_(SupportExtra, TextCreateFromEncoded), PW_SLOT_(SupportExtra, TextGetEncoded),
        PW_SLOT_(Viewer, GetActiveDoc), PW_SLOT_(Viewer, GetMenubar), PW_SLOT_(Viewer, MenubarAcquireMenuByName),
        PW_SLOT_(Viewer, CreateMenuItem), PW_SLOT_(Viewer, MenuAddMenuItem), PW_SLOT_(Viewer, MenuItemSetExecuteProc),
        PW_SLOT_(Viewer, ReleaseMenuItem), PW_SLOT_(Viewer, ReleaseMenu)};
#undef PW_SLOT_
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
