// The contract between the plug-in and the viewer host: table names,
// selectors, operation prototypes and the records both sides exchange.
// The plug-in and the stand-in host both include this header and nothing
// else describes the interface.
//
// A host function table (HFT) is an array of procedures indexed by
// selector; slot 0 is never used. Tables are append-only: a new operation
// takes the next selector, a retired one keeps its slot.
#ifndef POSTWICK_PLUGIN_HFT_H
#define POSTWICK_PLUGIN_HFT_H

#include <cstddef>
#include <cstdint>

extern "C" {

// ---------------------------------------------------------------------------
// Basic types

typedef uint16_t HSBool;  // host boolean: only the low 16 bits count
typedef uint16_t HSAtom;  // interned string
typedef int32_t HSErrorCode;
typedef uint32_t HFTVersion;
typedef void (*HSProc)(void);  // any procedure, cast at the call
typedef const HSProc* HFT;

// The version the host reports for a table it serves without a version.
constexpr HFTVersion kHFTNoVersion = 0xFFFFFFFFu;

// Opaque host handles.
typedef struct HSCabinetRec* HSCabinet;
typedef struct HSTextRec* HSText;
typedef struct HSPathNameRec* HSPathName;
typedef struct HSFileSysRec* HSFileSys;
typedef struct HSFileRec* HSFile;
typedef struct HVDocRec* HVDoc;
typedef struct PDDocRec* PDDoc;
typedef struct HVWindowRec* HVWindow;
typedef struct HSStreamRec* HSStream;
typedef struct HVPluginRefRec* HVPluginRef;
typedef struct HSAccessRefRec* HSAccessRef;
typedef struct HVIconBundle6Rec* HVIconBundle6;

// Text encodings of the host's text operations.
constexpr int32_t kHSEncodingHost = 0;   // the host's byte encoding, ISO 8859-1
constexpr int32_t kHSEncodingUTF8 = 1;
// Formats of TextCopyUnicode.
constexpr int32_t kHSUnicodeUTF16BE = 0;
constexpr int32_t kHSUnicodeUTF16 = 1;   // machine byte order
constexpr int32_t kHSUnicodeUTF8 = 2;
// UI text filter values: 0 leaves texts as they are; this bit removes the
// mnemonic marks ("&&" stays as one "&").
constexpr int16_t kHSUIFilterNoMnemonics = 0x0001;

inline bool HSBoolTrue(uint32_t v) { return (v & 0xFFFFu) != 0; }

// ---------------------------------------------------------------------------
// Exception frames. The frame itself lives in the caller's stack; the host
// keeps a stack of (frame, restore procedure) and on a raise calls the
// restore procedure of the innermost one, which never returns.

typedef void (*HSRestoreProc)(void* frame);

// ---------------------------------------------------------------------------
// Entry, setup and handshake records (32-bit words as the host lays them
// out; pointers are pointer-sized on 64-bit builds).

constexpr uint32_t kPIHandshakeVersion = 0x20000;

struct PISetupRecord {
    uint32_t handshakeVersion;  // in: must equal the handshake argument
    uint32_t extensionID;       // in: the host's handle for this plug-in
    HFT coreHFT;                // in: the core table
    HSProc handshakeCallback;   // out: callback made from PIHandshake
};

struct PIHandshakeRecord {
    uint32_t handshakeVersion;  // host
    uint16_t hostReserved;      // host
    HSAtom extensionName;       // out: atom of the plug-in's name
    HSProc exportHFTsCallback;  // out
    HSProc importReplaceAndRegisterCallback;  // out
    HSProc initCallback;        // out
    HSProc unloadCallback;      // out
};

typedef HSBool (*PISetupSDKProc)(uint32_t handshakeVersion, PISetupRecord* setup);
typedef HSBool (*PIHandshakeProc)(uint32_t handshakeVersion, PIHandshakeRecord* record);
typedef HSBool (*PILifeCycleProc)(void);
// main(host version, accepted version out, setup procedure out, module handle)
typedef int (*PIMainProc)(uint32_t hostVersion, uint32_t* acceptedVersion,
                          PISetupSDKProc* setupProc, void* moduleHandle);

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(offsetof(PISetupRecord, handshakeVersion) == 0);
static_assert(offsetof(PISetupRecord, extensionID) == 4);
static_assert(offsetof(PISetupRecord, coreHFT) == 8);
static_assert(offsetof(PISetupRecord, handshakeCallback) == 12);
static_assert(sizeof(PISetupRecord) == 16);
static_assert(offsetof(PIHandshakeRecord, extensionName) == 6);
static_assert(offsetof(PIHandshakeRecord, exportHFTsCallback) == 8);
static_assert(offsetof(PIHandshakeRecord, importReplaceAndRegisterCallback) == 12);
static_assert(offsetof(PIHandshakeRecord, initCallback) == 16);
static_assert(offsetof(PIHandshakeRecord, unloadCallback) == 20);
static_assert(sizeof(PIHandshakeRecord) == 24);
#endif

// ---------------------------------------------------------------------------
// Procedure streams: the host reads through readProc and calls destroyProc
// when it closes the stream.

typedef int32_t (*HSStreamReadProc)(char* buffer, int32_t count, void* state);
typedef void (*HSStreamDestroyProc)(void* state);

struct HSProcStreamHandler {
    uint32_t size;  // of this record
    HSProc readProc;
    HSProc destroyProc;
    HSProc reserved[3];
};

// One image of an icon bundle; the viewer keeps the stream.
struct HVIconLayer {
    HSStream stream;
    uint16_t kind;  // 0 normal, 1 disabled, 2 highlighted
    uint16_t reserved;
};

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
static_assert(sizeof(HSProcStreamHandler) == 24);
static_assert(offsetof(HVIconLayer, kind) == 4);
static_assert(sizeof(HVIconLayer) == 8);
#endif

// ---------------------------------------------------------------------------
// Suite broker of the dialog host. A suite is a table like an HFT
// (selectors from 1) acquired by name and version.

typedef struct HSSuiteBrokerRec* HSSuiteBroker;

// Viewer notification sent when the application is about to terminate.
constexpr int32_t kHVNotifyAppWillTerminate = 116;
typedef void (*HVNotificationProc)(void* clientData);

// ---------------------------------------------------------------------------
// Host error codes (the plug-in's own codes are its business).

constexpr HSErrorCode kHSErrNotImplemented = 0x48530001;  // operation not written
constexpr HSErrorCode kHSErrBadParameter = 0x48530002;
constexpr HSErrorCode kHSErrNoMemory = 0x48530003;
constexpr HSErrorCode kHSErrInjected = 0x48530004;  // failure injected by a test

}  // extern "C"

