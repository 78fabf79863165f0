// SPDX-License-Identifier: MIT
#include "mail/send_document.h"

#include <cstring>

#include "delivery/dispatch.h"
#include "mail/mail_request.h"
#include "mail/script_defaults.h"
#include "mail/temp_copy.h"
#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"

namespace {

constexpr uint16_t kStringSize = 512;

// What a decision takes from the host, given back whatever happens. Plain
// data, so that a raise may pass over it.
struct DocumentFile {
    char* url = nullptr;
    HSFileSys fs = nullptr;
    HSPathName path = nullptr;  // null once the record took it
};

void release(DocumentFile& f) {
    miFreeBlock(f.url);
    miReleasePathQuietly(f.fs, f.path);
    f.path = nullptr;
}

void readFile(HVDoc view, DocumentFile& f) {
    HSFile file = DocModel::PDDocGetFile(Viewer::DocGetPDDoc(view));
    f.fs = Support::FileGetFileSys(file);
    f.path = Support::FileGetPath(file);
    f.url = Support::FileGetURL(file);
}

bool onDefaultFileSys(const DocumentFile& f) { return f.fs == Support::GetDefaultFileSys(); }

// A localized string as a host text in the host encoding.
HSText stringText(StrIDS id) {
    char buffer[kStringSize];
    const char* s = mdGetString(id, buffer, sizeof buffer);
    return SupportExtra::TextCreateFromEncoded(s ? s : "", Viewer::GetLanguageEncoding());
}

// Fails the send with a message the user reads in the record's "error".
[[noreturn]] void failWithError(HSCabinet record, StrIDS id) {
    char buffer[kStringSize];
    PutCabText(record, kMailError, mdGetString(id, buffer, sizeof buffer));
    HSRaise(kPWErrSendFailed);
}

// Fails the send with a message naming the host's reason for code.
[[noreturn]] void failWithCause(HSCabinet record, StrIDS id, HSErrorCode code) {
    char format[kStringSize];
    char reason[kStringSize];
    char message[kStringSize * 2];
    miHostErrorReason(code, reason, sizeof reason);
    if (!mdGetString(id, format, sizeof format)) format[0] = '\0';
    miSnprintfSAFE(message, sizeof message, format, reason);
    PutCabText(record, kMailError, message);
    HSRaise(kPWErrSendFailed);
}

// The URL as the body, or after the body and two line feeds.
void addLinkToBody(HSCabinet record, const char* url) {
    HSText link = SupportExtra::TextCreateFromEncoded(url, kHSEncodingHost);
    HSText gap = nullptr;
    bool taken = false;
    HSWithCleanup(
        [&] {
            if (!HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailMessage))) {
                SupportExtra::CabinetPutText(record, kMailMessage, link);
                taken = true;
                return;
            }
            HSText body = SupportExtra::CabinetGetText(record, kMailMessage);
            gap = SupportExtra::TextCreateFromEncoded("\n\n", kHSEncodingHost);
            SupportExtra::TextAppend(body, gap);
            SupportExtra::TextAppend(body, link);
        },
        [&] {
            miDestroyTextQuietly(gap);
            if (!taken) miDestroyTextQuietly(link);
        });
}

// The document's own file, which the record takes.
void attachOwnFile(HSCabinet record, DocumentFile& f) {
    SupportExtra::CabinetPutPath(record, kMailAttachment, f.fs, f.path);
    f.path = nullptr;
}

