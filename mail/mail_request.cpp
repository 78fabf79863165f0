// SPDX-License-Identifier: MIT
#include "mail/mail_request.h"

#include <cstring>

#include "mail/temp_copy.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"

namespace {

// Bounds the stack buffers here and also the final copy in LookupError, so raising it would write
// past callers that pass the 512 bytes the header asks for.
constexpr uint32_t kMessageSize = 512;

// The record's "error" in the encoding the user interface shows, a host
// block; null when there is none.
char* errorText(HSCabinet record) {
    if (!record || !HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailError))) return nullptr;
    HSText text = SupportExtra::CabinetGetText(record, kMailError);
    // A key that holds no text gives null too, which sends ReportErrorSimple on to the host's
    // message. The caller frees a non-null result with Support::MemFree.
    return text ? SupportExtra::TextCopyEncoded(text, Viewer::GetLanguageEncoding()) : nullptr;
}

}  // namespace

void PWPutOwnedText(HSCabinet record, const char* key, HSText text) {
    // Set only after the put returns: from then on the cabinet owns the text, and destroying it
    // here as well would free it twice.
    bool stored = false;
    HSWithCleanup(
        [&] {
            SupportExtra::CabinetPutText(record, key, text);
            stored = true;
        },
        [&] {
            if (!stored) miDestroyTextQuietly(text);
        });
}

void PutCabText(HSCabinet record, const char* key, const char* str) {
    if (!str || !*str) return;
    PWPutOwnedText(record, key, SupportExtra::TextCreateFromEncoded(str, kHSEncodingHost));
}

void DeleteTempAttachment(HSCabinet record) {
    // An absent key counts as false, so a file not marked as temporary is never deleted.
    if (!HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailTemporary, 0))) return;
    HSFileSys fs = nullptr;
    HSPathName path = SupportExtra::CabinetGetPath(record, kMailAttachment, &fs);
    if (!path) return;
    // A copy that cannot be removed is left behind: the send is not
    // worth failing for it.
    HSWithCleanup([&] { pwRemoveTemporaryCopy(fs, path); },
                  [&] { miReleasePathQuietly(fs, path); });
}

void ReportErrorSimple(HSCabinet record, HSErrorCode code) {
    // The outer frame also covers reading the record, which can raise before there is a message to
    // free.
    HSQuietly([&] {
        char* message = errorText(record);
        HSWithCleanup(
            [&] {
                if (message) {
                    Viewer::AlertNote(message);
                    return;
                }
                char buffer[kMessageSize];
                // The result may point into buffer or elsewhere, so it is used only while buffer
                // is alive.
                const char* hostMessage = Support::GetErrorString(code, buffer, sizeof buffer);
                // A failure no host has words for is still a failure the
                // user must hear of.
                if (!hostMessage || !*hostMessage)
                    hostMessage = mdGetString(IDS_MAILERR_CREATE_MSG, buffer, sizeof buffer);
                if (hostMessage && *hostMessage) Viewer::AlertNote(hostMessage);
            },
            [&] {
                if (message) Support::MemFree(message);
            });
    });
}

void ReportErrorFancy(HSCabinet work, HSCabinet caller, HSErrorCode code) {
    // A plain return means nothing was shown, and the caller still has the failure to raise.
    if (!work) return;
    bool hasError = HSBoolTrue(SupportExtra::CabinetHasKey(work, kMailError));
    if (caller && hasError) {
        // Duplicated because each cabinet owns its text. This comes before the "report" test, so
        // the caller's record gets the reason even when no alert follows.
        PWPutOwnedText(caller, kMailError,
                       SupportExtra::TextDuplicate(SupportExtra::CabinetGetText(work, kMailError)));
    }
    if (!hasError || !HSBoolTrue(SupportExtra::CabinetGetBool(work, kMailReport, 0))) return;
    // Already shown where the send failed.
    if (code == kPWErrReported) HSRaise(kPWErrReported);
    char* message = errorText(work);
    HSWithCleanup(
        [&] {
            if (message) Viewer::AlertNote(message);
        },
        [&] {
            if (message) Support::MemFree(message);
        });
    // Raised after the cleanup has freed message, since a raise does not come back here.
    HSRaise(kPWErrReported);
}

void LookupError(char* buffer) {
    if (buffer) buffer[0] = '\0';
    char message[kMessageSize];
    message[0] = '\0';
    HSQuietly([&] {
        const char* text =
            Support::GetErrorString(Core::GetExceptionCode(), message, sizeof message);
        // Text held elsewhere is copied in; text already in message is left, as source and target
        // would be the same.
        if (text && text != message) miStrncpySAFE(message, text, sizeof message);
        if (!text) message[0] = '\0';
    });
    // The empty test also keeps n - 1 from wrapping below. "Disk full." has n = 10, so index 9 is
    // cleared; "Wait..." loses just its last stop.
    if (!buffer || !message[0]) return;
    size_t n = std::strlen(message);
    if (message[n - 1] == '.') message[n - 1] = '\0';
    miStrncpySAFE(buffer, message, kMessageSize);
}

void SetCabinetParentWindow(HSCabinet, HVDoc) {}
