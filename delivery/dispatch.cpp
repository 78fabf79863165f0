// SPDX-License-Identifier: MIT
#include "delivery/dispatch.h"

#include <unistd.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "delivery/courier.h"
#include "delivery/launcher.h"
#include "delivery/system_mail.h"
#include "dialogs/compose_email.h"
#include "dialogs/email_prefs_panel.h"
#include "dialogs/kiv_suites.h"
#include "plugin/except.h"
#include "resources/host_error.h"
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

void release(Held& h) {
    miReleasePathQuietly(h.fs, h.attachmentPath);
    h.attachmentPath = nullptr;
    for (char** s : {&h.client, &h.customPath, &h.attachment, &h.to, &h.cc, &h.bcc, &h.subject,
                     &h.message, &h.folder, &h.formCopy})
        miFreeBlock(*s);
}

// The stored selection, or null when none is stored.
char* selectedClient() {
    char* client = Viewer::GetPrefString(kUnixPostwickPrefsSection, kSelectedClientKey);
    if (client && !*client) miFreeBlock(client);
    return client;
}

// A failed send the user has been told of: the caller learns of it too.
[[noreturn]] void failShown(StrIDS id) {
    miAlertString(id);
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
    StrIDS id = fd == kPWNotARegularFile ? IDS_MAILERR_NOT_A_FILE : IDS_MAILERR_CANNOT_READ;
    miAlertFormatted(id, attachment, strerror(reason));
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
    miFreeBlock(copy);
}

// Asks whether to open the Email preferences; true for yes.
bool askToConfigure() {
    char message[kMessageSize];
    if (!mdGetString(IDS_UNIX_BAD_EMAIL_CONFIG_SHOW_PREF, message, sizeof message))
        message[0] = '\0';
    return miAskYesNo(message);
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

// The words of an address check that failed, in text; false when the
// check failed.
bool addressesAccepted(const char* to, const char* cc, const char* bcc, char* text, size_t size) {
    text[0] = '\0';
    try {
        PWAddressProblem problem;
        if (pwCheckAddresses(to, cc, bcc, problem)) return true;
        miStrncpySAFE(text, pwAddressProblemText(problem).c_str(), size);
    } catch (const std::bad_alloc&) {
        if (!mdGetString(IDS_MAPIERR_NOMEMORY, text, static_cast<uint16_t>(size))) text[0] = '\0';
    }
    return false;
}

// Compose Email's check at Send: an address that mailx would misread
// keeps the dialog open with a message naming it, before anything starts.
bool checkComposedAddresses(const char* to, const char* cc, const char* bcc, void*) {
    char text[kMessageSize * 4];
    if (addressesAccepted(to, cc, bcc, text, sizeof text)) return true;
    Viewer::AlertNote(text);
    return false;
}

// Runs the Compose Email dialog over what the record holds; on OK replaces
// the recipients, subject and body. False when cancelled. The dialog lives
// in this frame alone, and every host call while it lives runs in a frame
// of its own, so a raise never passes over it.
bool compose(Held& h) {
    alignas(CUnixComposeEmail) unsigned char storage[sizeof(CUnixComposeEmail)];
    auto* dialog = new (storage) CUnixComposeEmail();
    bool confirmed = false;
    char* to = nullptr;
    char* cc = nullptr;
    char* bcc = nullptr;
    char* subject = nullptr;
    char* body = nullptr;
    HSWithCleanup(
        [&] {
            dialog->recipient().set(h.to ? h.to : "", CHSText::unicodeText, kHSUnicodeUTF8);
            dialog->cc().set(h.cc ? h.cc : "", CHSText::unicodeText, kHSUnicodeUTF8);
            dialog->bcc().set(h.bcc ? h.bcc : "", CHSText::unicodeText, kHSUnicodeUTF8);
            dialog->setAddressCheck(checkComposedAddresses, nullptr);
            dialog->note().set(h.attachment ? IDS_UNIX_FILE_ATTACHED : IDS_UNIX_ASK_FOR_RECIPIENT);
            dialog->body().set(h.message ? h.message : "", CHSText::unicodeText, kHSUnicodeUTF8);
            dialog->subject().set(h.subject ? h.subject : "", CHSText::unicodeText, kHSUnicodeUTF8);
            confirmed = dialog->execute();
            // Shown or read back without all its texts: nothing goes out.
            if (HSErrorCode lost = dialog->failure()) HSRaise(lost);
            if (!confirmed) return;
            to = utf8Of(dialog->recipient());
            cc = utf8Of(dialog->cc());
            bcc = utf8Of(dialog->bcc());
            subject = utf8Of(dialog->subject());
            body = utf8Of(dialog->body());
            // Handed over whole, or not at all: the message goes to the
            // recipients shown when Send was pressed, and to no other.
            miFreeBlock(h.to);
            h.to = std::exchange(to, nullptr);
            miFreeBlock(h.cc);
            h.cc = std::exchange(cc, nullptr);
            miFreeBlock(h.bcc);
            h.bcc = std::exchange(bcc, nullptr);
            miFreeBlock(h.subject);
            h.subject = std::exchange(subject, nullptr);
            miFreeBlock(h.message);
            h.message = std::exchange(body, nullptr);
        },
        [&] {
            dialog->~CUnixComposeEmail();
            for (char** read : {&to, &cc, &bcc, &subject, &body}) miFreeBlock(*read);
        });
    return confirmed;
}

// The stored client in h.client, once the user was asked to choose one
// when none is stored; false when the user chose not to.
bool chooseClient(Held& h) {
    h.client = selectedClient();
    if (!h.client) {
        if (!askToConfigure()) return false;
        ViewerUI::ShowPreferences(Core::AtomFromString(kEmailPrefsPanelName));
        h.client = selectedClient();
        if (!h.client) failShown(IDS_UNIX_BAD_EMAIL_CONFIG);
    }
    h.customPath = GetSelectedClientPath(h.client);
    return true;
}

// What the record asks to send, read into h: the addresses and texts, and
// the attachment checked, as a private copy when it comes from a form.
// Answers whether the record asks to send without a dialog.
bool readRequest(HSCabinet record, Held& h) {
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
                miFreeBlock(h.attachment);
                h.attachment = copy;
                h.formCopy = HSstrdup(copy);
            }
        }
    }
    return silent;
}