// ---------------------------------------------------------------------------
// Tables. Each list is X(selector, return type, name, parameter list).
// Table names are the names the host registers them under.

#define HFT_CORE_OPS(X)                                                   \
    X(1, HSAtom, AtomFromString, (const char* str))                      \
    X(2, const char*, AtomGetString, (HSAtom atom))                      \
    X(3, HSProc, CreateCallback, (uint32_t extensionID, HSProc proc))    \
    X(4, HFT, GetTableByName, (HSAtom name, HFTVersion version))         \
    X(5, void, PushExceptionFrame, (void* frame, HSRestoreProc restore)) \
    X(6, void, PopExceptionFrame, ())                                    \
    X(7, void, RaiseError, (HSErrorCode code))                           \
    X(8, HSErrorCode, GetExceptionCode, ())

#define HFT_SUPPORT_OPS(X)                                                          \
    X(1, void*, MemAlloc, (uint32_t size))                                         \
    X(2, void, MemFree, (void* block))                                             \
    X(3, void*, MemRealloc, (void* block, uint32_t size))                          \
    X(4, HFTVersion, GetTableVersion, (HFT table))                                 \
    X(5, char*, GetErrorString, (HSErrorCode code, char* buffer, uint32_t size))   \
    X(6, HSFileSys, GetDefaultFileSys, ())                                         \
    X(7, char*, PathToPlatformString, (HSFileSys fs, HSPathName path, void* rsvd)) \
    X(8, void, ReleasePath, (HSFileSys fs, HSPathName path))                       \
    X(9, char*, FileGetURL, (HSFile file))                                         \
    X(10, HSPathName, CreatePathName, (HSFileSys fs, HSAtom pathKind,               \
                                       const void* pathSpec, HSPathName relativeTo)) \
    X(11, int32_t, CreateFolder, (HSFileSys fs, HSPathName path, HSBool recursive)) \
    X(12, HSPathName, CopyPath, (HSFileSys fs, HSPathName path))                    \
    X(13, HSStream, OpenProcStream, (const HSProcStreamHandler* handler, void* state)) \
    X(14, HSStream, OpenMemReadStream, (const void* data, uint32_t size))             \
    X(15, uint32_t, StreamRead, (void* buffer, uint32_t size, uint32_t count,         \
                                 HSStream stream))                                    \
    X(16, void, StreamClose, (HSStream stream))

