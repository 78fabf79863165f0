// SPDX-License-Identifier: MIT
// The Compose Email dialog: the recipients (To, Cc, Bcc), subject and body
// of a message that system mail sends, under a note. The owner fills the
// texts, runs the dialog and reads all but the note back: every recipient
// the message goes to is one the user saw and could change.
#ifndef POSTWICK_DIALOGS_COMPOSE_EMAIL_H
#define POSTWICK_DIALOGS_COMPOSE_EMAIL_H

#include "dialogs/icon_item.h"
#include "dialogs/kiv_dialog.h"
#include "support/hstext.h"

constexpr int32_t kComposeEmailDialogID = 20002;
constexpr const char* kComposeEmailLayout = "unixComposeEmail";

// Item ids of the layout.
constexpr int32_t kComposeIconItem = KIVItemID("icon");
constexpr int32_t kComposeNoteItem = KIVItemID("note");
constexpr int32_t kComposeToItem = KIVItemID("to  ");
constexpr int32_t kComposeCcItem = KIVItemID("cc  ");
constexpr int32_t kComposeBccItem = KIVItemID("bcc ");
constexpr int32_t kComposeSubjectItem = KIVItemID("subj");
constexpr int32_t kComposeBodyItem = KIVItemID("body");

// The text limits of the fields, in the toolkit's units (UTF-16): what a
// person types. A few dozen addresses a field; a subject of a mail line's
// 998 characters; a body of some 4000 lines. A text the owner fills in at
// or past a field's limit gets that much room again beyond it, so that
// nothing of it is cut.
constexpr int32_t kComposeToLimit = 4096;
constexpr int32_t kComposeCcLimit = 4096;
constexpr int32_t kComposeBccLimit = 4096;
constexpr int32_t kComposeSubjectLimit = 998;
constexpr int32_t kComposeBodyLimit = 262144;

// Checks the recipients when the user presses Send Email, given in UTF-8
// (never null; an empty field is ""). It tells the user what is wrong
// itself and answers false to keep the dialog open.
using PWComposeAddressCheck = bool (*)(const char* to, const char* cc, const char* bcc,
                                       void* context);

class CUnixComposeEmail : public CFolvKIVDialog {
public:
    CUnixComposeEmail();
    ~CUnixComposeEmail() override;

    // True when the user confirmed; false when cancelled, not shown, or
    // another Compose Email dialog is open.
    bool execute();

    void InitSelf() override;
    HSBool Validate() override;
    void Save() override;
    void DestroySelf() override;

    // Without a check, any To that is not blank is taken.
    void setAddressCheck(PWComposeAddressCheck check, void* context);

    CHSText& recipient() { return fRecipient; }
    CHSText& cc() { return fCc; }
    CHSText& bcc() { return fBcc; }
    CHSText& subject() { return fSubject; }
    CHSText& body() { return fBody; }
    CHSText& note() { return fNote; }
    // The host's code when the texts could not all be shown or read back,
    // else 0: a message shown or sent without them would lose them.
    HSErrorCode failure() const { return fFailure; }

private:
    struct Field;
    static constexpr int kFieldCount = 5;
    // The fields in the layout's order: To, Cc, Bcc, Subject, body.
    Field fieldAt(int index);
    // The field at its limit, or -1: what was typed past it is lost.
    int fullField();
    void tellFieldFull(int index);
    bool checkAddresses(CHSText (&recipients)[3]);

    CHSText fRecipient;
    CHSText fCc;
    CHSText fBcc;
    CHSText fSubject;
    CHSText fBody;
    CHSText fNote;  // shown, never saved
    CUITIconItem fIcon;
    HSErrorCode fFailure = 0;
    PWComposeAddressCheck fCheck = nullptr;
    void* fCheckContext = nullptr;
    int32_t fLimits[kFieldCount] = {};  // as set when the dialog opened
};

#endif
