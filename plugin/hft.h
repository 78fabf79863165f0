// SPDX-License-Identifier: MIT
// The contract between the plug-in and the viewer host: table names,
// selectors, operation prototypes and the records both sides exchange.
// The plug-in and the stand-in host both include this header and nothing
// else describes the interface.
//
// A host function table (HFT) is an array of procedures indexed by
// selector; slot 0 is never used. Tables are append-only: a new operation
// takes the next selector, a retired one keeps its slot.
//
// C11 and C++ alike: a plug-in written in C includes it as it is.
#ifndef POSTWICK_PLUGIN_HFT_H
#define POSTWICK_PLUGIN_HFT_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#else
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#endif

// Written once for both languages: a constant is typed in C++ and an
// integer constant expression in C (HS_CONSTANT(type, name, value)); a
// record's layout is checked at compile time (HS_LAYOUT(condition)).
#ifdef __cplusplus
#define HS_EXTERN_C_BEGIN extern "C" {
#define HS_EXTERN_C_END }
#define HS_INLINE inline
#define HS_CONSTANT(type, name, value) constexpr type name = value
#define HS_LAYOUT(condition) static_assert(condition)
#else
#define HS_EXTERN_C_BEGIN
#define HS_EXTERN_C_END
#define HS_INLINE static inline
#define HS_CONSTANT(type, name, value) enum { name = value }
#define HS_LAYOUT(condition) _Static_assert(condition, #condition)
#endif

HS_EXTERN_C_BEGIN

// ---------------------------------------------------------------------------
// Basic types

typedef uint16_t HSBool;  // host boolean: only the low 16 bits count
typedef uint16_t HSAtom;  // interned string
typedef int32_t HSErrorCode;
typedef uint32_t HFTVersion;
typedef void (*HSProc)(void);  // any procedure, cast at the call
typedef const HSProc* HFT;

// The version the host reports for a table it serves without a version
// (in C a macro: an enumeration constant cannot hold it).
#ifdef __cplusplus
constexpr HFTVersion kHFTNoVersion = 0xFFFFFFFFu;
#else
#define kHFTNoVersion ((HFTVersion)0xFFFFFFFFu)
#endif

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

// A table server: the host's record of a table that a plug-in offers to
// the others under a name. When a plug-in looks the name up, the host
// asks the server's provider for the version wanted; a provider that
// answers null does not serve that version.
typedef struct HSTableServerRec* HSTableServer;
typedef HFT (*HSTableProviderProc)(HSTableServer server, HFTVersion version, void* clientData);

// Text encodings of the host's text operations.
HS_CONSTANT(int32_t, kHSEncodingHost, 0);  // the host's byte encoding: the locale's charset
HS_CONSTANT(int32_t, kHSEncodingUTF8, 1);
// Formats of TextCopyUnicode.
HS_CONSTANT(int32_t, kHSUnicodeUTF16BE, 0);
HS_CONSTANT(int32_t, kHSUnicodeUTF16, 1);  // machine byte order
HS_CONSTANT(int32_t, kHSUnicodeUTF8, 2);
// UI text filter values: 0 leaves texts as they are; this bit removes the
// mnemonic marks ("&&" stays as one "&").
HS_CONSTANT(int16_t, kHSUIFilterNoMnemonics, 0x0001);

HS_INLINE bool HSBoolTrue(uint32_t v) { return (v & 0xFFFFu) != 0; }

// ---------------------------------------------------------------------------
// Exception frames. The frame itself lives in the caller's stack; the host
// keeps a stack of (frame, restore procedure) and on a raise calls the
// restore procedure of the innermost one, which never returns.

typedef void (*HSRestoreProc)(void* frame);

// ---------------------------------------------------------------------------
// Entry, setup and handshake records (32-bit words as the host lays them
// out; pointers are pointer-sized on 64-bit builds).

HS_CONSTANT(uint32_t, kPIHandshakeVersion, 0x20000);

typedef struct PISetupRecord {
    uint32_t handshakeVersion;  // in: must equal the handshake argument
    uint32_t extensionID;       // in: the host's handle for this plug-in
    HFT coreHFT;                // in: the core table
    HSProc handshakeCallback;   // out: callback made from PIHandshake
} PISetupRecord;

typedef struct PIHandshakeRecord {
    uint32_t handshakeVersion;                // host
    uint16_t hostReserved;                    // host
    HSAtom extensionName;                     // out: atom of the plug-in's name
    HSProc exportHFTsCallback;                // out
    HSProc importReplaceAndRegisterCallback;  // out
    HSProc initCallback;                      // out
    HSProc unloadCallback;                    // out
} PIHandshakeRecord;

typedef HSBool (*PISetupSDKProc)(uint32_t handshakeVersion, PISetupRecord* setup);
typedef HSBool (*PIHandshakeProc)(uint32_t handshakeVersion, PIHandshakeRecord* record);
typedef HSBool (*PILifeCycleProc)(void);
// main(host version, accepted version out, setup procedure out, module handle)
typedef int (*PIMainProc)(uint32_t hostVersion, uint32_t* acceptedVersion,
                          PISetupSDKProc* setupProc, void* moduleHandle);

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
HS_LAYOUT(offsetof(PISetupRecord, handshakeVersion) == 0);
HS_LAYOUT(offsetof(PISetupRecord, extensionID) == 4);
HS_LAYOUT(offsetof(PISetupRecord, coreHFT) == 8);
HS_LAYOUT(offsetof(PISetupRecord, handshakeCallback) == 12);
HS_LAYOUT(sizeof(PISetupRecord) == 16);
HS_LAYOUT(offsetof(PIHandshakeRecord, extensionName) == 6);
HS_LAYOUT(offsetof(PIHandshakeRecord, exportHFTsCallback) == 8);
HS_LAYOUT(offsetof(PIHandshakeRecord, importReplaceAndRegisterCallback) == 12);
HS_LAYOUT(offsetof(PIHandshakeRecord, initCallback) == 16);
HS_LAYOUT(offsetof(PIHandshakeRecord, unloadCallback) == 20);
HS_LAYOUT(sizeof(PIHandshakeRecord) == 24);
#endif

// ---------------------------------------------------------------------------
// Procedure streams: the host reads through readProc and calls destroyProc
// when it closes the stream.

typedef int32_t (*HSStreamReadProc)(char* buffer, int32_t count, void* state);
typedef void (*HSStreamDestroyProc)(void* state);

typedef struct HSProcStreamHandler {
    uint32_t size;  // of this record
    HSProc readProc;
    HSProc destroyProc;
    HSProc reserved[3];
} HSProcStreamHandler;

// One image of an icon bundle; the viewer keeps the stream.
typedef struct HVIconLayer {
    HSStream stream;
    uint16_t kind;  // 0 normal, 1 disabled, 2 highlighted
    uint16_t reserved;
} HVIconLayer;

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
HS_LAYOUT(sizeof(HSProcStreamHandler) == 24);
HS_LAYOUT(offsetof(HVIconLayer, kind) == 4);
HS_LAYOUT(sizeof(HVIconLayer) == 8);
#endif

// ---------------------------------------------------------------------------
// The dialog toolkit's handles, procedures and records.

typedef struct KIVDialogRec* KIVDialog;
typedef struct KIVItemRec* KIVItem;
typedef struct KIVDrawerRec* KIVDrawer;
typedef struct KIVTrackerRec* KIVTracker;
typedef struct KIVNotifierRec* KIVNotifier;
typedef struct KIVFontRec* KIVFont;
typedef struct KIVPortRec* KIVPort;
typedef struct UITItemRec* UITItem;
typedef struct UITVisualObjectRec* UITVisualObject;
typedef struct UITPictureStaticRec* UITPictureStatic;
typedef struct UITEventRec* UITEvent;
typedef struct HVCursorRec* HVCursor;
typedef void* HSPlatformWindow;

typedef struct HSRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
} HSRect;

typedef int32_t (*KIVDialogInitProc)(KIVDialog dialog);
typedef void (*KIVDialogDrawProc)(KIVDialog dialog, KIVDrawer drawer);
typedef HSBool (*KIVDialogTrackProc)(KIVDialog dialog, KIVTracker tracker);
typedef void (*KIVDialogNotifyProc)(KIVDialog dialog, KIVNotifier notifier);
typedef void (*KIVDialogDestroyProc)(KIVDialog dialog);
typedef int32_t (*KIVItemInitProc)(KIVItem item);
typedef void (*KIVItemDrawProc)(KIVItem item, KIVDrawer drawer);
typedef HSBool (*KIVItemTrackProc)(KIVItem item, KIVTracker tracker);
typedef void (*KIVItemNotifyProc)(KIVItem item, KIVNotifier notifier);
typedef void (*KIVItemDestroyProc)(KIVItem item);
typedef int32_t (*UITEventHandler)(UITEvent event);
typedef HSBool (*HVCancelProc)(void* clientData);

