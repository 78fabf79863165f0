// SPDX-License-Identifier: MIT
#include "mail/exported_table.h"

#include <string_view>

#include "delivery/dispatch.h"
#include "mail/mail_request.h"
#include "mail/postwick_command.h"
#include "mail/send_document.h"
#include "mail/temp_copy.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mimemory.h"

namespace {

// The public header promises other plug-ins the keys and codes that the
// plug-in itself reads and raises.
#define PW_SAME_KEY_(name, key, kind) static_assert(std::string_view(kMail##name) == key);
// Builds and hands out the mail table and carries out its sending entries. PostwickExportHFT
// registers the server; its provider makes the table on the first accepted request and returns the
// same one from then on. The entries that take a record work on a private cabinet, destroyed on
// success, while failSend handles a failure and raises it again. PWMailMsgImpl turns plain
// arguments into such a record and goes through PWSendImpl.
PW_RECORD_KEYS(PW_SAME_KEY_)
#undef PW_SAME_KEY_
static_assert(kPWErrSendFailed == PW_ERR_SEND_FAILED && kPWErrReported == PW_ERR_REPORTED);

constexpr uint16_t kStringSize = 512;

// Made on the first accepted request for the server registered last.
HFT gPostwickHFT = nullptr;

// The caller's cabinet is duplicated, so defaults and flags put in later do not show up in it. A
// null caller gets an empty cabinet.
HSCabinet newWorkRecord(HSCabinet caller) {
    return caller ? SupportExtra::DuplicateCabinet(caller) : SupportExtra::NewCabinet();
}

// The attachment's name, or "%1, etc." with it for more than one file.
void subjectFromAttachment(HSCabinet work) {
    HSFileSys fs = nullptr;
    HSPathName path = nullptr;
    HSText name = nullptr, subject = nullptr, mark = nullptr;
    HSQuietly([&] {
        path = SupportExtra::CabinetGetPath(work, kMailAttachment, &fs);
        if (!path) return;
        name = Support::PathGetDisplayName(fs, path);
        if (HSBoolTrue(SupportExtra::CabinetHasKey(work, kMailAttachment1))) {
            char buffer[kStringSize];
            const char* pattern = mdGetString(IDS_MULTIPLE_PDF_SUBJECT, buffer, sizeof buffer);
            subject = SupportExtra::TextCreateFromEncoded(pattern ? pattern : "%1",
                                                          Viewer::GetLanguageEncoding());
            mark = SupportExtra::TextCreateFromEncoded("%1", kHSEncodingUTF8);
            SupportExtra::TextReplace(subject, mark, name);
        } else {
            subject = name;
            name = nullptr;
        }
        HSText put = subject;
        subject = nullptr;
        PWPutOwnedText(work, kMailSubject, put);
    });
    for (HSText t : {name, subject, mark}) miDestroyTextQuietly(t);
    miReleasePathQuietly(fs, path);
}

// A subject already in the record wins, then one made from the attachment, and the "no subject"
// text is used only for a silent request. A request with none of these is left without a subject.
void defaultSubject(HSCabinet work) {
    if (HSBoolTrue(SupportExtra::CabinetHasKey(work, kMailSubject))) return;
    if (HSBoolTrue(SupportExtra::CabinetHasKey(work, kMailAttachment))) {
        subjectFromAttachment(work);
    } else if (HSBoolTrue(SupportExtra::CabinetGetBool(work, kMailSilent, 0))) {
        HSQuietly([&] {
            char buffer[kStringSize];
            PutCabText(work, kMailSubject, mdGetString(IDS_NOSUBJECT, buffer, sizeof buffer));
        });
    }
}

// The common end of the sending entries: the caller's record gets the
// work record's "error", the work record goes, and the failure is raised
// on (as 0x30000001 once the error was shown).
[[noreturn]] void failSend(HSCabinet work, HSCabinet caller, HSErrorCode code) {
    HSFrameResult reported = HSTry([&] { ReportErrorFancy(work, caller, code); });
    miDestroyCabinetQuietly(work);
    HSRaise(reported ? reported.code : code);
}

// Both document entries come here and differ only in asLink. The body runs in a callback frame,
// and its failure is raised again only after the frame has ended.
void sendDocumentAsLinkOrAttachment(HVDoc view, HSCabinet caller, bool asLink) {
    HSCabinet work = nullptr;
    HSFrameResult failed = HSCallbackFrame(
        [&] {
            LateInit();
            // No call of the host on a view that is not there.
            if (!view || HSBoolTrue(Viewer::DocIsClosed(view))) HSRaise(kHSErrBadParameter);
            work = newWorkRecord(caller);
            // Put after the duplication, so these two values replace whatever the caller's record
            // had under the same keys.
            SupportExtra::CabinetPutBool(work, kMailAsk, 0);
            SupportExtra::CabinetPutBool(work, kMailLink, asLink ? 1 : 0);
            // The send flow removes a "temporary" the caller left: only a
            // copy it saved itself is the plug-in's to delete.
            SendDocument(view, work);
            // SendDocument can return normally and still leave an "error" in the record. Raising
            // here sends that case through failSend, which copies the text to the caller.
            if (HSBoolTrue(SupportExtra::CabinetHasKey(work, kMailError)))
                HSRaise(kPWErrSendFailed);
            SupportExtra::DestroyCabinet(work);
            work = nullptr;
        },
        kPWErrThrown);
    if (failed) failSend(work, caller, failed.code);
}

// A template because the entries have different signatures, and PWCallback is given each procedure
// with its own type.
template <class Proc>
void fill(HFT table, int32_t entry, Proc proc) {
    Support::ReplaceTableEntry(table, entry, PWCallback(proc));
}

// A raise from any step goes up to the provider's frame, which then leaves gPostwickHFT null.
HFT CreatePostwickHFT(HSTableServer server) {
    HFT table = Support::NewTable(server, PW_TABLE_ENTRY_COUNT);
    fill(table, kPWMailMsgEntry, PWMailMsgImpl);
    fill(table, kPWSendEntry, PWSendImpl);
    fill(table, kPWSendDocumentAsLinkEntry, PWSendDocumentAsLinkImpl);
    fill(table, kPWSendDocumentAsAttachmentEntry, PWSendDocumentAsAttachmentImpl);
    fill(table, kPWSaveTempCopyOfFileEntry, PWSaveTempCopyOfFileImpl);
    fill(table, kPWMailGetAddrsEntry, PWMailGetAddrsImpl);
    fill(table, kPWRegisterWillEmailNotificationEntry, PWRegisterWillEmailNotificationImpl);
    fill(table, kPWUnregisterWillEmailNotificationEntry, PWUnregisterWillEmailNotificationImpl);
    fill(table, kPWRegisterDidEmailNotificationEntry, PWRegisterDidEmailNotificationImpl);
    fill(table, kPWUnregisterDidEmailNotificationEntry, PWUnregisterDidEmailNotificationImpl);
    fill(table, kPWAddressBookAvailableEntry, PWAddressBookAvailableImpl);
    return table;
}

}  // namespace

