// SPDX-License-Identifier: MIT
#include "dialogs/prefs_panel.h"

#include "dialogs/kiv_suites.h"
#include "resources/strings.h"
#include "resources/host_error.h"
#include "support/mistring.h"

namespace {

// The temporary dialog is never seen: only its root item is kept.
int32_t HideOnInitProc(KIVDialog dialog) {
    // The viewer calls this while it creates the dialog, so the frame keeps any exception from
    // Hide out of the viewer's code; its result is dropped and creation goes on.
    KIVCallbackFrame([&] { KIVDialogSuite::Hide(dialog); });
    return 0;
}

// clientData is the this pointer that InitPrefsPanel stored, typed as CFolvKIVPrefsPanel, so the
// cast back from void* must name this same class and not a derived one.
CFolvKIVPrefsPanel* panelOf(void* clientData) {
    return static_cast<CFolvKIVPrefsPanel*>(clientData);
}

}  // namespace

CFolvKIVPrefsPanel::CFolvKIVPrefsPanel(long nameIndex, long dialogID, unsigned short panelAtom)
    : fDialogID(static_cast<int32_t>(dialogID)) {
    // Neither buffer has an initializer in the class, so both are terminated here. fDialogName
    // stays empty: this constructor's page is found by fDialogID.
    fName[0] = '\0';
    fDialogName[0] = '\0';
    // A page without its name is not registered: the start-up goes on
    // without it.
    bool named = !HSTry([&] {
        // A lookup that answers false still registers the page, with an empty name; only a raise
        // leaves named false and skips the registration.
        if (!mdGetString(static_cast<StrIDS>(nameIndex), fName, sizeof fName)) fName[0] = '\0';
    });
    if (named) InitPrefsPanel(panelAtom);
}

CFolvKIVPrefsPanel::CFolvKIVPrefsPanel(const char* name, long, const char* dialogName, long,
                                       unsigned short panelAtom) {
    fName[0] = '\0';
    fDialogName[0] = '\0';
    if (name) miStrncpySAFE(fName, name, sizeof fName);
    if (dialogName) miStrncpySAFE(fDialogName, dialogName, sizeof fDialogName);
    InitPrefsPanel(panelAtom);
}

CFolvKIVPrefsPanel::~CFolvKIVPrefsPanel() {
    // The viewer holds the address of fRecord, so an accepted record must be withdrawn before the
    // object's memory goes.
    if (fRegistered) HSQuietly([&] { ViewerUI::UnregisterPrefsPanel(&fRecord); });
}

void CFolvKIVPrefsPanel::InitPrefsPanel(unsigned short panelAtom) {
    fRecord = HVPrefsPanelRecord{};
    fRecord.size = sizeof(HVPrefsPanelRecord);
    fRecord.name = panelAtom;
    fRecord.clientData = this;
    // Runs while the plug-in starts: a viewer that refuses the page must
    // not stop the rest of the start-up.
    KIVCallbackFrame([&] {
        fRecord.getUIName = PWCallback(&GetUINameProc);
        fRecord.load = PWCallback(&LoadProc);
        fRecord.dispose = PWCallback(&DisposeProc);
        fRecord.show = PWCallback(&ShowProc);
        fRecord.hide = PWCallback(&HideProc);
        fRecord.validate = PWCallback(&ValidateProc);
        fRecord.saveData = PWCallback(&SaveDataProc);
        fRecord.notifyEvent = PWCallback(&NotifyEventProc);
        // Set last: when making a callback or registering raises, fRegistered stays false and the
        // destructor has nothing to withdraw.
        fRegistered = HSBoolTrue(ViewerUI::RegisterPrefsPanel(&fRecord));
    });
}

