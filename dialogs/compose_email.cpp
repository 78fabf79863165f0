// SPDX-License-Identifier: MIT
#include "dialogs/compose_email.h"

#include <climits>
#include <utility>

#include "dialogs/kiv_suites.h"
#include "dialogs/kiv_utils.h"
#include "resources/host_error.h"
#include "resources/icons.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"

namespace {

constexpr const char* kComposeIconName = "C_Send_Lg_N.png";

// The viewer draws the icon into the picture.
constexpr unsigned short kComposeIconCustomDraw = 1;

constexpr uint16_t kMessageSize = 1024;

KIVItem item(IKIVDialog dialog, int32_t id) { return KIVDialogSuite::GetItemByID(dialog, id); }

// The text's length in UTF-16 units, the toolkit's measure of a limit.
int32_t unitsOf(HSText text) {
    if (!text || HSBoolTrue(SupportExtra::TextIsEmpty(text))) return 0;
    char* units = SupportExtra::TextCopyUnicode(text, kHSUnicodeUTF16);
    unsigned long n = utf16len(reinterpret_cast<unsigned short*>(units));
    miFreeBlock(units);
    return n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
}

// A field's limit for a text the owner filled in: the usual one, or room
// as large again beyond a text that reaches it, so that nothing is cut and
// the field is not full before the user typed.
int32_t limitFor(int32_t usual, int32_t units) {
    if (units < usual) return usual;
    return units > INT32_MAX - usual ? INT32_MAX : units + usual;
}

}  // namespace

struct CUnixComposeEmail::Field {
    int32_t id;
    CHSText* text;
    int32_t usualLimit;
    StrIDS name;    // in messages
    bool stripped;  // saved without white space at its ends
};

CUnixComposeEmail::Field CUnixComposeEmail::fieldAt(int index) {
    switch (index) {
    case 0: return {kComposeToItem, &fRecipient, kComposeToLimit, IDS_COMPOSE_FIELD_TO, true};
    case 1: return {kComposeCcItem, &fCc, kComposeCcLimit, IDS_COMPOSE_FIELD_CC, true};
    case 2: return {kComposeBccItem, &fBcc, kComposeBccLimit, IDS_COMPOSE_FIELD_BCC, true};
    case 3:
        return {kComposeSubjectItem, &fSubject, kComposeSubjectLimit, IDS_COMPOSE_FIELD_SUBJECT,
                true};
    default: return {kComposeBodyItem, &fBody, kComposeBodyLimit, IDS_COMPOSE_FIELD_BODY, false};
    }
}

CUnixComposeEmail::CUnixComposeEmail() : CFolvKIVDialog(nullptr) {}

CUnixComposeEmail::~CUnixComposeEmail() = default;

bool CUnixComposeEmail::execute() {
    return RunModalLayout(kComposeEmailLayout, kComposeEmailDialogID) == kKIVOKItemID;
}

void CUnixComposeEmail::setAddressCheck(PWComposeAddressCheck check, void* context) {
    fCheck = check;
    fCheckContext = context;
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

        for (int i = 0; i < kFieldCount; ++i) {
            Field f = fieldAt(i);
            KIVItem field = item(fDialog, f.id);
            HSText text = f.text->getHSText();
            // A layout without the field can show nothing in it: an empty
            // one is left out, a filled one is written and fails, so that
            // no recipient goes out unseen.
            if (!field && !(text && !HSBoolTrue(SupportExtra::TextIsEmpty(text)))) continue;
            // The limit first: a toolkit cuts a text to a limit set after it.
            fLimits[i] = limitFor(f.usualLimit, unitsOf(text));
            if (field) KIVItemSuite::SetMaxTextLength(field, fLimits[i]);
            // A field shown empty where the record had a text is a failure:
            // the message would go out without it.
            KIVUtils::WriteHSText(field, text);
        }
    });
    miDestroyTextQuietly(noteCopy);
    if (failed) fFailure = failed.code;
}

