// SPDX-License-Identifier: MIT
/* PostwickClient: a plug-in that uses Postwick's mail table, as another
 * plug-in's author would. At its init it looks the table up at the version
 * in PW_CLIENT_VERSION (default 0x10000). PW_CLIENT_WHEN says when it makes
 * the calls listed in PW_CLIENT_CALLS: "init" (the default) right there,
 * with no document; "command" each time the File menu item
 * "PostwickClient:Mail" it adds is chosen, on the active document.
 *
 *     PW_CLIENT_CALLS="send:to=ann@example.org,subject=Hi;attach:discardchanges=1"
 *
 * The calls, each inside its own exception frame:
 *   send[:KEYS]          entry 5 with a record of KEYS
 *   link[:KEYS]          entry 3, the active document as a link
 *   attach[:KEYS]        entry 4, the active document as an attachment
 *   copy:changes=0|1     entry 7; the copy is kept in the folder
 *                        PW_CLIENT_KEEP, when that is set, as 1-NAME,
 *                        2-NAME..., then removed
 *   msg[:KEYS]           entry 1 with ui=0|1 (default 1), to, cc, bcc,
 *                        subject, message and attachment (a POSIX path)
 *   addrs[:prompt=TEXT]  entry 2
 *   book                 entry 12
 * KEYS are key=value pairs separated by commas; in a record a text key
 * takes the value as UTF-8, a boolean key 0 or 1, a path key a POSIX path.
 * The client prints on its standard output what it got: the code raised,
 * the record's "error", the path or answer.
 *
 * Plain C11: build it with -Wno-main (clang: -ffreestanding), since the
 * viewer's entry convention, not a program's, gives main its signature. */
#include <setjmp.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <postwick/hft.h>
#include <postwick/postwick_table.h>

static HFT gCore, gSupport, gSupportExtra, gViewer;
static uint32_t gExtensionID;
static HFT gTable; /* Postwick's, null when the look-up got none */

static const char* const kCommandName = "PostwickClient:Mail";

/* An exception frame: the host calls restore on a raise, which jumps back
 * into inFrame; the handler pops the frame and reads the code. */
typedef struct Frame {
    jmp_buf jump;
} Frame;
static void restore(void* frame) { longjmp(((Frame*)frame)->jump, 1); }

/* Runs body(arg) in a frame: 0 when it returned, else the code raised.
 * Every slot called here was checked at setup. */
static HSErrorCode inFrame(void (*body)(void*), void* arg) {
    Frame frame;
    HFT_CALL(gCore, PushExceptionFrame)(&frame, restore);
    if (setjmp(frame.jump) == 0) {
        body(arg);
        HFT_CALL(gCore, PopExceptionFrame)();
        return 0;
    }
    HFT_CALL(gCore, PopExceptionFrame)();
    return HFT_CALL(gCore, GetExceptionCode)();
}

static void printRaised(const char* name, HSErrorCode code) {
    if (code) printf("client: %s: raised 0x%08X\n", name, (unsigned)code);
    else printf("client: %s: raised none\n", name);
}

/* The text of *rest up to the next separator, or null at its end; *rest
 * moves past the separator. */
static char* nextPart(char** rest, char separator) {
    char* part = *rest;
    if (!part) return NULL;
    char* end = strchr(part, separator);
    if (end) *end++ = 0;
    *rest = end;
    return part;
}

/* The next "key=value" of a comma-separated list, or false at its end. */
static bool nextPair(char** rest, char** key, char** value) {
    for (char* pair; (pair = nextPart(rest, ','));) {
        char* eq = strchr(pair, '=');
        if (!eq) continue;
        *eq = 0;
        *key = pair;
        *value = eq + 1;
        return true;
    }
    return false;
}

typedef enum Kind { kText, kBoolean, kPath } Kind;
/* The kind of a record key, by its row in PW_RECORD_KEYS: a key of no row
 * is a text, "attachment1" (any) takes a path. */