// A copy in the plug-in's temporary folder, marked as the plug-in's to
// delete. No mail goes without the document: a copy that cannot be saved
// fails the send with a message, unless the view closed meanwhile, which
// ends it quietly. False when the view closed.
bool attachTemporaryCopy(HVDoc view, HSCabinet record, bool permitted) {
    if (HSBoolTrue(Viewer::DocIsClosed(view))) return false;
    // Asked before there is a copy to give back.
    HSFileSys fs = Support::GetDefaultFileSys();
    PWCopyFailure why;
    HSPathName copy = pwSaveTemporaryCopy(view, permitted ? 1 : 0, &why);
    if (!copy) {
        if (HSBoolTrue(Viewer::DocIsClosed(view))) return false;
        failWithCause(record, why.noFolder ? IDS_MAILERR_TEMP_FOLDER : IDS_MAILERR_SAVE_COPY,
                      why.code);
    }
    // Marked first: once the record names the copy, the caller deletes it.
    bool taken = false;
    HSWithCleanup(
        [&] {
            SupportExtra::CabinetPutBool(record, kMailTemporary, 1);
            SupportExtra::CabinetPutPath(record, kMailAttachment, fs, copy);
            taken = true;
        },
        [&] {
            if (taken) return;
            // Not the mark of a file the plug-in did not make.
            HSQuietly([&] { SupportExtra::CabinetRemoveKey(record, kMailTemporary); });
            HSQuietly([&] { pwRemoveTemporaryCopy(fs, copy); });
            HSQuietly([&] { Support::ReleasePath(fs, copy); });
        });
    return true;
}

bool confirmWithoutChanges() {
    char buffer[kStringSize];
    const char* question = mdGetString(IDS_CANNOTSAVE_WARNING, buffer, sizeof buffer);
    return HSBoolTrue(Viewer::AlertConfirm(question ? question : ""));
}

// The decision when the record, not the user, says link or copy.
bool decideFromRecord(HVDoc view, HSCabinet record, DocumentFile& f) {
    if (HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailLink, 0))) {
        if (HSBoolTrue(Viewer::DocIsFromWeb(view))) readFile(view, f);
        if (!f.url) failWithError(record, IDS_CANNOT_SEND_NON_WEB_URL_AS_LINK);
        addLinkToBody(record, f.url);
        return true;
    }
    readFile(view, f);
    bool modified = myHVDocModified(view);
    if (!modified && onDefaultFileSys(f)) {
        attachOwnFile(record, f);
        return true;
    }
    bool permitted = myHVDocCheckPermission(view, kPDPermOpSaveChanges);
    if (modified && !permitted &&
        !HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailDiscardChanges, 0)) &&
        !confirmWithoutChanges())
        return false;
    return attachTemporaryCopy(view, record, permitted);
}

}  // namespace

bool IsWebURL(const char* url) {
    if (!url) return false;
    size_t n = std::strlen(url);
    return (n > 7 && !std::strncmp(url, "http://", 7)) ||
           (n > 8 && !std::strncmp(url, "https://", 8)) ||
           (n >= 7 && !std::strncmp(url, "ftp://", 6));
}

bool myHVDocModified(HVDoc view) {
    if (HSBoolTrue(Viewer::DocIsClosed(view))) return false;
    return (DocModel::PDDocGetFlags(Viewer::DocGetPDDoc(view)) &
            (kPDDocIsModified | kPDDocNeedsFullSave)) != 0;
}

bool myHVDocCheckPermission(HVDoc view, int32_t permission) {
    if (HSBoolTrue(Viewer::DocIsClosed(view))) return false;
    return DocModel::PDDocPermRequest(Viewer::DocGetPDDoc(view), kPDPermObjDocument, permission,
                                      nullptr) == kPDPermGranted;
}

int32_t myDetermineLinkOrCopy(HVDoc view) {
    int32_t answer = kPWSendCancel;
    bool modified = myHVDocModified(view);
    bool permitted = myHVDocCheckPermission(view, kPDPermOpSaveChanges);
    StrIDS ids[4] = {!modified   ? IDS_LINK_OR_COPY_UNCHANGED
                     : permitted ? IDS_LINK_OR_COPY_WITH_CHANGES
                                 : IDS_LINK_OR_COPY_WITHOUT_CHANGES,
                     IDS_LINK, IDS_COPY, IDS_CANCEL};
    HSText texts[4] = {};
    char* strings[4] = {};
    // A question that could not be asked is no answer of the user's: the
    // send fails, and the user is told why.
    HSWithCleanup(
        [&] {
            for (int i = 0; i < 4; ++i) {
                texts[i] = stringText(ids[i]);
                strings[i] = SupportExtra::TextCopyEncoded(texts[i], kHSEncodingHost);
            }
            answer = Viewer::Alert(kHVAlertIconCaution, strings[0], strings[1], strings[3],
                                   strings[2], nullptr);
            if (HSBoolTrue(Viewer::DocIsClosed(view))) answer = kPWSendCancel;
        },
        [&] {
            HSQuietly([&] {
                for (int i = 0; i < 4; ++i) {
                    if (texts[i]) SupportExtra::TextDestroy(texts[i]);
                    if (strings[i]) Support::MemFree(strings[i]);
                }
            });
        });
    if (answer != kPWSendLink && answer != kPWSendCopy) return kPWSendCancel;
    return answer;
}

