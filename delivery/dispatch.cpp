// SPDX-License-Identifier: MIT
#include "delivery/dispatch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "delivery/launcher.h"
#include "delivery/system_mail.h"
#include "dialogs/compose_email.h"
#include "dialogs/email_prefs_panel.h"
#include "dialogs/kiv_suites.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mail_keys.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "unix/exec_search.h"
#include "unix/mail_clients.h"
#include "unix/regular_file.h"
#include "unix/temp_files.h"

namespace {

constexpr const char* kSystemMail = "ucbmail";
constexpr uint16_t kMessageSize = 1024;

// Everything a send holds, released at the end on every path. Plain data,
// so that a raise may pass over it.
struct Held {
    char* client = nullptr;
    char* customPath = nullptr;
    HSFileSys fs = nullptr;
    HSPathName attachmentPath = nullptr;
    char* attachment = nullptr;
    char* to = nullptr;
    char* cc = nullptr;
    char* bcc = nullptr;
    char* subject = nullptr;
    char* message = nullptr;
    char* folder = nullptr;
    char* formCopy = nullptr;  // the private copy of a form's attachment
};

void freeBlock(char*& block) {
    if (block) HSQuietly([&] { Support::MemFree(block); });
    block = nullptr;
}

void release(Held& h) {
    if (h.attachmentPath) HSQuietly([&] { Support::ReleasePath(h.fs, h.attachmentPath); });
    h.attachmentPath = nullptr;
    for (char** s : {&h.client, &h.customPath, &h.attachment, &h.to, &h.cc, &h.bcc, &h.subject,
                     &h.message, &h.folder, &h.formCopy})
        freeBlock(*s);
}

// The stored selection, or null when none is stored.
char* selectedClient() {
    char* client = Viewer::GetPrefString(kUnixPostwickPrefsSection, kSelectedClientKey);
    if (client && !*client) freeBlock(client);
    return client;
}

void alertString(StrIDS id) {
    char message[kMessageSize];
    if (!mdGetString(id, message, sizeof message)) message[0] = '\0';
    Viewer::AlertNote(message);
}

// A failed send the user has been told of: the caller learns of it too.
[[noreturn]] void failShown(StrIDS id) {
    alertString(id);
    HSRaise(kPWErrReported);
}

// The attachment must be a file that can be read whole: a FIFO or a
// device handed on would block or never end, a missing file would go
// out as no attachment. The user is told which, and the send fails.
void checkAttachment(const char* attachment) {
    struct stat info;
    int fd = pwOpenRegularFile(attachment, &info);
    if (fd >= 0) {
        close(fd);
        return;
    }
    int reason = errno;
    char format[kMessageSize];
    char message[kMessageSize * 2];
    StrIDS id = fd == kPWNotARegularFile ? IDS_MAILERR_NOT_A_FILE : IDS_MAILERR_CANNOT_READ;
    if (!mdGetString(id, format, kMessageSize)) format[0] = '\0';
    miSnprintfSAFE(message, sizeof message, format, attachment, strerror(reason));
    Viewer::AlertNote(message);
    HSRaise(kPWErrReported);
}

// The private copy of a form's attachment and its folder, once nothing
// reads it.
void removeFormCopy(char*& copy) {
    if (!copy) return;
    unlink(copy);
    if (char* slash = std::strrchr(copy, '/')) {
        *slash = '\0';
        rmdir(copy);
    }
    freeBlock(copy);
}

// Asks whether to open the Email preferences; true for yes.
bool askToConfigure() {
    char message[kMessageSize];
    if (!mdGetString(IDS_UNIX_BAD_EMAIL_CONFIG_SHOW_PREF, message, sizeof message))
        message[0] = '\0';
    HSText text = SupportExtra::TextCreateFromEncoded(message, kHSEncodingUTF8);
    int32_t answer = 0;
    HSWithCleanup(
        [&] {
            HVAlertRecord alert{};
            alert.size = sizeof alert;
            alert.iconKind = kHVAlertIconQuestion;
            alert.message = text;
            alert.firstIsDefault = 1;
            alert.buttonSet = kHVAlertButtonsYesNo;
            answer = Viewer::ShowAlert(&alert);
        },
        [&] { HSQuietly([&] { SupportExtra::TextDestroy(text); }); });
    return answer == 1;
}

// The record's text under key as a host block, or null when absent.
char* textOf(HSCabinet record, const char* key, bool utf8) {
    if (!HSBoolTrue(SupportExtra::CabinetHasKey(record, key))) return nullptr;
    HSText text = SupportExtra::CabinetGetText(record, key);
    if (!text) return nullptr;
    return utf8 ? SupportExtra::TextCopyUnicode(text, kHSUnicodeUTF8)
                : SupportExtra::TextCopyEncoded(text, kHSEncodingHost);
}

// A host copy of a text's UTF-8 form. A copy that failed is a failure of
// the send: the message must not go out without what the user typed.
char* utf8Of(CHSText& text) {
    if (text.isEmpty()) return HSstrdup("");
    char* bytes = text.getStringCopy(nullptr, CHSText::unicodeText, kHSUnicodeUTF8);
    if (!bytes) HSRaise(kPWErrNoMemory);
    return bytes;
}

// Runs the Compose Email dialog over what the record holds; on OK replaces
// the recipient, subject and body. False when cancelled. The dialog lives
// in this frame alone, and every host call while it lives runs in a frame
// of its own, so a raise never passes over it.
bool compose(Held& h) {
    alignas(CUnixComposeEmail) unsigned char storage[sizeof(CUnixComposeEmail)];
    auto* dialog = new (storage) CUnixComposeEmail();
    bool confirmed = false;
    char* to = nullptr;
    char* subject = nullptr;
    char* body = nullptr;
    HSFrameResult failed = HSTry([&] {
        dialog->recipient().set(h.to ? h.to : "", CHSText::unicodeText, kHSUnicodeUTF8);
        dialog->note().set(h.attachment ? IDS_UNIX_FILE_ATTACHED : IDS_UNIX_ASK_FOR_RECIPIENT);
        dialog->body().set(h.message ? h.message : "", CHSText::unicodeText, kHSUnicodeUTF8);
        dialog->subject().set(h.subject ? h.subject : "", CHSText::unicodeText, kHSUnicodeUTF8);
        confirmed = dialog->execute();
        // Shown or read back without all its texts: nothing goes out.
        if (HSErrorCode lost = dialog->failure()) HSRaise(lost);
        if (!confirmed) return;
        to = utf8Of(dialog->recipient());
        subject = utf8Of(dialog->subject());
        body = utf8Of(dialog->body());
    });
    dialog->~CUnixComposeEmail();
    if (failed) {
        freeBlock(to);
        freeBlock(subject);
        freeBlock(body);
        HSRaise(failed.code);
    }
    if (!confirmed) return false;
    freeBlock(h.to);
    freeBlock(h.subject);
    freeBlock(h.message);
    h.to = to;
    h.subject = subject;
    h.message = body;
    return true;
}

// The steps of a send; returns early where the user chose to send
// nothing, raises where the send failed. handedOver turns true once a
// program was started that still reads the attachment.
void dispatch(HSCabinet record, Held& h, bool& handedOver) {
    h.client = selectedClient();
    if (!h.client) {
        if (!askToConfigure()) return;
        ViewerUI::ShowPreferences(Core::AtomFromString(kEmailPrefsPanelName));
        h.client = selectedClient();
        if (!h.client) failShown(IDS_UNIX_BAD_EMAIL_CONFIG);
    }
    h.customPath = GetSelectedClientPath(h.client);

    if (HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailAttachment)))
        h.attachmentPath = SupportExtra::CabinetGetPath(record, kMailAttachment, &h.fs);
    h.to = textOf(record, kMailTo, false);
    h.cc = textOf(record, kMailCc, false);
    h.bcc = textOf(record, kMailBcc, false);
    h.subject = textOf(record, kMailSubject, true);
    h.message = textOf(record, kMailMessage, true);
    bool silent = HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailSilent, 0));

    if (h.attachmentPath) {
        h.attachment =
            Support::PathToPlatformString(Support::GetDefaultFileSys(), h.attachmentPath, nullptr);
        if (h.attachment) checkAttachment(h.attachment);
        if (h.attachment && HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailFromForm, 0))) {
            if (char* copy = pwUnixSaveCopyOfFileInTempSubfolder(h.attachment)) {
                freeBlock(h.attachment);
                h.attachment = copy;
                h.formCopy = HSstrdup(copy);
            }
        }
    }

    if (h.customPath && !CheckExistenceAndReadExecutePermissionsOfPath(h.customPath))
        failShown(IDS_UNIX_BAD_CLIENT_PATH);

    bool systemMail = std::strcmp(h.client, kSystemMail) == 0;
    if (!systemMail) {
        // The launcher tells the user why it started nothing, when it knows.
        if (!pwKnownClient(h.client)) failShown(IDS_MAILERR_START_MAILER);
        if (passOnToClient(h.to, h.cc, h.bcc, h.client, h.customPath, h.attachment, h.subject,
                           h.message) != 0)
            HSRaise(kPWErrReported);
        // The client reads the form's copy after this.
        if (h.formCopy) freeBlock(h.formCopy);
        handedOver = true;
    } else {
        if (!h.to || !silent) {
            // Without the toolkit the message cannot be composed.
            if (!KIVDialogSuitesServed()) failShown(IDS_MAILERR_CREATE_MSG);
            if (!compose(h)) return;
        }
        // Nothing to send is no silent success either.
        if (!h.attachment && !h.message) {
            char buffer[kMessageSize];
            const char* text = mdGetString(IDS_MAILERR_CREATE_MSG, buffer, sizeof buffer);
            HSText error = SupportExtra::TextCreateFromEncoded(text ? text : "", kHSEncodingHost);
            bool taken = false;
            HSWithCleanup(
                [&] {
                    SupportExtra::CabinetPutText(record, kMailError, error);
                    taken = true;
                },
                [&] {
                    if (!taken) HSQuietly([&] { SupportExtra::TextDestroy(error); });
                });
            HSRaise(kPWErrSendFailed);
        }
        h.folder = pwUnixTempFolderString();
        // sendByUCBMail tells the user why it started nothing.
        if (sendByUCBMail(h.to ? h.to : "", h.cc, h.bcc, h.customPath, h.attachment, h.subject,
                          h.message, h.folder) != 0)
            HSRaise(kPWErrReported);
        // The message file holds the attachment now: the copy is not read
        // again, and stays marked for the caller to remove.
    }

    // Handed over: the client still has to read the copy. From here on
    // nothing fails the send.
    if (handedOver)
        HSQuietly([&] {
            if (HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailTemporary)))
                SupportExtra::CabinetRemoveKey(record, kMailTemporary);
        });
}

}  // namespace

PWMailService StartMailService() { return 1; }

void StopMailService(PWMailService) {}

HSBool LateInit() { return 1; }

void SendMessage(PWMailService service, HSCabinet record) {
    bool handedOver = false;
    SendMessage(service, record, &handedOver);
}

void SendMessage(PWMailService, HSCabinet record, bool* handedOver) {
    Held held;
    bool started = false;
    HSFrameResult failed = HSTry([&] { dispatch(record, held, started); });
    removeFormCopy(held.formCopy);
    release(held);
    if (handedOver) *handedOver = started;
    if (failed) HSRaise(failed.code);
}

extern "C" void PWMailGetAddrsImpl(HVDoc, const char*, char**, char**, char**) {}