static Kind kindOf(const char* key) {
#define PW_KIND_(name, k, kind)                           \
    if (strcmp(key, k) == 0)                              \
        return strcmp(#kind, "text") == 0      ? kText    \
               : strcmp(#kind, "boolean") == 0 ? kBoolean \
                                               : kPath;
    PW_RECORD_KEYS(PW_KIND_)
#undef PW_KIND_
    return kText;
}

static HSPathName posixPath(HSFileSys fs, const char* path) {
    return HFT_CALL(gSupport, CreatePathName)(fs, HFT_CALL(gCore, AtomFromString)("POSIXPath"),
                                              path, NULL);
}

/* --- Entries 3, 4 and 5: a record of the caller's. */

/* One value on its way into a record: made in one frame, handed over in
 * another, so that a value the record did not take is still destroyed. */
typedef struct Put {
    HSCabinet record;
    const char* key;
    const char* value;
    HSFileSys fs;
    HSText text;
    HSPathName path;
} Put;
static void makeText(void* arg) {
    Put* p = arg;
    p->text = HFT_CALL(gSupportExtra, TextCreateFromEncoded)(p->value, kHSEncodingUTF8);
}
static void putText(void* arg) {
    Put* p = arg;
    /* The record owns the text now. */
    HFT_CALL(gSupportExtra, CabinetPutText)(p->record, p->key, p->text);
}
static void destroyText(void* arg) { HFT_CALL(gSupportExtra, TextDestroy)(((Put*)arg)->text); }
static void putBool(void* arg) {
    Put* p = arg;
    HFT_CALL(gSupportExtra, CabinetPutBool)(p->record, p->key, strcmp(p->value, "0") != 0);
}
static void makePath(void* arg) {
    Put* p = arg;
    p->fs = HFT_CALL(gSupport, GetDefaultFileSys)();
    p->path = posixPath(p->fs, p->value);
}
static void putPath(void* arg) {
    Put* p = arg;
    /* The record owns the path now. */
    HFT_CALL(gSupportExtra, CabinetPutPath)(p->record, p->key, p->fs, p->path);
}
static void releasePath(void* arg) {
    HFT_CALL(gSupport, ReleasePath)(((Put*)arg)->fs, ((Put*)arg)->path);
}

/* Puts each of keys into record: 0, or the first code raised. */
static HSErrorCode fill(HSCabinet record, char* keys) {
    char *key, *value;
    for (char* rest = keys; nextPair(&rest, &key, &value);) {
        Put p = {record, key, value, NULL, NULL, NULL};
        HSErrorCode code = 0;
        switch (kindOf(key)) {
        case kText:
            code = inFrame(makeText, &p);
            if (!code && (code = inFrame(putText, &p)) != 0) inFrame(destroyText, &p);
            break;
        case kBoolean: code = inFrame(putBool, &p); break;
        case kPath:
            code = inFrame(makePath, &p);
            if (!code && (code = inFrame(putPath, &p)) != 0 && p.path) inFrame(releasePath, &p);
            break;
        }
        if (code) return code;
    }
    return 0;
}

typedef struct RecordCall {
    HFT table;
    int entry;
    HVDoc view;
    HSCabinet record;
} RecordCall;
static void callWithRecord(void* arg) {
    RecordCall* c = arg;
    HSProc proc = c->table[c->entry];
    switch (c->entry) {
    case kPWSendEntry: ((PWSendProc)proc)(c->record); break;
    case kPWSendDocumentAsLinkEntry: ((PWSendDocumentAsLinkProc)proc)(c->view, c->record); break;
    case kPWSendDocumentAsAttachmentEntry:
        ((PWSendDocumentAsAttachmentProc)proc)(c->view, c->record);
        break;
    }
}
static void newRecord(void* arg) { *(HSCabinet*)arg = HFT_CALL(gSupportExtra, NewCabinet)(); }
static void destroyRecord(void* arg) { HFT_CALL(gSupportExtra, DestroyCabinet)((HSCabinet)arg); }

typedef struct ErrorText {
    HSCabinet record;
    const char* name;
} ErrorText;
static void printError(void* arg) {
    ErrorText* e = arg;
    /* The record's own text, and bytes the text keeps: neither is freed. */
    HSText error = HFT_CALL(gSupportExtra, CabinetGetText)(e->record, kPWKeyError);
    const char* text =
        error ? HFT_CALL(gSupportExtra, TextGetEncoded)(error, kHSEncodingUTF8) : NULL;
    if (text) printf("client: %s: error \"%s\"\n", e->name, text);
    else printf("client: %s: error none\n", e->name);
}

static void recordCall(HFT table, int entry, HVDoc view, const char* name, char* keys) {
    HSCabinet record = NULL;
    HSErrorCode code = inFrame(newRecord, &record);
    if (!code && keys) code = fill(record, keys);
    if (code) {
        printf("client: %s: could not make the record: raised 0x%08X\n", name, (unsigned)code);
    } else {
        RecordCall c = {table, entry, view, record};
        printRaised(name, inFrame(callWithRecord, &c));
        ErrorText e = {record, name};
        HSErrorCode failed = inFrame(printError, &e);
        if (failed)
            printf("client: %s: could not read the record: raised 0x%08X\n", name,
                   (unsigned)failed);
    }
    if (record) inFrame(destroyRecord, record);
}

/* --- Entry 7: a temporary copy, which the caller owns and removes. */

typedef struct Copy {
    HFT table;
    HVDoc view;
    HSBool changes;
    HSFileSys fs;
    HSPathName path;
    char* where;
} Copy;
static void saveCopy(void* arg) {
    Copy* c = arg;
    c->fs = HFT_CALL(gSupport, GetDefaultFileSys)();
    c->path = ((PWSaveTempCopyOfFileProc)c->table[kPWSaveTempCopyOfFileEntry])(c->view, c->changes);
    if (c->path) c->where = HFT_CALL(gSupport, PathToPlatformString)(c->fs, c->path, NULL);
}
static void removeCopy(void* arg) {
    Copy* c = arg;
    HFT_CALL(gSupport, FileSysRemove)(c->fs, c->path);
}
static void releaseCopy(void* arg) {
    Copy* c = arg;
    if (c->where) HFT_CALL(gSupport, MemFree)(c->where);
    if (c->path) HFT_CALL(gSupport, ReleasePath)(c->fs, c->path);
}

/* What a caller would do with the copy before it removes it: here, keep
 * its bytes where a test can look at them, as N-NAME for the Nth copy,
 * since every copy of one document has the same name. */
static void keep(const char* from) {
    static int copies = 0;
    const char* folder = getenv("PW_CLIENT_KEEP");
    if (!folder) return;
    const char* base = strrchr(from, '/');
    char to[4096];
    snprintf(to, sizeof to, "%s/%d-%s", folder, ++copies, base ? base + 1 : from);
    FILE* in = fopen(from, "rb");
    FILE* out = in ? fopen(to, "wb") : NULL;
    bool ok = in && out;
    char buffer[8192];
    for (size_t n; ok && (n = fread(buffer, 1, sizeof buffer, in)) > 0;)
        ok = fwrite(buffer, 1, n, out) == n;
    if (out && fclose(out) != 0) ok = false;
    if (in) fclose(in);
    if (!ok) printf("client: copy: could not keep it in %s\n", folder);
}

static void copyCall(HFT table, HVDoc view, char* keys) {
    Copy c = {table, view, 0, NULL, NULL, NULL};
    char *key, *value;
    for (char* rest = keys; nextPair(&rest, &key, &value);)
        if (strcmp(key, "changes") == 0) c.changes = strcmp(value, "0") != 0;
    HSErrorCode code = inFrame(saveCopy, &c);
    if (code) printRaised("copy", code); /* the entry itself never raises */
    if (!c.path) printf("client: copy: null\n");
    else if (!c.where) printf("client: copy: a path with no platform string\n");
    else {
        printf("client: copy: \"%s\"\n", c.where);
        keep(c.where);
        HSErrorCode failed = inFrame(removeCopy, &c);
        if (failed) printf("client: copy: could not remove it: raised 0x%08X\n", (unsigned)failed);
        else printf("client: copy: removed\n");
    }
    inFrame(releaseCopy, &c);
}

/* --- Entry 1: strings and a path of the caller's, which it keeps. */

typedef struct Message {
    HFT table;
    HVDoc view;
    HSBool ui;
    const char *to, *cc, *bcc, *subject, *message;
    const char* attachment;
    HSFileSys fs;
    HSPathName path;
} Message;
static void mailMessage(void* arg) {
    Message* m = arg;
    if (m->attachment) {
        m->fs = HFT_CALL(gSupport, GetDefaultFileSys)();
        m->path = posixPath(m->fs, m->attachment);
    }
    ((PWMailMsgProc)m->table[kPWMailMsgEntry])(m->view, m->ui, m->to, m->cc, m->bcc, m->subject,
                                               m->message, m->path);
}
static void releaseAttachment(void* arg) {
    Message* m = arg;
    HFT_CALL(gSupport, ReleasePath)(m->fs, m->path);
}

static void msgCall(HFT table, HVDoc view, char* keys) {
    Message m = {table, view, 1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL};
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

/* --- Entries 2 and 12: no address book on Unix. */

static char gUntouched[] = "untouched";
typedef struct Addresses {
    HFT table;
    HVDoc view;
    const char* prompt;
    char *to, *cc, *bcc;
} Addresses;
static void getAddresses(void* arg) {
    Addresses* a = arg;
    ((PWMailGetAddrsProc)a->table[kPWMailGetAddrsEntry])(a->view, a->prompt, &a->to, &a->cc,
                                                         &a->bcc);
}

static void addrsCall(HFT table, HVDoc view, char* keys) {
    Addresses a = {table, view, "Recipients", gUntouched, gUntouched, gUntouched};
    char *key, *value;
    for (char* rest = keys; nextPair(&rest, &key, &value);)
        if (strcmp(key, "prompt") == 0) a.prompt = value;
    printRaised("addrs", inFrame(getAddresses, &a));
    bool untouched = a.to == gUntouched && a.cc == gUntouched && a.bcc == gUntouched;
    printf("client: addrs: outputs %s\n", untouched ? "untouched" : "changed");
}

typedef struct Book {
    HFT table;
    HSBool answer;
} Book;
static void askBook(void* arg) {
    Book* b = arg;
    b->answer = ((PWAddressBookAvailableProc)b->table[kPWAddressBookAvailableEntry])();
}

static void bookCall(HFT table) {
    Book b = {table, 0};
    HSErrorCode code = inFrame(askBook, &b);
    printRaised("book", code);
    if (!code) printf("client: book: %s\n", HSBoolTrue(b.answer) ? "available" : "not available");
}

/* --- The list of calls. */

typedef struct Known {
    const char* name;
    int entry;
} Known;
static const Known kCalls[] = {
    {"send", kPWSendEntry},
    {"link", kPWSendDocumentAsLinkEntry},
    {"attach", kPWSendDocumentAsAttachmentEntry},
    {"copy", kPWSaveTempCopyOfFileEntry},
    {"msg", kPWMailMsgEntry},
    {"addrs", kPWMailGetAddrsEntry},
    {"book", kPWAddressBookAvailableEntry},
};

/* One call of the list: "NAME" or "NAME:KEYS". */
static void call(HFT table, HVDoc view, char* what) {
    char* keys = strchr(what, ':');
    if (keys) *keys++ = 0;
    const Known* known = NULL;
    for (size_t i = 0; i < sizeof kCalls / sizeof kCalls[0]; ++i)
        if (strcmp(what, kCalls[i].name) == 0) known = &kCalls[i];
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

static void runCalls(HVDoc view) {
    const char* calls = getenv("PW_CLIENT_CALLS");
    if (!gTable || !calls) return;
    size_t size = strlen(calls) + 1;
    char* list = malloc(size);
    if (!list) {
        printf("client: no memory for the calls\n");
        return;
    }
    memcpy(list, calls, size);
    char* rest = list;
    for (char* one; (one = nextPart(&rest, ';'));)
        if (*one) call(gTable, view, one);
    free(list);
}

static void lookUp(void* unused) {
    (void)unused;
    const char* v = getenv("PW_CLIENT_VERSION");
    HFTVersion version = v ? (HFTVersion)strtoul(v, NULL, 0) : PW_TABLE_VERSION;
    gTable =
        HFT_CALL(gCore, GetTableByName)(HFT_CALL(gCore, AtomFromString)(PW_TABLE_NAME), version);
    printf("client: table \"%s\" at 0x%X: %s\n", PW_TABLE_NAME, (unsigned)version,
           gTable ? "found" : "null");
}

static void callsAtInit(void* unused) {
    (void)unused;
    runCalls(NULL);
}

static void callsOnActiveDocument(void* unused) {
    (void)unused;
    runCalls(HFT_CALL(gViewer, GetActiveDoc)());
}

/* The menu item's procedure: the viewer calls it with no frame of ours
 * around it, so no raise may leave it. */
static void executeProc(void* clientData) {
    (void)clientData;
    HSErrorCode code = inFrame(callsOnActiveDocument, NULL);
    if (code) printf("client: the command raised 0x%08X\n", (unsigned)code);
    fflush(stdout);
}

/* The menu item, built in steps so that each reference taken is given
 * back whatever a later step raises. */
typedef struct Building {
    HVMenu file;
    HVMenuItem item;
} Building;
static void acquireFileMenu(void* arg) {
    Building* b = arg;
    HVMenubar menubar = HFT_CALL(gViewer, GetMenubar)();
    if (menubar) b->file = HFT_CALL(gViewer, MenubarAcquireMenuByName)(menubar, "File");
}
static void addItem(void* arg) {
    Building* b = arg;
    HSProc execute = HFT_CALL(gCore, CreateCallback)(gExtensionID, (HSProc)executeProc);
    b->item = HFT_CALL(gViewer, CreateMenuItem)("Mail with PostwickClient", kCommandName, NULL, 0,
                                                0, 0, NULL, gExtensionID);
    HFT_CALL(gViewer, MenuItemSetExecuteProc)(b->item, (HVExecuteProc)execute, NULL);
    HFT_CALL(gViewer, MenuAddMenuItem)(b->file, b->item, kHVMenuAppend);
}
static void releaseItem(void* arg) { HFT_CALL(gViewer, ReleaseMenuItem)(((Building*)arg)->item); }
static void releaseFileMenu(void* arg) { HFT_CALL(gViewer, ReleaseMenu)(((Building*)arg)->file); }

static void addCommand(void) {
    Building b = {NULL, NULL};
    HSErrorCode code = inFrame(acquireFileMenu, &b);
    if (!code && !b.file) printf("client: the viewer has no File menu\n");
    if (b.file) code = inFrame(addItem, &b);
    if (code) printf("client: the menu item could not be added: raised 0x%08X\n", (unsigned)code);
    if (b.item) inFrame(releaseItem, &b);
    if (b.file) inFrame(releaseFileMenu, &b);
}

/* Init: every plug-in has exported its tables by now. */
static HSBool initProc(void) {
    HSErrorCode code = inFrame(lookUp, NULL);
    if (code) printf("client: the look-up raised 0x%08X\n", (unsigned)code);
    const char* when = getenv("PW_CLIENT_WHEN");
    if (!when || strcmp(when, "init") == 0) {
        code = inFrame(callsAtInit, NULL);
        if (code) printf("client: the calls raised 0x%08X\n", (unsigned)code);
    } else if (strcmp(when, "command") == 0) {
        addCommand();
    } else {
        printf("client: PW_CLIENT_WHEN=%s: neither init nor command\n", when);
    }
    fflush(stdout);
    return 1;
}
static HSBool passProc(void) { return 1; }

static HSProc callback(HSProc proc) { return HFT_CALL(gCore, CreateCallback)(gExtensionID, proc); }

static void fillHandshake(void* arg) {
    PIHandshakeRecord* record = arg;
    record->extensionName = HFT_CALL(gCore, AtomFromString)("PostwickClient");
    record->exportHFTsCallback = callback((HSProc)passProc);
    record->importReplaceAndRegisterCallback = callback((HSProc)passProc);
    record->initCallback = callback((HSProc)initProc);
    record->unloadCallback = callback((HSProc)passProc);
}

static HSBool handshakeProc(uint32_t version, PIHandshakeRecord* record) {
    if (version != kPIHandshakeVersion) return 0;
    return inFrame(fillHandshake, record) == 0;
}

static HFT bindTable(const char* name, HFTVersion version) {
    return HFT_CALL(gCore, GetTableByName)(HFT_CALL(gCore, AtomFromString)(name), version);
}

/* Binds the other three tables and checks every slot this plug-in calls;
 * answers the handshake callback only when all are there. */
static void bindTables(void* arg) {
    PISetupRecord* setup = arg;
    gSupport = bindTable(kHFTNameSupport, kHFTVersionSupport);
    gSupportExtra = bindTable(kHFTNameSupportExtra, kHFTVersionSupportExtra);
    gViewer = bindTable(kHFTNameViewer, kHFTVersionViewer);
    if (!gSupport || !gSupportExtra || !gViewer) return;
    const HSProc needed[] = {gCore[HFTSel_CreateCallback],
                             gSupport[HFTSel_GetDefaultFileSys],
                             gSupport[HFTSel_CreatePathName],
                             gSupport[HFTSel_PathToPlatformString],
                             gSupport[HFTSel_ReleasePath],
                             gSupport[HFTSel_FileSysRemove],
                             gSupport[HFTSel_MemFree],
                             gSupportExtra[HFTSel_NewCabinet],
                             gSupportExtra[HFTSel_DestroyCabinet],
                             gSupportExtra[HFTSel_CabinetPutText],
                             gSupportExtra[HFTSel_CabinetPutBool],
                             gSupportExtra[HFTSel_CabinetPutPath],
                             gSupportExtra[HFTSel_CabinetGetText],
                             gSupportExtra[HFTSel_TextCreateFromEncoded],
                             gSupportExtra[HFTSel_TextGetEncoded],
                             gSupportExtra[HFTSel_TextDestroy],
                             gViewer[HFTSel_GetActiveDoc],
                             gViewer[HFTSel_GetMenubar],
                             gViewer[HFTSel_MenubarAcquireMenuByName],
                             gViewer[HFTSel_CreateMenuItem],
                             gViewer[HFTSel_MenuAddMenuItem],
                             gViewer[HFTSel_MenuItemSetExecuteProc],
                             gViewer[HFTSel_ReleaseMenuItem],
                             gViewer[HFTSel_ReleaseMenu]};
    for (size_t i = 0; i < sizeof needed / sizeof needed[0]; ++i)
        if (!needed[i]) return;
    setup->handshakeCallback = callback((HSProc)handshakeProc);
}

/* Takes the core table and the extension id from the record; the slots of
 * a frame are checked first, since every other call is made in one. */
static HSBool setupProc(uint32_t version, PISetupRecord* setup) {
    if (version != kPIHandshakeVersion || setup->handshakeVersion != version || !setup->coreHFT)
        return 0;
    gCore = setup->coreHFT;
    gExtensionID = setup->extensionID;
    if (!gCore[HFTSel_PushExceptionFrame] || !gCore[HFTSel_PopExceptionFrame] ||
        !gCore[HFTSel_GetExceptionCode] || !gCore[HFTSel_GetTableByName] ||
        !gCore[HFTSel_AtomFromString])
        return 0;
    setup->handshakeCallback = NULL;
    return inFrame(bindTables, setup) == 0 && setup->handshakeCallback;
}

/* The entry point, found by its plain name: accepts the handshake version
 * and hands back the setup procedure. */
__attribute__((visibility("default"))) int main(uint32_t hostVersion, uint32_t* accepted,
                                                PISetupSDKProc* setup, void* moduleHandle) {
    (void)moduleHandle;
    *accepted = kPIHandshakeVersion;
    *setup = setupProc;
    return hostVersion >= kPIHandshakeVersion;
}