void CFolvKIVPrefsPanel::Load(UITItem parent, HSRect* bounds) {
    KIVDialog temporary = nullptr;
    bool moved = false;
    // Declared outside the block so that the failure outlives the resource context: the temporary
    // dialog is destroyed inside it, and the raise comes after it has ended.
    HSFrameResult failed;
    {
        StKIVResourceContext resources(nullptr);
        failed = KIVCallbackFrame([&] {
            temporary = KIVUITConversionSuite::CreateDialogFromLayout(
                Viewer::GetPluginRef(gExtensionID), fDialogName, fDialogID, 0,
                KIVProc<KIVDialogInitProc>(&HideOnInitProc), nullptr, 0, 0);
            KIVItem root = KIVDialogSuite::GetItemByID(temporary, kPrefsPanelRootItemID);
            fRootItem = KIVUITConversionSuite::UITItemFromKIVItem(root);
            fRootVisual = UITVisualObjectSuite::FromItem(fRootItem);
            UITItemSuite::SetParent(fRootItem, parent);
            // From here the root belongs to parent and survives the temporary dialog, so a later
            // failure must keep the root pointers.
            moved = true;

            // The size has to be read before the temporary dialog goes. With left 10, top 20 and a
            // local right of 300 and bottom of 200, bounds gets right 310 and bottom 220.
            HSRect local{};
            KIVDialogSuite::GetLocalBoundsRect(temporary, &local);
            if (bounds) {
                bounds->right = bounds->left + local.right;
                bounds->bottom = bounds->top + local.bottom;
            }
            KIVDialogSuite::Destroy(temporary);
            // Cleared so that a raise from Hide or InitSelf does not make the clean-up below
            // destroy the dialog a second time.
            temporary = nullptr;

            // The page starts hidden and waits for ShowProc. InitSelf runs once the root pointers
            // are set, so it can use ItemByID.
            Hide();
            InitSelf();
            fLoaded = 1;
        });
        if (failed && temporary) HSQuietly([&] { KIVDialogSuite::Destroy(temporary); });
    }
    if (failed && !moved) {
        // The root went with the temporary dialog.
        fRootItem = nullptr;
        fRootVisual = nullptr;
    }
    if (failed) HSRaise(failed.code);
}

void CFolvKIVPrefsPanel::Show(int) {
    if (fRootVisual) UITVisualObjectSuite::SetVisible(fRootVisual, 1);
}

void CFolvKIVPrefsPanel::Hide() {
    if (fRootVisual) UITVisualObjectSuite::SetVisible(fRootVisual, 0);
}

void CFolvKIVPrefsPanel::Notify(IKIVNotifier) {}

KIVItem CFolvKIVPrefsPanel::ItemByID(int32_t id) const {
    if (!fRootItem) return nullptr;
    return KIVUITConversionSuite::KIVItemByIDUnder(fRootItem, id);
}

const char* CFolvKIVPrefsPanel::GetUINameProc(void* clientData) {
    return panelOf(clientData)->GetName();
}

void CFolvKIVPrefsPanel::LoadProc(UITItem parent, HSRect* bounds, void* clientData) {
    // A page that cannot be built stays empty; the user learns why.
    if (HSFrameResult failed = KIVCallbackFrame([&] { panelOf(clientData)->Load(parent, bounds); }))
        miAlertHostError(failed.code);
}

void CFolvKIVPrefsPanel::DisposeProc(void* clientData) {
    CFolvKIVPrefsPanel* panel = panelOf(clientData);
    // fLoaded is set only after InitSelf returned, so a page whose first load failed gets no
    // DestroySelf.
    if (panel->IsLoaded()) KIVCallbackFrame([&] { panel->DestroySelf(); });
}

void CFolvKIVPrefsPanel::ShowProc(void* clientData) {
    if (HSFrameResult failed = KIVCallbackFrame([&] { panelOf(clientData)->Show(1); }))
        miAlertHostError(failed.code);
}

void CFolvKIVPrefsPanel::HideProc(void* clientData) {
    KIVCallbackFrame([&] { panelOf(clientData)->Hide(); });
}

HSBool CFolvKIVPrefsPanel::ValidateProc(void* clientData) {
    // A check that could not finish keeps the dialog open.
    HSBool accepted = 0;
    KIVCallbackFrame([&] { accepted = panelOf(clientData)->Validate(); });
    return accepted;
}

void CFolvKIVPrefsPanel::SaveDataProc(void* clientData) {
    KIVCallbackFrame([&] { panelOf(clientData)->Save(); });
}

void CFolvKIVPrefsPanel::NotifyEventProc(void* clientData, KIVNotifier notifier) {
    KIVCallbackFrame([&] { panelOf(clientData)->Notify(notifier); });
}