int32_t PostwickExportHFT() {
    // A new server starts without a table: one made for an earlier host
    // is not this one's.
    gPostwickHFT = nullptr;
    // Set only after CreateTableServer has answered, so a raise on the way gives 0, just as a null
    // server does.
    bool created = false;
    HSCallbackFrame(
        [&] {
            HSProc provider = PWCallback(providePostwickHFTServer);
            created = Support::CreateTableServer(Core::AtomFromString(PW_TABLE_NAME), provider,
                                                 nullptr, nullptr) != nullptr;
        },
        kPWErrThrown);
    return created ? 1 : 0;
}

extern "C" HFT providePostwickHFTServer(HSTableServer server, HFTVersion version, void*) {
    // A request for a newer version than this table offers gets null. An equal or older version
    // gets the one shared table.
    if (version > PW_TABLE_VERSION) return nullptr;
    if (!gPostwickHFT) {
        HFT made = nullptr;
        // A table that could not be filled is not handed out; the next
        // request tries again.
        if (!HSCallbackFrame([&] { made = CreatePostwickHFT(server); }, kPWErrThrown))
            gPostwickHFT = made;
    }
    return gPostwickHFT;
}

extern "C" void PWMailMsgImpl(HVDoc, HSBool userInterface, const char* to, const char* cc,
                              const char* bcc, const char* subject, const char* message,
                              HSPathName attachment) {
    HSCabinet record = nullptr;
    HSFrameResult failed = HSCallbackFrame(
        [&] {
            LateInit();
            record = SupportExtra::NewCabinet();
            if (!HSBoolTrue(userInterface)) SupportExtra::CabinetPutBool(record, kMailSilent, 1);
            PutCabText(record, kMailTo, to);
            PutCabText(record, kMailCc, cc);
            PutCabText(record, kMailBcc, bcc);
            PutCabText(record, kMailSubject, subject);
            PutCabText(record, kMailMessage, message);
            if (attachment) {
                // The caller keeps its own path.
                HSFileSys fs = Support::GetDefaultFileSys();
                HSPathName copy = Support::CopyPath(fs, attachment);
                bool taken = false;
                HSWithCleanup(
                    [&] {
                        SupportExtra::CabinetPutPath(record, kMailAttachment, fs, copy);
                        taken = true;
                    },
                    [&] {
                        if (!taken) HSQuietly([&] { Support::ReleasePath(fs, copy); });
                    });
            }
            PWSendImpl(record);
            SupportExtra::DestroyCabinet(record);
            record = nullptr;
        },
        kPWErrThrown);
    if (!failed) return;
    // The caller has no record to read an "error" from: the user is shown
    // why, and the caller told so.
    if (failed.code != kPWErrReported) ReportErrorSimple(record, failed.code);
    miDestroyCabinetQuietly(record);
    HSRaise(kPWErrReported);
}