// Toolkit notifier types, by name.
#define KIV_USER_CHANGED_NOTIFIER "KIV User Changed Notifier"
#define KIV_WINDOW_MOVED_BY_DRAG "KIV Window Moved By Drag"
#define KIV_BOUNDS_CHANGED_NOTIFIER "KIV Bounds Changed Notifier"
#define KIV_ITEM_GROUP_TYPE "KIV Item Group Type"

// UIT events a handler can be installed for.
HS_CONSTANT(int32_t, kUITEventDelete, 40);
HS_CONSTANT(int32_t, kUITEventImage, 60);

// The UIT item constants record (version 1, 8 bytes): the second word is
// the coordinate kind of every bounds query of a visual object.
typedef struct UITItemConstants {
    int32_t version;
    int32_t coordinateKind;
} UITItemConstants;
// The UIT visual-object constants record (version 1, 4 bytes).
typedef struct UITVisualObjectConstants {
    int32_t version;
} UITVisualObjectConstants;

// ---------------------------------------------------------------------------
// Suite broker of the dialog host. A suite is a table like an HFT
// (selectors from 1) acquired by name and version.

typedef struct HSSuiteBrokerRec* HSSuiteBroker;

// Viewer notification sent when the application is about to terminate.
HS_CONSTANT(int32_t, kHVNotifyAppWillTerminate, 116);
typedef void (*HVNotificationProc)(void* clientData);

// ---------------------------------------------------------------------------
// A page of the viewer's Preferences dialog, as a plug-in registers it
// (RegisterPrefsPanel): the viewer lists it by GetUIName, builds it into
// its page container with Load, shows and hides it, asks Validate and then
// SaveData when the user confirms, and calls Dispose when it closes.
typedef const char* (*HVPrefsGetUINameProc)(void* clientData);
typedef void (*HVPrefsLoadProc)(UITItem parent, HSRect* bounds, void* clientData);
typedef void (*HVPrefsProc)(void* clientData);
typedef HSBool (*HVPrefsValidateProc)(void* clientData);
typedef void (*HVPrefsNotifyProc)(void* clientData, KIVNotifier notifier);

typedef struct HVPrefsPanelRecord {
    uint32_t size;  // 44 on 32-bit builds: sizeof the record
    HSAtom name;    // unique panel name
    uint16_t zero;
    void* clientData;
    HSProc getUIName;    // HVPrefsGetUINameProc
    HSProc load;         // HVPrefsLoadProc
    HSProc dispose;      // HVPrefsProc
    HSProc show;         // HVPrefsProc
    HSProc hide;         // HVPrefsProc
    HSProc validate;     // HVPrefsValidateProc
    HSProc saveData;     // HVPrefsProc
    HSProc notifyEvent;  // HVPrefsNotifyProc
} HVPrefsPanelRecord;

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
HS_LAYOUT(offsetof(HVPrefsPanelRecord, name) == 4);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, clientData) == 8);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, getUIName) == 12);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, load) == 16);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, dispose) == 20);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, show) == 24);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, hide) == 28);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, validate) == 32);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, saveData) == 36);
HS_LAYOUT(offsetof(HVPrefsPanelRecord, notifyEvent) == 40);
HS_LAYOUT(sizeof(HVPrefsPanelRecord) == 44);
#endif

// ---------------------------------------------------------------------------
// An alert of the viewer that asks a question (ShowAlert): the viewer
// shows the message with the buttons of the set and answers the number of
// the button pressed, 1 for the first.
HS_CONSTANT(int32_t, kHVAlertIconNone, 0);
HS_CONSTANT(int32_t, kHVAlertIconStop, 1);
HS_CONSTANT(int32_t, kHVAlertIconNote, 2);
HS_CONSTANT(int32_t, kHVAlertIconCaution, 3);
HS_CONSTANT(int32_t, kHVAlertIconQuestion, 4);

HS_CONSTANT(int32_t, kHVAlertButtonsOK, 0);           // OK
HS_CONSTANT(int32_t, kHVAlertButtonsOKCancel, 1);     // OK, Cancel
HS_CONSTANT(int32_t, kHVAlertButtonsYesNoCancel, 2);  // Yes, No, Cancel
HS_CONSTANT(int32_t, kHVAlertButtonsYesNo, 3);        // Yes, No

typedef struct HVAlertRecord {
    uint32_t size;     // 68 on 32-bit builds: sizeof the record
    int32_t iconKind;  // kHVAlertIcon...
    HSText message;    // the question; the caller keeps it
    HSText title;      // null: the viewer's name
    uint32_t reserved1;
    uint16_t firstIsDefault;  // 1: Return presses the first button
    uint16_t reserved2;
    int32_t buttonSet;       // kHVAlertButtons...
    HSText buttonLabels[3];  // null: the set's own labels
    uint32_t reserved3[7];
} HVAlertRecord;

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
HS_LAYOUT(offsetof(HVAlertRecord, iconKind) == 4);
HS_LAYOUT(offsetof(HVAlertRecord, message) == 8);
HS_LAYOUT(offsetof(HVAlertRecord, firstIsDefault) == 20);
HS_LAYOUT(offsetof(HVAlertRecord, buttonSet) == 24);
HS_LAYOUT(offsetof(HVAlertRecord, buttonLabels) == 28);
HS_LAYOUT(sizeof(HVAlertRecord) == 68);
#endif

// ---------------------------------------------------------------------------
// Documents. A view (HVDoc) shows a document model (PDDoc) whose file
// (HSFile) lies on one of the host's file systems.

// Bits of PDDocGetFlags: either says that the document has changes that
// are not saved.
HS_CONSTANT(uint32_t, kPDDocIsModified, 0x01);
HS_CONSTANT(uint32_t, kPDDocNeedsFullSave, 0x10);

// PDDocPermRequest: may the user's changes to the document be saved?
// Answered 0 when they may.
HS_CONSTANT(int32_t, kPDPermObjDocument, 1);
HS_CONSTANT(int32_t, kPDPermOpSaveChanges, 19);
HS_CONSTANT(int32_t, kPDPermGranted, 0);
HS_CONSTANT(int32_t, kPDPermDenied, -1);

// The viewer's monitor of a save in progress.
typedef struct HVProgressMonitorRec* HVProgressMonitor;

// A request to save a document to another file (PDDocSaveWithParams);
// every field not listed is zero.
typedef struct PDDocSaveParams {
    uint32_t size;              // 32 on 32-bit builds: sizeof the record
    HSPathName newPath;         // where the copy goes
    HSFileSys fileSys;          // the file system of newPath
    HVProgressMonitor monitor;  // from GetSaveProgressMonitor
    uint32_t reserved1[3];
    uint16_t includeChanges;  // 1: with the user's changes; 0: the file as it was
    uint16_t reserved2;
} PDDocSaveParams;

#if defined(__SIZEOF_POINTER__) && __SIZEOF_POINTER__ == 4
HS_LAYOUT(offsetof(PDDocSaveParams, newPath) == 4);
HS_LAYOUT(offsetof(PDDocSaveParams, fileSys) == 8);
HS_LAYOUT(offsetof(PDDocSaveParams, monitor) == 12);
HS_LAYOUT(offsetof(PDDocSaveParams, reserved1) == 16);
HS_LAYOUT(offsetof(PDDocSaveParams, includeChanges) == 28);
HS_LAYOUT(offsetof(PDDocSaveParams, reserved2) == 30);
HS_LAYOUT(sizeof(PDDocSaveParams) == 32);
#endif

// ---------------------------------------------------------------------------
// The objects of a document's file (strings, names, streams, dictionaries),
// as values the host hands out: one stays valid while its document is
// open. The null object is all zero; a dictionary answers it for a key it
// does not hold.
typedef struct CosObj {
    uint32_t id;     // the host's; 0 for the null object
    uint32_t check;  // the host's
} CosObj;

typedef int32_t CosType;
enum {
    kCosNull = 0,
    kCosInteger = 1,
    kCosReal = 2,
    kCosBoolean = 3,
    kCosName = 4,
    kCosString = 5,
    kCosDict = 6,
    kCosArray = 7,
    kCosStream = 8
};