// A send that cannot go, with text as the record's "error": the record's
// caller is told why.
[[noreturn]] void failWithError(HSCabinet record, const char* text) {
    HSText error = SupportExtra::TextCreateFromEncoded(text, kHSEncodingHost);
    bool taken = false;
    HSWithCleanup(
        [&] {
            SupportExtra::CabinetPutText(record, kMailError, error);
            taken = true;
        },
        [&] {
            if (!taken) miDestroyTextQuietly(error);
        });
    HSRaise(kPWErrSendFailed);
}

// Nothing to send is no silent success either.
[[noreturn]] void failNothingToSend(HSCabinet record) {
    char buffer[kMessageSize];
    const char* text = mdGetString(IDS_MAILERR_CREATE_MSG, buffer, sizeof buffer);
    failWithError(record, text ? text : "");
}

// A message past the size many providers refuse goes only on the user's
// word; true to send it.
bool sizeAccepted(const Held& h) {
    uint64_t limit = GetMessageSizeWarning();
    bool uuencoded = GetSystemMailUUEncoded();
    struct stat info;
    unsigned long long attachment = 0;
    if (h.attachment && stat(h.attachment, &info) == 0) attachment = info.st_size;
    size_t text =
        (h.message ? std::strlen(h.message) : 0) + (h.subject ? std::strlen(h.subject) : 0);
    unsigned long long size = pwMessageSize(attachment, text, uuencoded);
    if (!limit || size <= limit) return true;
    char will[32];
    char most[32];
    std::snprintf(will, sizeof will, "%.1f MB", static_cast<double>(size) / 1e6);
    std::snprintf(most, sizeof most, "%.0f MB", static_cast<double>(limit) / 1e6);
    char format[kMessageSize];
    char message[kMessageSize + 64];
    if (!mdGetString(IDS_SIZE_WARNING, format, sizeof format)) format[0] = '\0';
    miSnprintfSAFE(message, sizeof message, format, will, most);
    return miAskYesNo(message);
}

// The send through mailx, composed first when the user must see it; it
// returns early when the user cancels.
void sendBySystemMail(HSCabinet record, Held& h, bool silent) {
    if (!h.to || !silent) {
        // Without the toolkit the message cannot be composed.
        if (!KIVDialogSuitesServed()) failShown(IDS_MAILERR_CREATE_MSG);
        if (!compose(h)) return;
    } else {
        // Nobody sees a silent send: an address mailx would misread fails it.
        char text[kMessageSize * 4];
        if (!addressesAccepted(h.to, h.cc, h.bcc, text, sizeof text)) failWithError(record, text);
    }
    if (!h.attachment && !h.message) failNothingToSend(record);
    if (!sizeAccepted(h)) return;
    h.folder = pwUnixTempFolderString();
    // sendByUCBMail tells the user why it started nothing.
    if (sendByUCBMail(h.to ? h.to : "", h.cc, h.bcc, h.customPath, h.attachment, h.subject,
                      h.message, h.folder) != 0)
        HSRaise(kPWErrReported);
    // The courier holds the attachment open now: the copy is not read
    // again here, and stays marked for the caller to remove.
}

// The steps of a send; returns early where the user chose to send
// nothing, raises where the send failed. handedOver turns true once a
// program was started that still reads the attachment.
void dispatch(HSCabinet record, Held& h, bool& handedOver) {
    if (!chooseClient(h)) return;
    bool silent = readRequest(record, h);

    // A stored path is read as the page reads it: "~/" below $HOME, a bare
    // name in $PATH; the program found is what the client is started as.
    if (h.customPath) {
        const UnixMailClient* row = pwFindClientByIdentifier(h.client);
        PWProgramSearch search;
        char* program = row ? pwResolveProgram(h.customPath, row->program, search) : nullptr;
        if (row && !program) {
            if (search.result == PWProgramSearch::Result::NoMemory) HSRaise(kPWErrNoMemory);
            pwAlertProgramSearch(*row, h.customPath, search);
            HSRaise(kPWErrReported);
        }
        miFreeBlock(h.customPath);
        h.customPath = program;
    }

    if (std::strcmp(h.client, kSystemMail) == 0) {
        sendBySystemMail(record, h, silent);
        return;
    }
    // The launcher tells the user why it started nothing, when it knows.
    if (!pwKnownClient(h.client)) failShown(IDS_MAILERR_START_MAILER);
    if (passOnToClient(h.to, h.cc, h.bcc, h.client, h.customPath, h.attachment, h.subject,
                       h.message) != 0)
        HSRaise(kPWErrReported);
    // The client reads the form's copy after this.
    if (h.formCopy) miFreeBlock(h.formCopy);
    handedOver = true;

    // Handed over: the client still has to read the copy. From here on
    // nothing fails the send.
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
    HSWithCleanup([&] { dispatch(record, held, started); },
                  [&] {
                      removeFormCopy(held.formCopy);
                      release(held);
                      if (handedOver) *handedOver = started;
                  });
}

extern "C" void PWMailGetAddrsImpl(HVDoc, const char*, char**, char**, char**) {}