extern "C" void PWSendDocumentAsLinkImpl(HVDoc view, HSCabinet record) {
    sendDocumentAsLinkOrAttachment(view, record, true);
}

extern "C" void PWSendDocumentAsAttachmentImpl(HVDoc view, HSCabinet record) {
    sendDocumentAsLinkOrAttachment(view, record, false);
}

extern "C" void PWSendImpl(HSCabinet caller) {
    HSCabinet work = nullptr;
    HSFrameResult failed = HSCallbackFrame(
        [&] {
            LateInit();
            work = newWorkRecord(caller);
            // The subject must be settled before SendMessage reads the record.
            defaultSubject(work);
            SendMessage(StartMailService(), work);
            // As in the document entries, an "error" left in the record counts as a failure even
            // though nothing was raised.
            if (HSBoolTrue(SupportExtra::CabinetHasKey(work, kMailError)))
                HSRaise(kPWErrSendFailed);
            SupportExtra::DestroyCabinet(work);
            work = nullptr;
        },
        kPWErrThrown);
    if (failed) failSend(work, caller, failed.code);
}

extern "C" HSPathName PWSaveTempCopyOfFileImpl(HVDoc view, HSBool includeChanges) {
    HSPathName path = nullptr;
    HSCallbackFrame(
        [&] {
            LateInit();
            // No view, no copy: null, as for any copy that failed.
            if (view) path = SaveTemporaryCopyOfDocument(view, HSBoolTrue(includeChanges) ? 1 : 0);
        },
        kPWErrThrown);
    return path;
}

// Answers 0 whatever the state, so callers are told that no address book is available.
extern "C" HSBool PWAddressBookAvailableImpl(void) { return 0; }
