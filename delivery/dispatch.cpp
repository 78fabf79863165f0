#include "delivery/dispatch.h"

#include <cstring>
#include <new>

#include "delivery/launcher.h"
#include "delivery/system_mail.h"
#include "dialogs/compose_email.h"
#include "dialogs/email_prefs_panel.h"
#include "dialogs/kiv_suites.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mail_keys.h"
#include "support/mimemory.h"
#include "unix/exec_search.h"
#include "unix/mail_clients.h"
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
};

void freeBlock(char*& block) {
    if (block) HSQuietly([&] { Support::MemFree(block); });
    block = nullptr;
}

void release(Held& h) {
    if (h.attachmentPath) HSQuietly([&] { Support::ReleasePath(h.fs, h.attachmentPath); });
    h.attachmentPath = nullptr;
    for (char** s : {&h.client, &h.customPath, &h.attachment, &h.to, &h.cc, &h.bcc, &h.subject,
                     &h.message, &h.folder})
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

// A host copy of a text's UTF-8 form.
char* utf8Of(CHSText& text) {
    char* bytes = text.getStringCopy(nullptr, CHSText::unicodeText, kHSUnicodeUTF8);
    return bytes ? bytes : HSstrdup("");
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

// The steps of a send; returns early where nothing is to be sent.
void dispatch(HSCabinet record, Held& h) {
    h.client = selectedClient();
    if (!h.client) {
        if (!askToConfigure()) return;
        ViewerUI::ShowPreferences(Core::AtomFromString(kEmailPrefsPanelName));
        h.client = selectedClient();
        if (!h.client) {
            alertString(IDS_UNIX_BAD_EMAIL_CONFIG);
            return;
        }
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
        if (h.attachment && HSBoolTrue(SupportExtra::CabinetGetBool(record, kMailFromForm, 0))) {
            if (char* copy = pwUnixSaveCopyOfFileInTempSubfolder(h.attachment)) {
                freeBlock(h.attachment);
                h.attachment = copy;
            }
        }
    }

    if (h.customPath && !CheckExistenceAndReadExecutePermissionsOfPath(h.customPath)) {
        alertString(IDS_UNIX_BAD_CLIENT_PATH);
        return;
    }

    int started = -1;
    if (std::strcmp(h.client, kSystemMail) != 0) {
        // The launcher tells the user why it started nothing, when it knows.
        started = passOnToClient(h.to, h.cc, h.bcc, h.client, h.customPath, h.attachment,
                                 h.subject, h.message);
    } else {
        if (!h.to || !silent) {
            // Without the toolkit the message cannot be composed.
            if (!KIVDialogSuitesServed()) {
                alertString(IDS_MAILERR_CREATE_MSG);
                return;
            }
            if (!compose(h)) return;
        }
        h.folder = pwUnixTempFolderString();
        started = sendByUCBMail(h.to, h.cc, h.bcc, h.customPath, h.attachment, h.subject,
                                h.message, h.folder);
        // A message that was there to send and could not go is no silent
        // success; with neither body nor attachment there was none.
        if (started != 0 && (h.attachment || h.message)) alertString(IDS_MAILERR_START_MAILER);
    }

    // Handed over: the client still has to read the copy. A copy that no
    // program was started to read stays marked, so that the caller removes
    // it instead of leaving it in the folder.
    if (started == 0 && HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailTemporary)))
        SupportExtra::CabinetRemoveKey(record, kMailTemporary);
}

}  // namespace

PWMailService StartMailService() { return 1; }

void StopMailService(PWMailService) {}

HSBool LateInit() { return 1; }

void SendMessage(PWMailService, HSCabinet record) {
    Held held;
    HSFrameResult failed = HSTry([&] { dispatch(record, held); });
    release(held);
    if (failed) HSRaise(failed.code);
}

extern "C" void PWMailGetAddrsImpl(HVDoc, const char*, char**, char**, char**) {}