bool myDetermineSendingMode(HVDoc view, HSCabinet record) {
    bool modified = myHVDocModified(view);
    SupportExtra::CabinetRemoveKey(record, kMailLink);
    bool result = true;
    DocumentFile f;
    HSWithCleanup(
        [&] {
            if (HSBoolTrue(Viewer::DocIsClosed(view))) {
                result = false;
                return;
            }
            readFile(view, f);
            bool permitted = myHVDocCheckPermission(view, kPDPermOpSaveChanges);
            if (IsWebURL(f.url)) {
                int32_t answer = myDetermineLinkOrCopy(view);
                if (answer == kPWSendCancel) {
                    result = false;
                } else if (answer == kPWSendLink) {
                    SupportExtra::CabinetPutBool(record, kMailLink, 1);
                    addLinkToBody(record, f.url);
                } else if (modified || !onDefaultFileSys(f)) {
                    result = attachTemporaryCopy(view, record, permitted);
                } else {
                    attachOwnFile(record, f);
                }
            } else if (HSBoolTrue(Viewer::DocIsClosed(view))) {
                result = false;
            } else if (!modified && onDefaultFileSys(f)) {
                attachOwnFile(record, f);
            } else {
                if (!permitted) result = confirmWithoutChanges();
                if (result) result = attachTemporaryCopy(view, record, permitted);
            }
            if (HSBoolTrue(Viewer::DocIsClosed(view))) result = false;
        },
        [&] { release(f); });
    return result;
}

bool PWCompleteDocumentRecord(HVDoc view, HSCabinet record) {
    // Only a copy this send saves is the plug-in's to delete: a
    // "temporary" the caller left would make the user's own file one.
    SupportExtra::CabinetRemoveKey(record, kMailTemporary);
    DocumentFile f;
    bool send = false;
    HSWithCleanup(
        [&] {
            if (HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailAsk, 1)))
                send = myDetermineSendingMode(view, record);
            else send = decideFromRecord(view, record, f);
            if (send && !HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailSubject)))
                if (HSText name = GetDocumentName(view)) PWPutOwnedText(record, kMailSubject, name);
        },
        [&] { release(f); });
    return send;
}

void SendDocument(HVDoc view, HSCabinet record) {
    bool handedOver = false;
    // A copy still marked is deleted, also when the dispatch failed; never
    // one that a started client reads, whatever failed after its start.
    HSWithCleanup(
        [&] {
            if (PWCompleteDocumentRecord(view, record))
                SendMessage(StartMailService(), record, &handedOver);
        },
        [&] {
            if (!handedOver) HSQuietly([&] { DeleteTempAttachment(record); });
        });
}

void Postwick() {
    HSCabinet record = nullptr;
    HSFrameResult failed = HSTry([&] {
        HVDoc view = Viewer::GetActiveDoc();
        if (!view) return;
        record = SupportExtra::NewCabinet();
        iSetCabFromJSDocObject(Viewer::DocGetPDDoc(view), record);
        SendDocument(view, record);
        if (HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailError))) HSRaise(kPWErrSendFailed);
        SupportExtra::DestroyCabinet(record);
        record = nullptr;
    });
    if (!failed) return;
    // Shown where the send failed: not a second time.
    if (failed.code != kPWErrReported) ReportErrorSimple(record, failed.code);
    miDestroyCabinetQuietly(record);
}