// ---------------------------------------------------------------------------
// The viewer's menus, toolbar and idle procedures. A menu item or a menu
// the plug-in creates, acquires or copies is a reference it releases; a
// menu bar, toolbar or button found by name is the viewer's own.

typedef struct HVMenubarRec* HVMenubar;
typedef struct HVMenuRec* HVMenu;
typedef struct HVMenuItemRec* HVMenuItem;
typedef struct HVToolbarRec* HVToolbar;
typedef struct HVToolButtonRec* HVToolButton;

typedef void (*HVExecuteProc)(void* clientData);
typedef HSBool (*HVComputeEnabledProc)(void* clientData);
// A new text that the viewer takes and destroys; an empty one leaves the
// button's tooltip text.
typedef HSText (*HVComputeTooltipProc)(void* clientData, HSBool enabled);
typedef void (*HVIdleProc)(void* clientData);

// A menu position past the last item appends.
HS_CONSTANT(int32_t, kHVMenuAppend, 9999);
// Where a toolbar button shows: in the viewer's own window, and in a
// viewer embedded in another program.
HS_CONSTANT(uint32_t, kHVToolButtonExternal, 0x1);
HS_CONSTANT(uint32_t, kHVToolButtonInternal, 0x2);

// ---------------------------------------------------------------------------
// Host error codes (the plug-in's own codes are its business).

HS_CONSTANT(HSErrorCode, kHSErrNotImplemented, 0x48530001);  // operation not written
HS_CONSTANT(HSErrorCode, kHSErrBadParameter, 0x48530002);
HS_CONSTANT(HSErrorCode, kHSErrNoMemory, 0x48530003);
HS_CONSTANT(HSErrorCode, kHSErrInjected, 0x48530004);  // failure injected by a test

HS_EXTERN_C_END

// ---------------------------------------------------------------------------
// Tables. Each list is X(selector, return type, name, parameter list).
// Table names are the names the host registers them under.

#define HFT_CORE_OPS(X)                                                  \
    X(1, HSAtom, AtomFromString, (const char* str))                      \
    X(2, const char*, AtomGetString, (HSAtom atom))                      \
    X(3, HSProc, CreateCallback, (uint32_t extensionID, HSProc proc))    \
    X(4, HFT, GetTableByName, (HSAtom name, HFTVersion version))         \
    X(5, void, PushExceptionFrame, (void* frame, HSRestoreProc restore)) \
    X(6, void, PopExceptionFrame, (void))                                \
    X(7, void, RaiseError, (HSErrorCode code))                           \
    X(8, HSErrorCode, GetExceptionCode, (void))

#define HFT_SUPPORT_OPS(X)                                                                      \
    X(1, void*, MemAlloc, (uint32_t size))                                                      \
    X(2, void, MemFree, (void* block))                                                          \
    X(3, void*, MemRealloc, (void* block, uint32_t size))                                       \
    X(4, HFTVersion, GetTableVersion, (HFT table))                                              \
    X(5, char*, GetErrorString, (HSErrorCode code, char* buffer, uint32_t size))                \
    X(6, HSFileSys, GetDefaultFileSys, (void))                                                  \
    X(7, char*, PathToPlatformString, (HSFileSys fs, HSPathName path, void* rsvd))              \
    X(8, void, ReleasePath, (HSFileSys fs, HSPathName path))                                    \
    X(9, char*, FileGetURL, (HSFile file))                                                      \
    X(10, HSPathName, CreatePathName,                                                           \
      (HSFileSys fs, HSAtom pathKind, const void* pathSpec, HSPathName relativeTo))             \
    X(11, int32_t, CreateFolder, (HSFileSys fs, HSPathName path, HSBool recursive))             \
    X(12, HSPathName, CopyPath, (HSFileSys fs, HSPathName path))                                \
    X(13, HSStream, OpenProcStream, (const HSProcStreamHandler* handler, void* state))          \
    X(14, HSStream, OpenMemReadStream, (const void* data, uint32_t size))                       \
    X(15, uint32_t, StreamRead, (void* buffer, uint32_t size, uint32_t count, HSStream stream)) \
    X(16, void, StreamClose, (HSStream stream))                                                 \
    X(17, int32_t, FileSysRemove, (HSFileSys fs, HSPathName path))                              \
    X(18, HSText, PathGetDisplayName, (HSFileSys fs, HSPathName path))                          \
    X(19, HSFileSys, FileGetFileSys, (HSFile file))                                             \
    X(20, HSPathName, FileGetPath, (HSFile file))                                               \
    X(21, HSTableServer, CreateTableServer,                                                     \
      (HSAtom name, HSProc provider, void* rsvd1, void* rsvd2))                                 \
    X(22, HFT, NewTable, (HSTableServer server, uint32_t entries))                              \
    X(23, void, ReplaceTableEntry, (HFT table, int32_t entry, HSProc proc))