#define HFT_SUPPORT_EXTRA_OPS(X)                                                          \
    X(1, HSCabinet, NewCabinet, ())                                                      \
    X(2, HSCabinet, DuplicateCabinet, (HSCabinet cab))                                   \
    X(3, void, DestroyCabinet, (HSCabinet cab))                                          \
    X(4, HSBool, CabinetHasKey, (HSCabinet cab, const char* key))                        \
    X(5, void, CabinetRemoveKey, (HSCabinet cab, const char* key))                       \
    X(6, HSBool, CabinetGetBool, (HSCabinet cab, const char* key, HSBool dflt))          \
    X(7, void, CabinetPutBool, (HSCabinet cab, const char* key, HSBool value))           \
    X(8, HSText, CabinetGetText, (HSCabinet cab, const char* key))                       \
    X(9, HSPathName, CabinetGetPath, (HSCabinet cab, const char* key, HSFileSys* fs))    \
    X(10, void, CabinetPutText, (HSCabinet cab, const char* key, HSText text))           \
    X(11, void, CabinetPutPath, (HSCabinet cab, const char* key, HSFileSys fs,           \
                                 HSPathName path))                                       \
    X(12, HSText, TextCreateEmpty, ())                                                   \
    X(13, HSText, TextCreateFromEncoded, (const char* bytes, int32_t encoding))          \
    X(14, void, TextDestroy, (HSText text))                                              \
    X(15, void, TextAppend, (HSText text, HSText tail))                                  \
    X(16, HSBool, TextIsEmpty, (HSText text))                                            \
    X(17, char*, TextCopyEncoded, (HSText text, int32_t encoding))                       \
    X(18, char*, TextCopyUnicode, (HSText text, int32_t format))                         \
    X(19, void, TextMakeEmpty, (HSText text))                                            \
    X(20, const char*, TextGetEncoded, (HSText text, int32_t encoding))                  \
    X(21, void, TextSetEncoded, (HSText text, const char* bytes, int32_t length,         \
                                 int32_t encoding))                                      \
    X(22, void, TextApplyUIFilter, (HSText text, int16_t filter))                        \
    X(23, HSText, TextDuplicate, (HSText text))                                          \
    X(24, HSText, TextCreateFromPDText, (const char* bytes, int32_t length))             \
    X(25, char*, TextCopyPDText, (HSText text, int32_t* length))                         \
    X(26, HSText, TextCreateFromScriptText, (const char* bytes, int32_t length,          \
                                             int32_t script))                            \
    X(27, char*, TextCopyScriptText, (HSText text, int32_t script))                      \
    X(28, const char*, TextGetScriptText, (HSText text, int32_t script))                 \
    X(29, HSText, TextCreateFromSizedEncoded, (const char* bytes, int32_t length,        \
                                               int32_t encoding))                        \
    X(30, HSText, TextCreateFromUnicode, (const char* bytes, int32_t length,             \
                                          int32_t format))                               \
    X(31, const char*, TextGetUnicode, (HSText text, int32_t format))                    \
    X(32, HSText, TextCreateFromInt32, (int32_t value))                                  \
    X(33, HSText, TextCreateFromUns32, (uint32_t value))                                 \
    X(34, int32_t, TextCompare, (HSText a, HSText b))                                    \
    X(35, int32_t, TextCompareCaseSensitive, (HSText a, HSText b))                       \
    X(36, int32_t, TextFind, (HSText text, HSText what))                                 \
    X(37, void, TextReplace, (HSText text, HSText what, HSText with))                    \
    X(38, int32_t, TextGetBestEncoding, (HSText text, int32_t preferred))                \
    X(39, HSAtom, TextGetAtom, (HSText text, int32_t encoding))

#define HFT_VIEWER_OPS(X)                                                               \
    X(1, HVDoc, GetActiveDoc, ())                                                      \
    X(2, PDDoc, DocGetPDDoc, (HVDoc doc))                                              \
    X(3, HSBool, DocIsClosed, (HVDoc doc))                                             \
    X(4, HSBool, DocIsFromWeb, (HVDoc doc))                                            \
    X(5, void, AlertNote, (const char* message))                                       \
    X(6, HSBool, AlertConfirm, (const char* message))                                  \
    X(7, int32_t, Alert, (int32_t iconKind, const char* message, const char* button1,  \
                          const char* button2, const char* button3, HSBool* rsvd))     \
    X(8, int32_t, ShowAlert, (void* alertRecord))                                      \
    X(9, char*, GetPrefString, (const char* section, const char* key))                 \
    X(10, int32_t, GetPrefInt, (const char* section, const char* key, int32_t dflt))   \
    X(11, int32_t, GetLanguageEncoding, ())                                            \
    X(12, void, RegisterNotification, (int32_t type, uint32_t extensionID,             \
                                       HVNotificationProc proc, void* clientData))     \
    X(13, void, BeginSuiteAcquisition, ())                                             \
    X(14, void, EndSuiteAcquisition, ())                                               \
    X(15, int32_t, GetSpecialFolder, (int32_t category, int32_t kind, HSBool create,     \
                                      HSFileSys* fs, HSPathName* path))                  \
    X(16, HVPluginRef, GetPluginRef, (uint32_t extensionID))                             \
    X(17, void*, GetPluginResourceModule, (HVPluginRef plugin))                          \
    X(18, void, SetPluginResourceModule, (HVPluginRef plugin, void* module))             \
    X(19, HVIconBundle6, CreateIconBundle6, (HSBool singleFile, const HVIconLayer* layers, \
                                             int32_t count))                             \
    X(20, HSBool, GetZString, (HSAccessRef access, const char* name, HSText text))

