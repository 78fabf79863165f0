// SPDX-License-Identifier: MIT
// The Compose Email dialog: the recipient, subject and body of a message
// that system mail sends, under a note. The owner fills the texts, runs
// the dialog and reads the first three back.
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
constexpr int32_t kComposeSubjectItem = KIVItemID("subj");
constexpr int32_t kComposeBodyItem = KIVItemID("body");

// The text limits of the fields, in the toolkit's units.
constexpr int32_t kComposeToLimit = 256;
constexpr int32_t kComposeSubjectLimit = 256;
constexpr int32_t kComposeBodyLimit = 2048;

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

    CHSText& recipient() { return fRecipient; }
    CHSText& subject() { return fSubject; }
    CHSText& body() { return fBody; }
    CHSText& note() { return fNote; }
    // The host's code when the texts could not all be shown or read back,
    // else 0: a message shown or sent without them would lose them.
    HSErrorCode failure() const { return fFailure; }

private:
    CHSText fRecipient;
    CHSText fSubject;
    CHSText fBody;
    CHSText fNote;  // shown, never saved
    CUITIconItem fIcon;
    HSErrorCode fFailure = 0;
};

#endif
