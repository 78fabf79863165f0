// SPDX-License-Identifier: MIT
#include "dialogs/compose_email.h"

#include "dialogs/kiv_suites.h"
#include "dialogs/kiv_utils.h"
#include "resources/icons.h"

namespace {

constexpr const char* kComposeIconName = "C_Send_Lg_N.png";

// The viewer draws the icon into the picture.
constexpr unsigned short kComposeIconCustomDraw = 1;

KIVItem item(IKIVDialog dialog, int32_t id) { return KIVDialogSuite::GetItemByID(dialog, id); }

}  // namespace

CUnixComposeEmail::CUnixComposeEmail() : CFolvKIVDialog(nullptr) {}

CUnixComposeEmail::~CUnixComposeEmail() = default;

bool CUnixComposeEmail::execute() {
    return RunModalLayout(kComposeEmailLayout, kComposeEmailDialogID) == kKIVOKItemID;
}

void CUnixComposeEmail::InitSelf() {
    HSText noteCopy = nullptr;
    HSFrameResult failed = HSTry([&] {
        if (HVIconBundle6 bundle = miGetIconBundle6FromName(kComposeIconName))
            fIcon.Init(item(fDialog, kComposeIconItem), bundle, kComposeIconCustomDraw);

        if (HSText note = fNote.getHSText()) noteCopy = SupportExtra::TextDuplicate(note);
        // The dialog follows the note's height, so that nothing below it
        // leaves the window.
        KIVUtils::SetTextAndResize(item(fDialog, kComposeNoteItem), noteCopy, nullptr, 0, 1);

        // A field shown empty where the record had a text is a failure:
        // the message would go out without it.
        KIVItem to = item(fDialog, kComposeToItem);
        KIVUtils::WriteHSText(to, fRecipient.getHSText());
        KIVItemSuite::SetMaxTextLength(to, kComposeToLimit);

        KIVItem subject = item(fDialog, kComposeSubjectItem);
        KIVUtils::WriteHSText(subject, fSubject.getHSText());
        KIVItemSuite::SetMaxTextLength(subject, kComposeSubjectLimit);

        KIVItem body = item(fDialog, kComposeBodyItem);
        KIVItemSuite::SetMaxTextLength(body, kComposeBodyLimit);
        KIVUtils::WriteHSText(body, fBody.getHSText());
    });
    if (noteCopy) HSQuietly([&] { SupportExtra::TextDestroy(noteCopy); });
    if (failed) fFailure = failed.code;
}

HSBool CUnixComposeEmail::Validate() {
    // Outside the frame: the text has a destructor.
    CHSText to(static_cast<HSText const*>(nullptr));
    bool accepted = true;
    HSTry([&] {
        to.adopt(KIVUtils::GetHSText(item(fDialog, kComposeToItem)));
        to.stripSpaces(false);
        accepted = !to.isEmpty();
    });
    return accepted ? 1 : 0;
}

// A field that could not be read is a failure, never an empty text: the
// message would go out without what the user typed.
void CUnixComposeEmail::Save() {
    HSFrameResult failed = HSTry([&] {
        fRecipient.adopt(KIVUtils::ReadHSText(item(fDialog, kComposeToItem)));
        fRecipient.stripSpaces(false);
        fSubject.adopt(KIVUtils::ReadHSText(item(fDialog, kComposeSubjectItem)));
        fSubject.stripSpaces(false);
        fBody.adopt(KIVUtils::ReadHSText(item(fDialog, kComposeBodyItem)));
    });
    if (failed) fFailure = failed.code;
}

// Before its items go: the icon's handlers are removed while its item lives.
void CUnixComposeEmail::DestroySelf() { fIcon.Release(); }
