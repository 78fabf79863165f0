// SPDX-License-Identifier: MIT
/* The mail table that Postwick offers other plug-ins, for their authors:
 * its name and version, its entries by number with their signatures, and
 * the keys of the mail request record. C and C++ alike.
 *
 * Look the table up with the core table's GetTableByName (the atom of
 * PW_TABLE_NAME, a version up to PW_TABLE_VERSION) and call entry n as
 * ((PW<Name>Proc)table[n])(...). Entries 1, 3, 4 and 5 report a failure by
 * raising a host exception: call them inside an exception frame. */
#ifndef POSTWICK_PLUGIN_POSTWICK_TABLE_H
#define POSTWICK_PLUGIN_POSTWICK_TABLE_H

/* The host's types; installed side by side with this header. */
#include "hft.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PW_TABLE_NAME "Postwick"
/* The highest version served; a request for a higher one gets null. */
#define PW_TABLE_VERSION 0x10000u
#define PW_TABLE_ENTRY_COUNT 12

/* A will-email or did-email procedure: a will-email one that answers
 * false cancels a send of the Email command. */
typedef HSBool (*PWEmailNotificationProc)(void* clientData);

/* The entries: X(number, return type, name, parameter list). Entry 6 is
 * empty. Strings are zero-terminated and may be null; records may be
 * null. */
#define PW_TABLE_ENTRIES(X)                                                                        \
    X(1, void, PWMailMsg,                                                                          \
      (HVDoc view, HSBool userInterface, const char* to, const char* cc, const char* bcc,          \
       const char* subject, const char* message, HSPathName attachment))                           \
    X(2, void, PWMailGetAddrs, (HVDoc view, const char* prompt, char** to, char** cc, char** bcc)) \
    X(3, void, PWSendDocumentAsLink, (HVDoc view, HSCabinet record))                               \
    X(4, void, PWSendDocumentAsAttachment, (HVDoc view, HSCabinet record))                         \
    X(5, void, PWSend, (HSCabinet record))                                                         \
    X(7, HSPathName, PWSaveTempCopyOfFile, (HVDoc view, HSBool includeChanges))                    \
    X(8, void, PWRegisterWillEmailNotification, (PWEmailNotificationProc proc, void* clientData))  \
    X(9, void, PWUnregisterWillEmailNotification, (PWEmailNotificationProc proc))                  \
    X(10, void, PWRegisterDidEmailNotification, (PWEmailNotificationProc proc, void* clientData))  \
    X(11, void, PWUnregisterDidEmailNotification, (PWEmailNotificationProc proc))                  \
    X(12, HSBool, PWAddressBookAvailable, (void))

/* PWMailMsgProc and so on: the type of each entry; kPWMailMsgEntry and so
 * on: its number. */
#define PW_DECLARE_ENTRY_(number, ret, name, params) typedef ret(*name##Proc) params;
PW_TABLE_ENTRIES(PW_DECLARE_ENTRY_)
#undef PW_DECLARE_ENTRY_
#define PW_DECLARE_NUMBER_(number, ret, name, params) k##name##Entry = number,
enum PWTableEntry { PW_TABLE_ENTRIES(PW_DECLARE_NUMBER_) kPWTableEntryEnd };
#undef PW_DECLARE_NUMBER_

/* The keys of a mail request record: K(name, key, kind). A text is a host
 * text, a path a host path with its file system, a boolean a host
 * boolean. */
#define PW_RECORD_KEYS(K)                                                      \
    K(To, "to", text)                                                          \
    K(Cc, "cc", text)                                                          \
    K(Bcc, "bcc", text)                                                        \
    K(Subject, "subject", text)                                                \
    K(Message, "message", text) /* the body */                                 \
    K(Attachment, "attachment", path)                                          \
    K(Attachment1, "attachment1", any) /* a second file: "%1, etc." subject */ \
    K(Temporary, "temporary", boolean) /* the plug-in's own copy */            \
    K(Link, "link", boolean)                                                   \
    K(Ask, "ask", boolean)                                                     \
    K(DiscardChanges, "discardchanges", boolean)                               \
    K(Silent, "silent", boolean)                                               \
    K(FromForm, "fromForm", boolean)                                           \
    K(Error, "error", text)      /* why a send failed */                       \
    K(Report, "report", boolean) /* show the error before raising */

#define PW_DECLARE_KEY_(name, key, kind) static const char* const kPWKey##name = key;
PW_RECORD_KEYS(PW_DECLARE_KEY_)
#undef PW_DECLARE_KEY_

/* What a failed send raises. */
#define PW_ERR_SEND_FAILED 0x40000001 /* the record's "error" says why */
#define PW_ERR_REPORTED 0x30000001    /* the error was shown: "report" was set */

#ifdef __cplusplus
}
#endif

#endif