#define HFT_DOC_MODEL_OPS(X)                                                         \
    X(1, uint32_t, PDDocGetFlags, (PDDoc doc))                                      \
    X(2, HSFile, PDDocGetFile, (PDDoc doc))                                         \
    X(3, int32_t, PDDocPermRequest, (PDDoc doc, int32_t obj, int32_t op, void* rs)) \
    X(4, void, PDDocSaveWithParams, (PDDoc doc, void* saveRequest))                 \
    X(5, int32_t, GetHostEncoding, ())

#define HFT_VIEWER_UI_OPS(X)                                                           \
    X(1, HSBool, DocumentBlockedTest, (HVDoc doc))                                    \
    X(2, void, ShowPreferences, (HSAtom panelName))                                   \
    X(3, void, SetPrefString, (const char* section, const char* key, const char* v))  \
    X(4, HSBool, RegisterPrefsPanel, (void* panelRecord))

#define HFT_TOOL_OPS(X) X(1, HFT, ToolGetTable, (HSAtom name, HFTVersion version))

#define HFT_DIALOG_HOST_OPS(X)                                                          \
    X(1, HSSuiteBroker, GetSuiteBroker, ())                                            \
    X(2, int32_t, AcquireSuite, (HSSuiteBroker broker, const char* name,               \
                                 int32_t version, HFT* suite))                         \
    X(3, int32_t, ReleaseSuite, (HSSuiteBroker broker, const char* name, int32_t version))

// Suites, acquired through the suite broker.
#define HFT_TAMSEL_ACCESS_OPS(X) X(1, HSAccessRef, GetPluginAccess, (HVPluginRef plugin))

// Tables that the plug-in binds but whose operations it does not call yet.
#define HFT_NO_OPS(X)

// Every table: X(short name, registered name, operation list).
#define HFT_ALL_TABLES(T)                                  \
    T(Core, "CoreTable", HFT_CORE_OPS)                     \
    T(Support, "SupportTable", HFT_SUPPORT_OPS)            \
    T(Object, "ObjectTable", HFT_NO_OPS)                   \
    T(DocModel, "DocModelTable", HFT_DOC_MODEL_OPS)        \
    T(EditWrite, "EditWriteTable", HFT_NO_OPS)             \
    T(EditRead, "EditReadTable", HFT_NO_OPS)               \
    T(SysFont, "SysFontTable", HFT_NO_OPS)                 \
    T(PageContent, "PageContentTable", HFT_NO_OPS)         \
    T(Viewer, "ViewerTable", HFT_VIEWER_OPS)               \
    T(StructWrite, "StructWriteTable", HFT_NO_OPS)         \
    T(StructRead, "StructReadTable", HFT_NO_OPS)           \
    T(Unix, "UnixTable", HFT_NO_OPS)                       \
    T(SupportExtra, "SupportExtraTable", HFT_SUPPORT_EXTRA_OPS) \
    T(DialogHost, "DialogHostTable", HFT_DIALOG_HOST_OPS)  \
    T(Tool, "ToolTable", HFT_TOOL_OPS)                     \
    T(ViewerUI, "ViewerUITable", HFT_VIEWER_UI_OPS)        \
    T(Script, "ScriptTable", HFT_NO_OPS)

// Signatures and selectors: HFTSig::Core::RaiseError is the function type,
// HFTSel::Core::RaiseError the selector.
#define HFT_DECLARE_SIG_(sel, ret, name, params) using name = ret params;
#define HFT_DECLARE_SEL_(sel, ret, name, params) constexpr int name = sel;
#define HFT_DECLARE_NS_(shortName, regName, ops)       \
    namespace HFTSig::shortName { ops(HFT_DECLARE_SIG_) } \
    namespace HFTSel::shortName { ops(HFT_DECLARE_SEL_) }
HFT_ALL_TABLES(HFT_DECLARE_NS_)
HFT_DECLARE_NS_(TamselAccess, "Tamsel Access Suite", HFT_TAMSEL_ACCESS_OPS)
#undef HFT_DECLARE_NS_
#undef HFT_DECLARE_SEL_
#undef HFT_DECLARE_SIG_

#endif