// Cabinet value types, as CabinetGetType reports them; -1 for a key the
// cabinet does not hold.
#ifdef __cplusplus
enum HSCabinetValueType : int32_t {
#else
enum HSCabinetValueType {
#endif
    kHSCabBool = 0,
    kHSCabInt = 1,
    kHSCabAtom = 2,
    kHSCabDouble = 3,
    kHSCabString = 4,
    kHSCabText = 5,
    kHSCabBinary = 6,
    kHSCabPath = 7,
    kHSCabCabinet = 8,
    kHSCabNull = 9,
    kHSCabPointer = 10,
    kHSCabMissing = -1
};
// Called when a cabinet drops a pointer entry that was put with it.
typedef void (*HSCabinetPointerDestroyProc)(void* pointer);

#define HFT_SUPPORT_EXTRA_OPS(X)                                                                 \
    X(1, HSCabinet, NewCabinet, (void))                                                          \
    X(2, HSCabinet, DuplicateCabinet, (HSCabinet cab))                                           \
    X(3, void, DestroyCabinet, (HSCabinet cab))                                                  \
    X(4, HSBool, CabinetHasKey, (HSCabinet cab, const char* key))                                \
    X(5, void, CabinetRemoveKey, (HSCabinet cab, const char* key))                               \
    X(6, HSBool, CabinetGetBool, (HSCabinet cab, const char* key, HSBool dflt))                  \
    X(7, void, CabinetPutBool, (HSCabinet cab, const char* key, HSBool value))                   \
    X(8, HSText, CabinetGetText, (HSCabinet cab, const char* key))                               \
    X(9, HSPathName, CabinetGetPath, (HSCabinet cab, const char* key, HSFileSys* fs))            \
    X(10, void, CabinetPutText, (HSCabinet cab, const char* key, HSText text))                   \
    X(11, void, CabinetPutPath, (HSCabinet cab, const char* key, HSFileSys fs, HSPathName path)) \
    X(12, HSText, TextCreateEmpty, (void))                                                       \
    X(13, HSText, TextCreateFromEncoded, (const char* bytes, int32_t encoding))                  \
    X(14, void, TextDestroy, (HSText text))                                                      \
    X(15, void, TextAppend, (HSText text, HSText tail))                                          \
    X(16, HSBool, TextIsEmpty, (HSText text))                                                    \
    X(17, char*, TextCopyEncoded, (HSText text, int32_t encoding))                               \
    X(18, char*, TextCopyUnicode, (HSText text, int32_t format))                                 \
    X(19, void, TextMakeEmpty, (HSText text))                                                    \
    X(20, const char*, TextGetEncoded, (HSText text, int32_t encoding))                          \
    X(21, void, TextSetEncoded,                                                                  \
      (HSText text, const char* bytes, int32_t length, int32_t encoding))                        \
    X(22, void, TextApplyUIFilter, (HSText text, int16_t filter))                                \
    X(23, HSText, TextDuplicate, (HSText text))                                                  \
    X(24, HSText, TextCreateFromPDText, (const char* bytes, int32_t length))                     \
    X(25, char*, TextCopyPDText, (HSText text, int32_t * length))                                \
    X(26, HSText, TextCreateFromScriptText, (const char* bytes, int32_t length, int32_t script)) \
    X(27, char*, TextCopyScriptText, (HSText text, int32_t script))                              \
    X(28, const char*, TextGetScriptText, (HSText text, int32_t script))                         \
    X(29, HSText, TextCreateFromSizedEncoded,                                                    \
      (const char* bytes, int32_t length, int32_t encoding))                                     \
    X(30, HSText, TextCreateFromUnicode, (const char* bytes, int32_t length, int32_t format))    \
    X(31, const char*, TextGetUnicode, (HSText text, int32_t format))                            \
    X(32, HSText, TextCreateFromInt32, (int32_t value))                                          \
    X(33, HSText, TextCreateFromUns32, (uint32_t value))                                         \
    X(34, int32_t, TextCompare, (HSText a, HSText b))                                            \
    X(35, int32_t, TextCompareCaseSensitive, (HSText a, HSText b))                               \
    X(36, int32_t, TextFind, (HSText text, HSText what))                                         \
    X(37, void, TextReplace, (HSText text, HSText what, HSText with))                            \
    X(38, int32_t, TextGetBestEncoding, (HSText text, int32_t preferred))                        \
    X(39, HSAtom, TextGetAtom, (HSText text, int32_t encoding))                                  \
    X(40, void, TextPrepareForItem, (HSText text))                                               \
    X(41, int32_t, CabinetGetInt, (HSCabinet cab, const char* key, int32_t dflt))                \
    X(42, void, CabinetPutInt, (HSCabinet cab, const char* key, int32_t value))                  \
    X(43, int32_t, CabinetGetType, (HSCabinet cab, const char* key))                             \
    X(44, HSAtom, CabinetGetAtom, (HSCabinet cab, const char* key, HSAtom dflt))                 \
    X(45, void, CabinetPutAtom, (HSCabinet cab, const char* key, HSAtom value))                  \
    X(46, double, CabinetGetDouble, (HSCabinet cab, const char* key, double dflt))               \
    X(47, void, CabinetPutDouble, (HSCabinet cab, const char* key, double value))                \
    X(48, const char*, CabinetGetString, (HSCabinet cab, const char* key))                       \
    X(49, void, CabinetPutString, (HSCabinet cab, const char* key, char* block))                 \
    X(50, HSCabinet, CabinetGetCab, (HSCabinet cab, const char* key))                            \
    X(51, void, CabinetPutCab, (HSCabinet cab, const char* key, HSCabinet value))                \
    X(52, const void*, CabinetGetBinary, (HSCabinet cab, const char* key, int32_t* size))        \
    X(53, void, CabinetPutBinary, (HSCabinet cab, const char* key, void* block, int32_t size))   \
    X(54, void*, CabinetGetPointerRaw, (HSCabinet cab, const char* key, const char* type))       \
    X(55, void, CabinetPutPointerRaw,                                                            \
      (HSCabinet cab, const char* key, const char* type, void* pointer,                          \
       HSCabinetPointerDestroyProc destroy))                                                     \
    X(56, void, CabinetPutNull, (HSCabinet cab, const char* key))                                \
    X(57, int32_t, CabinetCompare, (HSCabinet a, HSCabinet b))

#define HFT_VIEWER_OPS(X)                                                                        \
    X(1, HVDoc, GetActiveDoc, (void))                                                            \
    X(2, PDDoc, DocGetPDDoc, (HVDoc doc))                                                        \
    X(3, HSBool, DocIsClosed, (HVDoc doc))                                                       \
    X(4, HSBool, DocIsFromWeb, (HVDoc doc))                                                      \
    X(5, void, AlertNote, (const char* message))                                                 \
    X(6, HSBool, AlertConfirm, (const char* message))                                            \
    X(7, int32_t, Alert,                                                                         \
      (int32_t iconKind, const char* message, const char* button1, const char* button2,          \
       const char* button3, HSBool* rsvd))                                                       \
    X(8, int32_t, ShowAlert, (HVAlertRecord * alert))                                            \
    X(9, char*, GetPrefString, (const char* section, const char* key))                           \
    X(10, int32_t, GetPrefInt, (const char* section, const char* key, int32_t dflt))             \
    X(11, int32_t, GetLanguageEncoding, (void))                                                  \
    X(12, void, RegisterNotification,                                                            \
      (int32_t type, uint32_t extensionID, HVNotificationProc proc, void* clientData))           \
    X(13, void, BeginSuiteAcquisition, (void))                                                   \
    X(14, void, EndSuiteAcquisition, (void))                                                     \
    X(15, int32_t, GetSpecialFolder,                                                             \
      (int32_t category, int32_t kind, HSBool create, HSFileSys * fs, HSPathName * path))        \
    X(16, HVPluginRef, GetPluginRef, (uint32_t extensionID))                                     \
    X(17, void*, GetPluginResourceModule, (HVPluginRef plugin))                                  \
    X(18, void, SetPluginResourceModule, (HVPluginRef plugin, void* module))                     \
    X(19, HVIconBundle6, CreateIconBundle6,                                                      \
      (HSBool singleFile, const HVIconLayer* layers, int32_t count))                             \
    X(20, HSBool, GetZString, (HSAccessRef access, const char* name, HSText text))               \
    X(21, HVCursor, GetCursorByID, (int32_t id))                                                 \
    X(22, void, SetCursor, (HVCursor cursor))                                                    \
    X(23, HSPlatformWindow, GetMainWidget, (void))                                               \
    X(24, void, ShowContextHelp, (HVDoc doc, const char* helpID))                                \
    X(25, HVWindow, WrapPlatformWindow,                                                          \
      (int32_t layer, uint32_t flags, int32_t rsvd, uint32_t extensionID,                        \
       HSPlatformWindow window))                                                                 \
    X(26, void, LinkWindowToDocument, (HVWindow window, HVDoc doc))                              \
    X(27, void, UnlinkWindowFromDocument, (HVWindow window, HVDoc doc))                          \
    X(28, void, PlaceWindowAtDefault, (HVWindow window))                                         \
    X(29, void, FinishWindowPlacement, (HVWindow window))                                        \
    X(30, void, ShowViewerWindow, (HVWindow window))                                             \
    X(31, void, HideViewerWindow, (HVWindow window))                                             \
    X(32, void, DestroyViewerWindow, (HVWindow window))                                          \
    X(33, HVCancelProc, GetCancelProc, (void** clientData))                                      \
    X(34, void, DrawIconBundle,                                                                  \
      (HVIconBundle6 bundle, KIVPort port, const HSRect* r, int32_t flags))                      \
    X(35, HVWindow, DocGetWindow, (HVDoc doc))                                                   \
    X(36, void, WindowGetTitle, (HVWindow window, HSText title))                                 \
    X(37, HVProgressMonitor, GetSaveProgressMonitor, (void** clientData))                        \
    X(38, HVMenubar, GetMenubar, (void))                                                         \
    X(39, HVMenu, MenubarAcquireMenuByName, (HVMenubar menubar, const char* name))               \
    X(40, HVMenuItem, MenubarAcquireMenuItemByName, (HVMenubar menubar, const char* name))       \
    X(41, int32_t, MenuGetMenuItemIndex, (HVMenu menu, HVMenuItem item))                         \
    X(42, void, ReleaseMenuItem, (HVMenuItem item))                                              \
    X(43, void, ReleaseMenu, (HVMenu menu))                                                      \
    X(44, HVMenuItem, CreateMenuItem,                                                            \
      (const char* title, const char* name, HVMenu submenu, HSBool longMenusOnly, char shortcut, \
       int16_t modifiers, HVIconBundle6 icon, uint32_t extensionID))                             \
    X(45, void, MenuAddMenuItem, (HVMenu menu, HVMenuItem item, int32_t position))               \
    X(46, void, MenuItemSetExecuteProc, (HVMenuItem item, HVExecuteProc proc, void* clientData)) \
    X(47, void, MenuItemSetComputeEnabledProc,                                                   \
      (HVMenuItem item, HVComputeEnabledProc proc, void* clientData))                            \
    X(48, HVMenuItem, CopyMenuItem, (HVMenuItem item))                                           \
    X(49, HVToolbar, GetMainToolbar, (void))                                                     \
    X(50, HVToolButton, ToolbarGetButtonByName, (HVToolbar toolbar, HSAtom name))                \
    X(51, HVMenu, ToolButtonGetMenu, (HVToolButton button))                                      \
    X(52, HVToolButton, CreateToolButton,                                                        \
      (HSAtom name, HVIconBundle6 icon, HSBool longOnly, HSBool separator))                      \
    X(53, void, ToolButtonSetExecuteProc,                                                        \
      (HVToolButton button, HVExecuteProc proc, void* clientData))                               \
    X(54, void, ToolButtonSetComputeEnabledProc,                                                 \
      (HVToolButton button, HVComputeEnabledProc proc, void* clientData))                        \
    X(55, void, ToolButtonSetComputeTooltipProc,                                                 \
      (HVToolButton button, HVComputeTooltipProc proc, void* clientData))                        \
    X(56, void, ToolButtonSetTooltipText, (HVToolButton button, const char* text))               \
    X(57, void, ToolButtonSetLabelText, (HVToolButton button, HSText label, int32_t priority))   \
    X(58, void, ToolButtonSetFlags, (HVToolButton button, uint32_t flags))                       \
    X(59, void, ToolbarAddButton,                                                                \
      (HVToolbar toolbar, HVToolButton button, HSBool before, HVToolButton other))               \
    X(60, void, RegisterIdleProc, (HVIdleProc proc, void* clientData, uint32_t period))

#define HFT_DOC_MODEL_OPS(X)                                                        \
    X(1, uint32_t, PDDocGetFlags, (PDDoc doc))                                      \
    X(2, HSFile, PDDocGetFile, (PDDoc doc))                                         \
    X(3, int32_t, PDDocPermRequest, (PDDoc doc, int32_t obj, int32_t op, void* rs)) \
    X(4, void, PDDocSaveWithParams, (PDDoc doc, PDDocSaveParams * params))          \
    X(5, int32_t, GetHostEncoding, (void))

// CosDocGetRoot answers the catalog of the document's file; CosDictGet
// reads a dictionary's, or a stream's dictionary's, key. CosStringValue
// answers the string's bytes (zeros may be among them), which stay the
// host's while the document is open; CosStreamOpen a stream of the
// stream's decoded contents, which the caller closes (StreamClose).
#define HFT_OBJECT_OPS(X)                                             \
    X(1, CosType, CosObjGetType, (CosObj obj))                        \
    X(2, CosObj, CosDocGetRoot, (PDDoc doc))                          \
    X(3, CosObj, CosDictGet, (CosObj dict, HSAtom key))               \
    X(4, const char*, CosStringValue, (CosObj obj, int32_t * length)) \
    X(5, HSAtom, CosNameValue, (CosObj obj))                          \
    X(6, HSStream, CosStreamOpen, (CosObj stream))

#define HFT_VIEWER_UI_OPS(X)                                                         \
    X(1, HSBool, DocumentBlockedTest, (HVDoc doc))                                   \
    X(2, void, ShowPreferences, (HSAtom panelName))                                  \
    X(3, void, SetPrefString, (const char* section, const char* key, const char* v)) \
    X(4, HSBool, RegisterPrefsPanel, (HVPrefsPanelRecord * panel))                   \
    X(5, void, UnregisterPrefsPanel, (HVPrefsPanelRecord * panel))

#define HFT_TOOL_OPS(X) X(1, HFT, ToolGetTable, (HSAtom name, HFTVersion version))

#define HFT_DIALOG_HOST_OPS(X)                                                             \
    X(1, HSSuiteBroker, GetSuiteBroker, (void))                                            \
    X(2, int32_t, AcquireSuite,                                                            \
      (HSSuiteBroker broker, const char* name, int32_t version, HFT* suite))               \
    X(3, int32_t, ReleaseSuite, (HSSuiteBroker broker, const char* name, int32_t version)) \
    X(4, void, ProcessWindowEvents, (HSPlatformWindow window))

// Suites, acquired through the suite broker.
#define HFT_TAMSEL_ACCESS_OPS(X) X(1, HSAccessRef, GetPluginAccess, (HVPluginRef plugin))

#define HFT_KIV_HOST_OPS(X) X(1, void, PreValidate, (void))

#define HFT_KIV_DIALOG_OPS(X)                                            \
    X(1, void*, GetUserData, (KIVDialog d))                              \
    X(2, void, SetUserData, (KIVDialog d, void* data))                   \
    X(3, void, SetDrawProc, (KIVDialog d, KIVDialogDrawProc proc))       \
    X(4, void, SetTrackProc, (KIVDialog d, KIVDialogTrackProc proc))     \
    X(5, void, SetNotifyProc, (KIVDialog d, KIVDialogNotifyProc proc))   \
    X(6, void, SetDestroyProc, (KIVDialog d, KIVDialogDestroyProc proc)) \
    X(7, void, DefaultDraw, (KIVDialog d, KIVDrawer drawer))             \
    X(8, HSBool, DefaultTrack, (KIVDialog d, KIVTracker tracker))        \
    X(9, void, DefaultNotify, (KIVDialog d, KIVNotifier notifier))       \
    X(10, int32_t, RunModal, (KIVDialog d))                              \
    X(11, void, Destroy, (KIVDialog d))                                  \
    X(12, HSPlatformWindow, GetWindowRef, (KIVDialog d))                 \
    X(13, int32_t, GetDialogStyle, (KIVDialog d))                        \
    X(14, void, Show, (KIVDialog d))                                     \
    X(15, void, Hide, (KIVDialog d))                                     \
    X(16, void, GetBoundsRect, (KIVDialog d, HSRect * bounds))           \
    X(17, void, SetBoundsRect, (KIVDialog d, const HSRect* bounds))      \
    X(18, void, Move, (KIVDialog d, int32_t left, int32_t top))          \
    X(19, void, GetLocalBoundsRect, (KIVDialog d, HSRect * bounds))      \
    X(20, KIVItem, GetItemByID, (KIVDialog d, int32_t id))               \
    X(21, KIVItem, GetNextItem, (KIVDialog d, KIVItem item))             \
    X(22, int32_t, GetUpdateFlag, (KIVDialog d))                         \
    X(23, void, SetUpdateFlag, (KIVDialog d, int32_t flag))

#define HFT_KIV_ITEM_OPS(X)                                                       \
    X(1, void*, GetUserData, (KIVItem i))                                         \
    X(2, void, SetUserData, (KIVItem i, void* data))                              \
    X(3, void, SetDrawProc, (KIVItem i, KIVItemDrawProc proc))                    \
    X(4, void, SetTrackProc, (KIVItem i, KIVItemTrackProc proc))                  \
    X(5, void, SetNotifyProc, (KIVItem i, KIVItemNotifyProc proc))                \
    X(6, void, SetDestroyProc, (KIVItem i, KIVItemDestroyProc proc))              \
    X(7, void, DefaultDraw, (KIVItem i, KIVDrawer drawer))                        \
    X(8, HSBool, DefaultTrack, (KIVItem i, KIVTracker tracker))                   \
    X(9, void, DefaultNotify, (KIVItem i, KIVNotifier notifier))                  \
    X(10, KIVItem, Create,                                                        \
      (KIVDialog d, const HSRect* bounds, const char* itemType, int32_t options,  \
       KIVItemInitProc init, void* data))                                         \
    X(11, void, Destroy, (KIVItem i))                                             \
    X(12, KIVDialog, GetDialog, (KIVItem i))                                      \
    X(13, int32_t, GetID, (KIVItem i))                                            \
    X(14, const char*, GetTypeName, (KIVItem i))                                  \
    X(15, void, GetBoundsRect, (KIVItem i, HSRect * bounds))                      \
    X(16, void, SetBoundsRect, (KIVItem i, const HSRect* bounds))                 \
    X(17, HSBool, IsVisible, (KIVItem i))                                         \
    X(18, void, SetVisible, (KIVItem i, HSBool visible))                          \
    X(19, KIVFont, GetFont, (KIVItem i))                                          \
    X(20, void, SetWideText, (KIVItem i, const uint16_t* units))                  \
    X(21, int32_t, GetWideText, (KIVItem i, uint16_t * buffer, int32_t capacity)) \
    X(22, int32_t, GetWideTextLength, (KIVItem i))                                \
    X(23, void, SetMaxTextLength, (KIVItem i, int32_t units))                     \
    X(24, HSBool, GetBooleanValue, (KIVItem i))                                   \
    X(25, void, SetBooleanValue, (KIVItem i, HSBool value))

#define HFT_KIV_DRAWER_OPS(X)                                   \
    X(1, KIVPort, GetPortForWindow, (HSPlatformWindow window))  \
    X(2, KIVDrawer, CreateDrawer, (KIVPort port))               \
    X(3, void, SetFont, (KIVDrawer drawer, KIVFont font))       \
    X(4, int32_t, GetWrappedWideTextHeight,                     \
      (KIVDrawer drawer, const uint16_t* units, int16_t width)) \
    X(5, void, ReleaseDrawer, (KIVDrawer drawer))               \
    X(6, void, ReleasePort, (KIVPort port))

#define HFT_KIV_NOTIFIER_OPS(X) X(1, HSBool, IsOfType, (KIVNotifier n, const char* typeName))

#define HFT_KIV_TRACKER_OPS(X)                   \
    X(1, int32_t, GetActionCode, (KIVTracker t)) \
    X(2, int32_t, GetVirtualKey, (KIVTracker t))

#define HFT_KIV_UIT_CONVERSION_OPS(X)                                                  \
    X(1, UITItem, UITItemFromKIVItem, (KIVItem item))                                  \
    X(2, KIVItem, KIVItemFromUITItem, (UITItem item))                                  \
    X(3, KIVDialog, CreateDialogFromLayout,                                            \
      (HVPluginRef plugin, const char* name, int32_t resID, int32_t options,           \
       KIVDialogInitProc init, void* userData, int32_t rsvd1, int32_t rsvd2))          \
    X(4, int32_t, RunModalFromLayout,                                                  \
      (HVPluginRef plugin, const char* name, int32_t resID, int32_t options,           \
       KIVDialogInitProc init, void* userData, int32_t rsvd, HSPlatformWindow parent)) \
    X(5, KIVItem, KIVItemByIDUnder, (UITItem under, int32_t id))

#define HFT_UIT_ITEM_OPS(X)                                                     \
    X(1, int32_t, GetConstants, (int32_t version, uint32_t size, void* record)) \
    X(2, UITItem, GetParent, (UITItem item))                                    \
    X(3, int32_t, GetChildCount, (UITItem item))                                \
    X(4, UITItem, GetChild, (UITItem item, int32_t index))                      \
    X(5, void, SetParent, (UITItem item, UITItem parent))

#define HFT_UIT_VISUAL_OBJECT_OPS(X)                                                    \
    X(1, int32_t, GetConstants, (int32_t version, uint32_t size, void* record))         \
    X(2, UITVisualObject, FromItem, (UITItem item))                                     \
    X(3, void, GetBounds, (UITVisualObject v, int32_t coordinateKind, HSRect * bounds)) \
    X(4, void, SetBounds, (UITVisualObject v, int32_t coordinateKind, const HSRect* b)) \
    X(5, HSBool, IsVisible, (UITVisualObject v))                                        \
    X(6, void, SetVisible, (UITVisualObject v, HSBool visible))

#define HFT_UIT_PICTURE_STATIC_OPS(X)                                                   \
    X(1, UITPictureStatic, FromItem, (UITItem item))                                    \
    X(2, void, SetPicture,                                                              \
      (UITPictureStatic p, int32_t kind, int32_t depth, int32_t width, int32_t height)) \
    X(3, void, SetImage, (UITPictureStatic p, HVIconBundle6 image))                     \
    X(4, void, SetEnabled, (UITPictureStatic p, HSBool enabled))

#define HFT_UIT_EVENT_OPS(X)                                                                      \
    X(1, int32_t, AddHandler, (void* target, int32_t event, UITEventHandler handler, void* data)) \
    X(2, void, RemoveHandler, (void* target, int32_t handlerID))                                  \
    X(3, void*, GetHandlerData, (UITEvent event))                                                 \
    X(4, int32_t, GetDrawingPort, (UITEvent event, KIVPort * port))

// The dialog toolkit's suites, as the plug-in acquires them at once:
// T(short name, suite name, operation list, version). The short name is
// also the namespace of the typed calls (KIVDialogSuite::GetItemByID).
#define HFT_KIV_SUITES(T)                                                               \
    T(KIVBasicSuite, "KIV Basic Suite", HFT_NO_OPS, 8)                                  \
    T(KIVHostSuite, "KIV Host Suite", HFT_KIV_HOST_OPS, 6)                              \
    T(KIVDialogSuite, "KIV Dialog Suite", HFT_KIV_DIALOG_OPS, 9)                        \
    T(KIVItemSuite, "KIV Item Suite", HFT_KIV_ITEM_OPS, 9)                              \
    T(KIVListSuite, "KIV List Suite", HFT_NO_OPS, 4)                                    \
    T(KIVEntrySuite, "KIV Entry Suite", HFT_NO_OPS, 6)                                  \
    T(KIVImageSuite, "KIV Image Suite", HFT_NO_OPS, 2)                                  \
    T(KIVDrawerSuite, "KIV Drawer Suite", HFT_KIV_DRAWER_OPS, 5)                        \
    T(KIVNotifierSuite, "KIV Notifier Suite", HFT_KIV_NOTIFIER_OPS, 2)                  \
    T(KIVTrackerSuite, "KIV Tracker Suite", HFT_KIV_TRACKER_OPS, 1)                     \
    T(KIVHierarchyListSuite, "KIV Hierarchy List Suite", HFT_NO_OPS, 5)                 \
    T(KIVListEntrySuite, "KIV List Entry Suite", HFT_NO_OPS, 4)                         \
    T(UITCheckBoxSuite, "UIT CheckBox Suite", HFT_NO_OPS, 3)                            \
    T(UITEnvironSuite, "UIT Environ Suite", HFT_NO_OPS, 1)                              \
    T(UITEventSuite, "UIT Event Suite", HFT_UIT_EVENT_OPS, 2)                           \
    T(UITGroupBoxSuite, "UIT GroupBox Suite", HFT_NO_OPS, 2)                            \
    T(UITHierarchyListBoxSuite, "UIT HierarchyListBox Suite", HFT_NO_OPS, 3)            \
    T(UITIDSuite, "UIT ID Suite", HFT_NO_OPS, 1)                                        \
    T(UITImageSuite, "UIT Image Suite", HFT_NO_OPS, 2)                                  \
    T(UITItemSuite, "UIT Item Suite", HFT_UIT_ITEM_OPS, 3)                              \
    T(UITMultiColumnListViewSuite, "UIT Multi Column List View Suite", HFT_NO_OPS, 3)   \
    T(UITPaneSuite, "UIT Pane Suite", HFT_NO_OPS, 2)                                    \
    T(UITPicturePushButtonSuite, "UIT PicturePushButton Suite", HFT_NO_OPS, 3)          \
    T(UITPictureStaticSuite, "UIT PictureStatic Suite", HFT_UIT_PICTURE_STATIC_OPS, 2)  \
    T(UITPopupListSuite, "UIT PopupList Suite", HFT_NO_OPS, 2)                          \
    T(UITPushButtonSuite, "UIT PushButton Suite", HFT_NO_OPS, 2)                        \
    T(UITRadioButtonGroupSuite, "UIT RadioButtonGroup Suite", HFT_NO_OPS, 1)            \
    T(UITRadioButtonSuite, "UIT RadioButton Suite", HFT_NO_OPS, 2)                      \
    T(UITScrollingViewSuite, "UIT ScrollingView Suite", HFT_NO_OPS, 2)                  \
    T(UITSliderSuite, "UIT Slider Suite", HFT_NO_OPS, 2)                                \
    T(UITTabGroupSuite, "UIT TabGroup Suite", HFT_NO_OPS, 2)                            \
    T(UITTabSuite, "UIT Tab Suite", HFT_NO_OPS, 2)                                      \
    T(UITTextControlSuite, "UIT TextControl Suite", HFT_NO_OPS, 3)                      \
    T(UITTextEditPopupSuite, "UIT TextEditPopup Suite", HFT_NO_OPS, 2)                  \
    T(UITVersionSuite, "UIT Version Suite", HFT_NO_OPS, 2)                              \
    T(UITVisualObjectSuite, "UIT VisualObject Suite", HFT_UIT_VISUAL_OBJECT_OPS, 1)     \
    T(UITWindowSuite, "UIT Window Suite", HFT_NO_OPS, 3)                                \
    T(KIVUITConversionSuite, "KIV UIT Conversion Suite", HFT_KIV_UIT_CONVERSION_OPS, 2) \
    T(KIVIconSuite, "KIV Icon Suite", HFT_NO_OPS, 2)

// ---------------------------------------------------------------------------
// The script engine: contexts, values and objects are host handles.
typedef struct _s_ESContextRec* ESContext;
typedef struct _s_ESObjectRec* ESObject;
typedef struct _s_ESValRec* ESVal;
typedef struct _s_ESScriptRec* ESScript;
typedef struct _s_ESExecRec* ESExec;
// The operations' rows name the records themselves; C needs their names.
typedef struct _s_ESContextRec _s_ESContextRec;
typedef struct _s_ESObjectRec _s_ESObjectRec;
typedef struct _s_ESValRec _s_ESValRec;
typedef struct _s_ESScriptRec _s_ESScriptRec;
typedef struct _s_ESExecRec _s_ESExecRec;
typedef int32_t ESValType;
HS_CONSTANT(ESValType, kESValNull, 1);
HS_CONSTANT(ESValType, kESValObject, 2);  // functions and arrays too
HS_CONSTANT(ESValType, kESValString, 3);
HS_CONSTANT(ESValType, kESValUndefined, 4);
HS_CONSTANT(ESValType, kESValBoolean, 5);
HS_CONSTANT(ESValType, kESValNumber, 6);
// Called when a script error arises in the context: the line (0 when not
// known), a reserved 0, the error's message; answers 1 when handled.
typedef HSBool (*ESErrorReporterProc)(_s_ESContextRec* ctx, long line, long reserved, char* message,
                                      void* clientData);

// Procedures a plug-in sets on a script object, handed over as HSProc.
// The object and the values they get are lent for the call: what it keeps
// of them it acquires or copies. A raise inside one goes on in script as
// an Error whose private datum "HSRaiseERRORCODE" is the code.
// Precise procedures serve what the object does not have: a read of a
// property (true when it filled into), a write (true when it took the
// value, which the object then does not get), and a call of a method
// (true when it succeeded, its result in into; false makes the call a
// TypeError). A read of a missing property gives a method of the call
// procedure when one is set.
typedef HSBool (*ESObjectPreciseGetProc)(_s_ESObjectRec* obj, const char* name, _s_ESValRec* into);
typedef HSBool (*ESObjectPreciseSetProc)(_s_ESObjectRec* obj, const char* name, _s_ESValRec* value);
typedef HSBool (*ESObjectPreciseCallProc)(_s_ESObjectRec* obj, const char* name,
                                          _s_ESObjectRec* args, _s_ESValRec* into);
// Generic procedures see every read and write of a named property, before
// the object's own: true when it answered, false to let it go on.
typedef HSBool (*ESObjectGetProc)(_s_ESObjectRec* obj, _s_ESValRec* key, _s_ESValRec* into);
typedef HSBool (*ESObjectSetProc)(_s_ESObjectRec* obj, _s_ESValRec* key, _s_ESValRec* value);
// Called once when the object is collected; its private data can still be
// read. Not called when the viewer exits.
typedef void (*ESObjectDestructProc)(_s_ESObjectRec* obj);
// Called for each enumerable own property of an object, with its name
// (lent for the call); false stops the enumeration.
typedef HSBool (*ESObjectEnumProc)(_s_ESObjectRec* obj, _s_ESValRec* name, void* clientData);

// Script objects are counted: Acquire adds a reference, Destroy takes one
// away. A value holds its own copy; Get operations fill a value the
// caller made. Strings that the engine hands out are blocks of the
// context's allocator (ContextAlloc with size 0 frees one). Operations
// that run script answer false when it threw; the error then is the
// context's pending exception and its reporters have been called.
#define HFT_SCRIPT_OPS(X)                                                                          \
    X(1, _s_ESContextRec*, ESContextGetPrimary, (void))                                            \
    X(2, _s_ESObjectRec*, ESContextGetGlobalObject, (_s_ESContextRec * ctx))                       \
    X(3, void, ESContextInsertErrorReporter,                                                       \
      (_s_ESContextRec * ctx, ESErrorReporterProc proc, void* clientData))                         \
    X(4, void, ESContextEraseErrorReporter,                                                        \
      (_s_ESContextRec * ctx, ESErrorReporterProc proc, void* clientData))                         \
    X(5, void*, ESContextAlloc, (_s_ESContextRec * ctx, void* block, uint32_t size))               \
    X(6, HSBool, ESGetPendingException, (_s_ESContextRec * ctx, _s_ESValRec * into))               \
    X(7, _s_ESObjectRec*, ESNewException,                                                          \
      (_s_ESContextRec * ctx, const char* name, const char* message, const char* detail))          \
    X(8, _s_ESObjectRec*, ESDocObjFromPDDoc, (PDDoc doc))                                          \
    X(9, _s_ESValRec*, ESValCreate, (_s_ESContextRec * ctx))                                       \
    X(10, _s_ESValRec*, ESValCreateVal, (_s_ESValRec * from))                                      \
    X(11, _s_ESValRec*, ESValCreateBoolean, (_s_ESContextRec * ctx, HSBool b))                     \
    X(12, _s_ESValRec*, ESValCreateDouble, (_s_ESContextRec * ctx, double d))                      \
    X(13, _s_ESValRec*, ESValCreateString, (_s_ESContextRec * ctx, const char* utf8))              \
    X(14, _s_ESValRec*, ESValCreateText, (_s_ESContextRec * ctx, HSText text))                     \
    X(15, _s_ESValRec*, ESValCreateObject, (_s_ESObjectRec * obj))                                 \
    X(16, void, ESValDestroy, (_s_ESValRec * val))                                                 \
    X(17, ESValType, ESValGetType, (_s_ESValRec * val))                                            \
    X(18, HSBool, ESValGetBool, (_s_ESValRec * val))                                               \
    X(19, double, ESValGetDouble, (_s_ESValRec * val))                                             \
    X(20, char*, ESValGetString, (_s_ESValRec * val, HSBool convert))                              \
    X(21, uint16_t*, ESValGetUCString, (_s_ESValRec * val, HSBool convert))                        \
    X(22, HSText, ESValGetText, (_s_ESValRec * val))                                               \
    X(23, _s_ESObjectRec*, ESValGetObject, (_s_ESValRec * val))                                    \
    X(24, _s_ESContextRec*, ESValGetContext, (_s_ESValRec * val))                                  \
    X(25, void, ESValSetUndefined, (_s_ESValRec * val))                                            \
    X(26, void, ESValSetNull, (_s_ESValRec * val))                                                 \
    X(27, void, ESValSetBoolean, (_s_ESValRec * val, HSBool b))                                    \
    X(28, void, ESValSetDouble, (_s_ESValRec * val, double d))                                     \
    X(29, void, ESValSetString, (_s_ESValRec * val, const char* utf8))                             \
    X(30, void, ESValSetText, (_s_ESValRec * val, HSText text))                                    \
    X(31, void, ESValSetObject, (_s_ESValRec * val, _s_ESObjectRec * obj))                         \
    X(32, _s_ESObjectRec*, ESObjectCreate, (_s_ESContextRec * ctx, const char* className))         \
    X(33, _s_ESObjectRec*, ESObjectCreateWithProto,                                                \
      (_s_ESContextRec * ctx, _s_ESObjectRec * proto))                                             \
    X(34, _s_ESObjectRec*, ESObjectCreateArrayFromESVals,                                          \
      (_s_ESContextRec * ctx, _s_ESValRec * *vals, uint32_t count))                                \
    X(35, _s_ESObjectRec*, ESObjectAcquire, (_s_ESObjectRec * obj))                                \
    X(36, void, ESObjectDestroy, (_s_ESObjectRec * obj))                                           \
    X(37, HSBool, ESObjectGet, (_s_ESObjectRec * obj, _s_ESValRec * key, _s_ESValRec * into))      \
    X(38, HSBool, ESObjectSet, (_s_ESObjectRec * obj, _s_ESValRec * key, _s_ESValRec * value))     \
    X(39, _s_ESContextRec*, ESObjectGetContext, (_s_ESObjectRec * obj))                            \
    X(40, uint32_t, ESObjectGetLen, (_s_ESObjectRec * obj))                                        \
    X(41, HSBool, ESObjectIsArrayObject, (_s_ESObjectRec * obj))                                   \
    X(42, HSBool, ESObjectIsDead, (_s_ESObjectRec * obj))                                          \
    X(43, const char*, ESObjectGetClassName, (_s_ESObjectRec * obj))                               \
    X(44, void*, ESObjectGetPrivateData, (_s_ESObjectRec * obj, const char* key))                  \
    X(45, void, ESObjectSetPrivateData, (_s_ESObjectRec * obj, const char* key, void* data))       \
    X(46, HSBool, ESObjectDeleteProp, (_s_ESObjectRec * obj, _s_ESValRec * key))                   \
    X(47, HSBool, ESObjectGetPropertyReadOnly, (_s_ESObjectRec * obj, _s_ESValRec * key))          \
    X(48, void, ESObjectSetPropertyReadOnly, (_s_ESObjectRec * obj, _s_ESValRec * key, HSBool on)) \
    X(49, void, ESObjectSetPropertyPermanent,                                                      \
      (_s_ESObjectRec * obj, _s_ESValRec * key, HSBool on))                                        \
    X(50, void, ESObjectSetPropertyEnumerable,                                                     \
      (_s_ESObjectRec * obj, _s_ESValRec * key, HSBool on))                                        \
    X(51, void, ESObjectSetPreciseCallProc, (_s_ESObjectRec * obj, HSProc proc))                   \
    X(52, void, ESObjectSetPreciseGetProc, (_s_ESObjectRec * obj, HSProc proc))                    \
    X(53, void, ESObjectSetPreciseSetProc, (_s_ESObjectRec * obj, HSProc proc))                    \
    X(54, void, ESObjectSetGetProc, (_s_ESObjectRec * obj, HSProc proc))                           \
    X(55, void, ESObjectSetSetProc, (_s_ESObjectRec * obj, HSProc proc))                           \
    X(56, HSProc, ESObjectGetSetProc, (_s_ESObjectRec * obj))                                      \
    X(57, void, ESObjectSetDestructProc, (_s_ESObjectRec * obj, HSProc proc))                      \
    X(58, HSProc, ESObjectGetDestructProc, (_s_ESObjectRec * obj))                                 \
    X(59, _s_ESScriptRec*, ESScriptCreate,                                                         \
      (_s_ESContextRec * ctx, const char* source, const char* name))                               \
    X(60, _s_ESScriptRec*, ESScriptCreateFromPlatformUCSString,                                    \
      (_s_ESContextRec * ctx, const uint16_t* source, const char* name))                           \
    X(61, void, ESScriptDestroy, (_s_ESScriptRec * script))                                        \
    X(62, _s_ESExecRec*, ESExecCreate, (_s_ESContextRec * ctx))                                    \
    X(63, HSBool, ESExecScript,                                                                    \
      (_s_ESExecRec * exec, _s_ESScriptRec * script, _s_ESObjectRec * self, _s_ESValRec * into))   \
    X(64, void, ESExecDestroy, (_s_ESExecRec * exec))                                              \
    X(65, HSBool, ESObjectCall,                                                                    \
      (_s_ESObjectRec * obj, const char* name, _s_ESObjectRec* args, _s_ESValRec* into))           \
    X(66, HSBool, ScriptValIsFunction, (_s_ESValRec * val))                                        \
    X(67, void, ESEventBegin, (_s_ESContextRec * ctx))                                             \
    X(68, _s_ESObjectRec*, ESEventCreate, (_s_ESContextRec * ctx))                                 \
    X(69, void, ESEventPush, (_s_ESContextRec * ctx, _s_ESObjectRec * event))                      \
    X(70, void, ESEventPop, (_s_ESContextRec * ctx))                                               \
    X(71, void, ESEventEnd, (_s_ESContextRec * ctx))                                               \
    X(72, void, ESObjectEnum, (_s_ESObjectRec * obj, ESObjectEnumProc proc, void* clientData))

// Every suite: the string access suite, acquired on its own by the string
// fetches, and the toolkit's.
#define HFT_ALL_SUITES(T)                                            \
    T(TamselAccess, "Tamsel Access Suite", HFT_TAMSEL_ACCESS_OPS, 3) \
    HFT_KIV_SUITES(T)

// Tables that the plug-in binds but whose operations it does not call yet.
#define HFT_NO_OPS(X)

// Every table, in the order the plug-in binds them: T(short name,
// registered name, operation list, version asked for, where bound).
// Setup: by PISetupSDK, required; Import: by import-and-register, required;
// ImportThroughTool: the same, looked up through ToolTable; Optional: by
// import-and-register, and the plug-in goes on without it.
#define HFT_ALL_TABLES(T)                                                       \
    T(Support, "SupportTable", HFT_SUPPORT_OPS, 0x60000, Setup)                 \
    T(Core, "CoreTable", HFT_CORE_OPS, 0x50000, Setup)                          \
    T(Object, "ObjectTable", HFT_OBJECT_OPS, 0x60000, Setup)                    \
    T(DocModel, "DocModelTable", HFT_DOC_MODEL_OPS, 0x60000, Setup)             \
    T(EditWrite, "EditWriteTable", HFT_NO_OPS, 0x60000, Setup)                  \
    T(EditRead, "EditReadTable", HFT_NO_OPS, 0x60000, Setup)                    \
    T(SysFont, "SysFontTable", HFT_NO_OPS, 0x40000, Setup)                      \
    T(PageContent, "PageContentTable", HFT_NO_OPS, 0x60000, Setup)              \
    T(Viewer, "ViewerTable", HFT_VIEWER_OPS, 0x60000, Setup)                    \
    T(StructWrite, "StructWriteTable", HFT_NO_OPS, 0x60000, Setup)              \
    T(StructRead, "StructReadTable", HFT_NO_OPS, 0x60000, Setup)                \
    T(Unix, "UnixTable", HFT_NO_OPS, 0x80040001, Setup)                         \
    T(SupportExtra, "SupportExtraTable", HFT_SUPPORT_EXTRA_OPS, 0x60000, Setup) \
    T(DialogHost, "DialogHostTable", HFT_DIALOG_HOST_OPS, 0x50000, Setup)       \
    T(Tool, "ToolTable", HFT_TOOL_OPS, 0x80070005, Import)                      \
    T(ViewerUI, "ViewerUITable", HFT_VIEWER_UI_OPS, 0x60000, ImportThroughTool) \
    T(Script, "ScriptTable", HFT_SCRIPT_OPS, 256, Optional)

// Each table's registered name and the version to ask for:
// kHFTNameSupport is "SupportTable", kHFTVersionSupport 0x60000.
#ifdef __cplusplus
#define HFT_DECLARE_TABLE_(shortName, regName, ops, version, ...) \
    constexpr const char* kHFTName##shortName = regName;          \
    constexpr HFTVersion kHFTVersion##shortName = version;
#else
#define HFT_DECLARE_TABLE_(shortName, regName, ops, version, ...) \
    static const char* const kHFTName##shortName = regName;       \
    static const HFTVersion kHFTVersion##shortName = version;
#endif
HFT_ALL_TABLES(HFT_DECLARE_TABLE_)
#undef HFT_DECLARE_TABLE_

// The operations of the tables by name alone (no two tables share one):
// HFTSig_RaiseError is the function type, HFTSel_RaiseError the selector,
// and HFT_CALL(table, RaiseError) the operation in a bound table, cast to
// its type. The caller checks first that the slot is not empty.
#define HFT_DECLARE_C_OP_(sel, ret, name, params) \
    typedef ret HFTSig_##name params;             \
    enum { HFTSel_##name = sel };
#define HFT_DECLARE_C_OPS_(shortName, regName, ops, ...) ops(HFT_DECLARE_C_OP_)
HFT_ALL_TABLES(HFT_DECLARE_C_OPS_)
#undef HFT_DECLARE_C_OPS_
#undef HFT_DECLARE_C_OP_
#define HFT_CALL(table, name) ((HFTSig_##name*)(table)[HFTSel_##name])

#ifdef __cplusplus
// In C++ by table too, suites included: HFTSig::Core::RaiseError is the
// function type, HFTSel::Core::RaiseError the selector.
#define HFT_DECLARE_SIG_(sel, ret, name, params) using name = ret params;
#define HFT_DECLARE_SEL_(sel, ret, name, params) constexpr int name = sel;
#define HFT_DECLARE_NS_(shortName, regName, ops, ...) \
    namespace HFTSig::shortName {                     \
    ops(HFT_DECLARE_SIG_)                             \
    }                                                 \
    namespace HFTSel::shortName {                     \
    ops(HFT_DECLARE_SEL_)                             \
    }
HFT_ALL_TABLES(HFT_DECLARE_NS_)
HFT_ALL_SUITES(HFT_DECLARE_NS_)
#undef HFT_DECLARE_NS_
#undef HFT_DECLARE_SEL_
#undef HFT_DECLARE_SIG_
#endif

// ---------------------------------------------------------------------------
// The host process's list of the resource ids of the dialogs running now,
// shared by every module. A fixed array with a count, so that C code on
// either side reads and changes it without an allocator: ids[0] to
// ids[count - 1] are the running ids, oldest first; add one only while
// count < kHSDialogIdListCapacity; remove one by moving the later ones
// down. The host exports the object under this name.
HS_EXTERN_C_BEGIN
HS_CONSTANT(int32_t, kHSDialogIdListCapacity, 64);
typedef struct HSDialogIdList {
    int32_t count;
    int32_t ids[kHSDialogIdListCapacity];
} HSDialogIdList;
extern __attribute__((visibility("default"))) HSDialogIdList dialog_id_list;
HS_EXTERN_C_END

#endif