// The toolkit takes no key past a field's limit and says nothing: a field
// at its limit may have lost what was typed last.
int CUnixComposeEmail::fullField() {
    for (int i = 0; i < kFieldCount; ++i) {
        KIVItem field = item(fDialog, fieldAt(i).id);
        if (field && fLimits[i] > 0 && KIVItemSuite::GetWideTextLength(field) >= fLimits[i])
            return i;
    }
    return -1;
}

void CUnixComposeEmail::tellFieldFull(int index) {
    char format[kMessageSize];
    char name[kMessageSize];
    char message[kMessageSize * 2];
    if (!mdGetString(IDS_COMPOSE_FIELD_FULL, format, sizeof format)) format[0] = '\0';
    if (!mdGetString(fieldAt(index).name, name, sizeof name)) name[0] = '\0';
    miSnprintfSAFE(message, sizeof message, format, name, static_cast<int>(fLimits[index]));
    Viewer::AlertNote(message);
}

// The owner's check over the three recipients as they will be saved. The
// UTF-8 copies are host blocks, given back on every path; the check runs
// in a frame of its own in which nothing has a destructor.
bool CUnixComposeEmail::checkAddresses(CHSText (&recipients)[3]) {
    if (!fCheck) return true;
    char* texts[3] = {nullptr, nullptr, nullptr};
    bool accepted = false;
    HSFrameResult failed = HSTry([&] {
        for (int i = 0; i < 3; ++i) {
            texts[i] = recipients[i].isEmpty() ? HSstrdup("")
                                               : recipients[i].getStringCopy(
                                                     nullptr, CHSText::unicodeText, kHSUnicodeUTF8);
            if (!texts[i]) HSRaise(kPWErrNoMemory);
        }
        accepted = fCheck(texts[0], texts[1], texts[2], fCheckContext);
    });
    for (char*& text : texts) miFreeBlock(text);
    // Unchecked recipients must not go out: the owner learns why.
    if (failed) fFailure = failed.code;
    return accepted || failed;
}

// Each refusal tells the user why and keeps the dialog open. A host
// failure closes it with the failure kept, so that nothing is sent.
HSBool CUnixComposeEmail::Validate() {
    // Outside the frame: the texts have destructors.
    CHSText recipients[3] = {CHSText(static_cast<HSText const*>(nullptr)),
                             CHSText(static_cast<HSText const*>(nullptr)),
                             CHSText(static_cast<HSText const*>(nullptr))};
    bool blank = false;
    int full = -1;
    HSFrameResult failed = HSTry([&] {
        for (int i = 0; i < 3; ++i) {
            KIVItem field = item(fDialog, fieldAt(i).id);
            if (!field) continue;
            recipients[i].adopt(KIVUtils::ReadHSText(field));
            recipients[i].stripSpaces(false);
        }
        blank = recipients[0].isEmpty();
        if (blank) miAlertString(IDS_COMPOSE_NO_RECIPIENT);
        else if ((full = fullField()) >= 0) tellFieldFull(full);
    });
    if (failed) {
        fFailure = failed.code;
        return 1;
    }
    if (blank || full >= 0) return 0;
    return checkAddresses(recipients) ? 1 : 0;
}

// A field that could not be read is a failure, never an empty text: the
// message would go out without what the user typed.
void CUnixComposeEmail::Save() {
    HSFrameResult failed = HSTry([&] {
        for (int i = 0; i < kFieldCount; ++i) {
            Field f = fieldAt(i);
            KIVItem field = item(fDialog, f.id);
            if (!field) continue;  // shown nothing, and holds nothing (InitSelf)
            f.text->adopt(KIVUtils::ReadHSText(field));
            if (f.stripped) f.text->stripSpaces(false);
        }
    });
    if (failed) fFailure = failed.code;
}

// Before its items go: the icon's handlers are removed while its item lives.
void CUnixComposeEmail::DestroySelf() { fIcon.Release(); }
