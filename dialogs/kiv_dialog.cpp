// SPDX-License-Identifier: MIT
#include "dialogs/kiv_dialog.h"

#include <sys/resource.h>

#include "dialogs/dialog_ids.h"
#include "dialogs/kiv_suites.h"
#include "resources/strings.h"
#include "support/mimemory.h"

namespace {

// Ties a C++ object to a toolkit dialog through the dialog's user data. RunModalLayout passes the
// object in, and the toolkit calls back through static procedures, which find it with objectOf and
// forward to its methods inside KIVCallbackFrame. InitProc stores the dialog handle before calling
// Init, which installs the other procedures, and CFolvKIVDialog::Init then wraps the window,
// attaches the buttons and places the dialog. Until fInitialized is set, tracking and
// notifications get the toolkit's default handling. DestroyProc takes the dialog's parts down, and
// fKeepObject decides whether the object is deleted too.
BaseKIVDialog* objectOf(KIVDialog dialog) {
    return static_cast<BaseKIVDialog*>(KIVDialogSuite::GetUserData(dialog));
}

// A null suite pointer means that suite's functions cannot be called; the destructor asks this
// before it touches the toolkit.
bool suiteHeld(KIVSuite which) { return gKIVSuites[static_cast<int>(which)].suite != nullptr; }

bool sameRect(const HSRect& a, const HSRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void showCursor(int32_t id) {
    HSQuietly([&] { Viewer::SetCursor(Viewer::GetCursorByID(id)); });
}

// The viewer window that wraps a dialog, by the toolkit's style code.
struct WindowStyle {
    int32_t layer;
    uint32_t flags;
};

// The layer also decides whether Init links the window to the document: style 2 gives layer 2 and
// no link, while style 1 falls to the default, layer 3, and is linked.
WindowStyle windowStyle(int32_t styleCode) {
    switch (styleCode) {
    case 0:
    case 10: return {3, 0x8A000000u};
    case 2:
    case 3: return {2, 0x5A000000u};
    case 4:
    case 5: return {2, 0xDA000000u};
    case 7: return {2, 0x1A000000u};
    default:  // 1, 6, 8, 9 and every other code
        return {3, 0x08000000u};
    }
}

// The layer whose windows belong to a document.
constexpr int32_t kDocumentLayer = 3;

// How often the event pump runs at most, in ticks.
constexpr uint32_t kPumpInterval = 6;

// The result of a run that found its dialog already running.
constexpr int32_t kAlreadyRunning = 2;

}  // namespace

// Counts the processor time this process has spent in user mode, not elapsed time, so it stands
// still while the process waits. A tick is 16 ms: 1600 ms gives 100.
uint32_t HSTicks() {
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    uint32_t ms = static_cast<uint32_t>(usage.ru_utime.tv_sec) * 1000u +
                  static_cast<uint32_t>(usage.ru_utime.tv_usec) / 1000u;
    return ms >> 4;
}

// ---------------------------------------------------------------------------
// BaseKIVDialog

BaseKIVDialog::~BaseKIVDialog() {
    // After DestroyProc has run, fDialog is null and nothing is left to do. An object with
    // fKeepObject set leaves its dialog alone.
    if (!fDialog || fKeepObject || !suiteHeld(KIVSuite::KIVDialogSuite)) return;
    KIVDialog dialog = fDialog;
    fDialog = nullptr;
    HSQuietly([&] {
        // Cleared first, so that a procedure the toolkit still calls during Destroy finds no
        // object. That covers TrackProc, which stays installed and then answers false.
        KIVDialogSuite::SetUserData(dialog, nullptr);
        KIVDialogSuite::SetDrawProc(dialog, nullptr);
        KIVDialogSuite::SetNotifyProc(dialog, nullptr);
        KIVDialogSuite::SetDestroyProc(dialog, nullptr);
        KIVDialogSuite::Destroy(dialog);
    });
}

int32_t BaseKIVDialog::Init() {
    AcquireKIVSuites();
    KIVDialogSuite::SetDrawProc(fDialog, KIVProc<KIVDialogDrawProc>(&DrawProc));
    KIVDialogSuite::SetTrackProc(fDialog, KIVProc<KIVDialogTrackProc>(&TrackProc));
    KIVDialogSuite::SetNotifyProc(fDialog, KIVProc<KIVDialogNotifyProc>(&NotifyProc));
    KIVDialogSuite::SetDestroyProc(fDialog, KIVProc<KIVDialogDestroyProc>(&DestroyProc));
    return 0;
}

void BaseKIVDialog::Draw(IKIVDrawer drawer) { KIVDialogSuite::DefaultDraw(fDialog, drawer); }

bool BaseKIVDialog::Track(IKIVTracker tracker) {
    return HSBoolTrue(KIVDialogSuite::DefaultTrack(fDialog, tracker));
}

void BaseKIVDialog::Notify(IKIVNotifier notifier) {
    KIVDialogSuite::DefaultNotify(fDialog, notifier);
}

void BaseKIVDialog::Destroy() {}

int32_t BaseKIVDialog::DisplayAsModal() { return KIVDialogSuite::RunModal(fDialog); }

int32_t BaseKIVDialog::InitProc(KIVDialog dialog) {
    // Stays the answer when the dialog carries no object or Init is interrupted, because result is
    // set only in the last step.
    int32_t result = kKIVErrParam;
    KIVCallbackFrame([&] {
        BaseKIVDialog* object = objectOf(dialog);
        if (!object) return;
        object->fDialog = dialog;
        int32_t r = object->Init();
        // Set whatever code Init returned; from here on TrackProc and NotifyProc call the object
        // instead of the toolkit's defaults.
        object->fInitialized = 1;
        result = r;
    });
    return result;
}

void BaseKIVDialog::DrawProc(KIVDialog dialog, KIVDrawer drawer) {
    KIVCallbackFrame([&] {
        BaseKIVDialog* object = objectOf(dialog);
        if (object && object->fDialog == dialog) object->Draw(drawer);
    });
}

HSBool BaseKIVDialog::TrackProc(KIVDialog dialog, KIVTracker tracker) {
    bool handled = false;
    KIVCallbackFrame([&] {
        BaseKIVDialog* object = objectOf(dialog);
        if (!object || object->fDialog != dialog) return;
        if (!object->fInitialized)
            handled = HSBoolTrue(KIVDialogSuite::DefaultTrack(dialog, tracker));
        else handled = object->Track(tracker);
    });
    return handled ? 1 : 0;
}

void BaseKIVDialog::NotifyProc(KIVDialog dialog, KIVNotifier notifier) {
    KIVCallbackFrame([&] {
        BaseKIVDialog* object = objectOf(dialog);
        if (!object) return;
        if (!object->fInitialized) KIVDialogSuite::DefaultNotify(dialog, notifier);
        else object->Notify(notifier);
    });
}

void BaseKIVDialog::DestroyProc(KIVDialog dialog) {
    KIVCallbackFrame([&] {
        BaseKIVDialog* object = objectOf(dialog);
        if (!object) return;
        // A frame of its own, so that a raise in Destroy still lets the steps below clear the
        // handle and delete the object.
        KIVCallbackFrame([&] { object->Destroy(); });
        // The toolkit is destroying this dialog already: the destructor must
        // not destroy it again.
        object->fDialog = nullptr;
        // RunModalLayout sets fKeepObject, which leaves the object to its caller. Otherwise it is
        // gone after this line and must not be used.
        if (!object->fKeepObject) delete object;
    });
}

// ---------------------------------------------------------------------------
// The OK and Help buttons

CFolvKIVDialogOKButtonItem::CFolvKIVDialogOKButtonItem(IKIVItem item, CFolvKIVDialog* owner)
    : BaseKIVItem(item, nullptr), fOwner(owner) {}

CFolvKIVDialogOKButtonItem::~CFolvKIVDialogOKButtonItem() {
    // Deleted by the toolkit's destroy procedure: the owner must not
    // delete it again.
    if (fOwner && fOwner->fOKItem == this) fOwner->fOKItem = nullptr;
}

void CFolvKIVDialogOKButtonItem::Notify(IKIVNotifier notifier) {
    // Only a user change on the button asks NotifyOK; other notifications go straight to the base
    // class.
    if (fOwner && HSBoolTrue(KIVNotifierSuite::IsOfType(notifier, KIV_USER_CHANGED_NOTIFIER)) &&
        !HSBoolTrue(fOwner->NotifyOK()))
        return;  // swallowed: the dialog stays open
    BaseKIVItem::Notify(notifier);
}

CFolvKIVDialogHelpButtonItem::CFolvKIVDialogHelpButtonItem(IKIVItem item, CFolvKIVDialog* owner)
    : BaseKIVItem(item, nullptr), fOwner(owner) {}

CFolvKIVDialogHelpButtonItem::~CFolvKIVDialogHelpButtonItem() {
    // CFolvKIVDialog::Destroy clears the owner's pointer before deleting the button, so this
    // matters only when the button goes by another way.
    if (fOwner && fOwner->fHelpItem == this) fOwner->fHelpItem = nullptr;
}

void CFolvKIVDialogHelpButtonItem::Notify(IKIVNotifier notifier) {
    if (fOwner && HSBoolTrue(KIVNotifierSuite::IsOfType(notifier, KIV_USER_CHANGED_NOTIFIER)))
        fOwner->DoHelp();
    // Unlike OK, a press of Help is passed on whatever DoHelp did.
    BaseKIVItem::Notify(notifier);
}

// ---------------------------------------------------------------------------
// CFolvKIVDialog

CFolvKIVDialog::CFolvKIVDialog(HVDoc doc) : fDoc(doc) {
    showCursor(kHVCursorBusy);
    if (!fDoc) HSQuietly([&] { fDoc = Viewer::GetActiveDoc(); });
    showCursor(kHVCursorArrow);
}

CFolvKIVDialog::~CFolvKIVDialog() {
    if (fContextHelpID) Support::MemFree(fContextHelpID);
    fContextHelpID = nullptr;
    // Buttons the toolkit has not destroyed yet outlive this object.
    if (fOKItem) fOKItem->fOwner = nullptr;
    // With no owner, a button's Notify skips the dialog calls and only does its base class's work.
    if (fHelpItem) fHelpItem->fOwner = nullptr;
}

int32_t CFolvKIVDialog::Init() {
    int32_t base = BaseKIVDialog::Init();
    if (base != 0) {
        showCursor(kHVCursorArrow);
        return base;
    }

    HSFrameResult failed = HSTry([&] {
        fLayer = DetermineHVWindowLayer();
        uint32_t flags = DetermineHVWindowFlags();
        fWindow = Viewer::WrapPlatformWindow(fLayer, flags, 0, gExtensionID,
                                             KIVDialogSuite::GetWindowRef(fDialog));
        // CleanUpViewerWindow tests the same layer before it unlinks, so the two conditions must
        // stay alike.
        if (fLayer == kDocumentLayer) Viewer::LinkWindowToDocument(fWindow, fDoc);
    });
    // A failure whose code is 0 is reported as kKIVErrParam, since 0 would read as success.
    if (failed) return failed.code ? failed.code : kKIVErrParam;

    // Held before the toolkit is called, so that a raise loses nothing.
    if (KIVItem ok = KIVDialogSuite::GetItemByID(fDialog, kKIVOKItemID)) {
        fOKItem = new CFolvKIVDialogOKButtonItem(IKIVItem(), this);
        fOKItem->Attach(ok);
    }
    if (KIVItem help = KIVDialogSuite::GetItemByID(fDialog, kKIVHelpItemID)) {
        fHelpItem = new CFolvKIVDialogHelpButtonItem(IKIVItem(), this);
        fHelpItem->Attach(help);
    }

    HSRect bounds = GetPrefBounds();
    // Three cases: the default rectangle leaves placement to the viewer, a rectangle with area
    // sets position and size, and one without area sets the position only. With left and right
    // both 40 and top and bottom both 60, the dialog moves to 40, 60 and keeps its size.
    if (sameRect(bounds, kDefaultDialogLoc)) {
        if (fWindow) Viewer::PlaceWindowAtDefault(fWindow);
    } else if (bounds.right > bounds.left && bounds.bottom > bounds.top) {
        KIVDialogSuite::SetBoundsRect(fDialog, &bounds);
    } else {
        KIVDialogSuite::Move(fDialog, bounds.left, bounds.top);
    }
    if (fWindow) Viewer::FinishWindowPlacement(fWindow);

    // Comes after the buttons are attached and the window is placed, so InitSelf can rely on both.
    InitSelf();

    showCursor(kHVCursorArrow);
    return 0;
}

bool CFolvKIVDialog::Track(IKIVTracker tracker) {
    // The key counts only when the dialog has a Help item; the event still goes on to the base
    // class below.
    if (KIVDialogSuite::GetItemByID(fDialog, kKIVHelpItemID) &&
        KIVTrackerSuite::GetActionCode(tracker) == kKIVHelpKeyAction &&
        KIVTrackerSuite::GetVirtualKey(tracker) == kKIVHelpVirtualKey)
        DoHelp();
    return BaseKIVDialog::Track(tracker);
}

void CFolvKIVDialog::Notify(IKIVNotifier notifier) {
    // The default handling comes first, so the bounds read below are those it leaves behind.
    BaseKIVDialog::Notify(notifier);
    if (HSBoolTrue(KIVNotifierSuite::IsOfType(notifier, KIV_WINDOW_MOVED_BY_DRAG)) ||
        HSBoolTrue(KIVNotifierSuite::IsOfType(notifier, KIV_BOUNDS_CHANGED_NOTIFIER))) {
        HSRect bounds{};
        KIVDialogSuite::GetBoundsRect(fDialog, &bounds);
        SetPrefBounds(bounds);
    }
}

void CFolvKIVDialog::CleanUpViewerWindow() {
    HSQuietly([&] {
        // Unlinked while the window still exists; destroying it first would leave a dead window to
        // unlink.
        if (fWindow && fLayer == kDocumentLayer) Viewer::UnlinkWindowFromDocument(fWindow, fDoc);
        if (fWindow) Viewer::DestroyViewerWindow(fWindow);
    });
    // Show and Hide test this and from now on call the toolkit alone.
    fWindow = nullptr;
}

void CFolvKIVDialog::Destroy() {
    // Runs first, while the viewer window and the buttons are still there.
    DestroySelf();
    CleanUpViewerWindow();
    CFolvKIVDialogOKButtonItem* ok = fOKItem;
    CFolvKIVDialogHelpButtonItem* help = fHelpItem;
    // Both pointers are cleared before the deletes, so neither the button destructors nor this
    // object's own destructor comes back to a deleted button.
    fOKItem = nullptr;
    fHelpItem = nullptr;
    delete ok;
    delete help;
}

void CFolvKIVDialog::Show(int show) {
    if (!show) {
        Hide();
        return;
    }
    if (fWindow) HSQuietly([&] { Viewer::ShowViewerWindow(fWindow); });
    KIVDialogSuite::Show(fDialog);
}

void CFolvKIVDialog::Hide() {
    if (fWindow) HSQuietly([&] { Viewer::HideViewerWindow(fWindow); });
    KIVDialogSuite::Hide(fDialog);
}

HSBool CFolvKIVDialog::ValidateAndSave() {
    // Save is reached only with accepted values. It returns nothing, so the answer 1 means that
    // validation passed.
    if (!HSBoolTrue(Validate())) return 0;
    Save();
    return 1;
}

// Refuses by default, and NotifyOK then swallows the OK press: a dialog that should close with OK
// has to supply its own Validate.
HSBool CFolvKIVDialog::Validate() { return 0; }

void CFolvKIVDialog::Save() {}

void CFolvKIVDialog::DoHelp() { Viewer::ShowContextHelp(nullptr, fContextHelpID); }

// Keeps a copy of its own, which the destructor frees; null leaves no help id set.
void CFolvKIVDialog::SetContextHelpID(const char* id) {
    if (fContextHelpID) Support::MemFree(fContextHelpID);
    fContextHelpID = nullptr;
    if (!id) return;
    fContextHelpID = miCopyBytes(id);
}

HSRect CFolvKIVDialog::GetPrefBounds() { return kDefaultDialogLoc; }

void CFolvKIVDialog::SetPrefBounds(HSRect) {}

void CFolvKIVDialog::ProcessEvent() {
    uint32_t now = HSTicks();
    // The first call only starts the clock: the difference is then 0 and nothing is pumped.
    if (fLastPumpTicks == 0) fLastPumpTicks = now;
    // Taken as a distance, so a counter that wrapped to a lower value gives a large difference and
    // not an underflow. With the last pump at 100, 105 returns and 106 pumps.
    uint32_t since = now >= fLastPumpTicks ? now - fLastPumpTicks : fLastPumpTicks - now;
    if (since < kPumpInterval) return;
    DialogHost::ProcessWindowEvents(KIVDialogSuite::GetWindowRef(fDialog));
    fLastPumpTicks = now;
}

void CFolvKIVDialog::ProcessEventOrCancelKeystroke(bool& cancelled) {
    void* data = nullptr;
    HVCancelProc cancel = Viewer::GetCancelProc(&data);
    if (cancel && HSBoolTrue(cancel(data))) {
        // Only ever set to true here, so the caller must start it at false. A cancelled call pumps
        // no events.
        cancelled = true;
        return;
    }
    ProcessEvent();
}

int32_t CFolvKIVDialog::DetermineHVWindowLayer() {
    return windowStyle(KIVDialogSuite::GetDialogStyle(fDialog)).layer;
}

uint32_t CFolvKIVDialog::DetermineHVWindowFlags() {
    return windowStyle(KIVDialogSuite::GetDialogStyle(fDialog)).flags;
}

HSBool CFolvKIVDialog::NotifyOK() {
    // Comes before Validate reads any value.
    KIVHostSuite::PreValidate();
    return ValidateAndSave();
}

HSPlatformWindow CFolvKIVDialog::GetAppropriateParentWindow(HVDoc doc) {
    return doc ? Viewer::GetMainWidget() : nullptr;
}

HVDoc CFolvKIVDialog::DefaultParent() { return Viewer::GetActiveDoc(); }

int32_t CFolvKIVDialog::RunModalLayout(const char* layoutName, int32_t resourceID) {
    // The caller gets 0 when the list is full or the run was interrupted, kAlreadyRunning when the
    // id is listed already, and otherwise what the toolkit's run returned.
    int32_t result = 0;
    bool listed = false;
    HSFrameResult failed;
    {
        StKIVResourceContext resources(nullptr);
        failed = KIVCallbackFrame([&] {
            HVPluginRef plugin = Viewer::GetPluginRef(gExtensionID);
            HVDoc parentDoc = DefaultParent();
            if (DialogIdListContains(resourceID)) {
                result = kAlreadyRunning;
                return;
            }
            // A full list could not keep a second run out: not shown.
            if (!DialogIdListAppend(resourceID)) return;
            listed = true;
            AcquireKIVSuitesHelper2();
            // Must be set before the run: DestroyProc would otherwise delete this object while its
            // caller still uses it.
            fKeepObject = 1;
            fUseConversion = 1;
            HSPlatformWindow parent = GetAppropriateParentWindow(parentDoc);
            // The object is passed as a BaseKIVDialog pointer because objectOf casts the untyped
            // user data back to exactly that type.
            int32_t ended = KIVUITConversionSuite::RunModalFromLayout(
                plugin, layoutName, resourceID, 0, KIVProc<KIVDialogInitProc>(&InitProc),
                static_cast<BaseKIVDialog*>(this), 0, parent);
            DialogIdListRemoveFirst(resourceID);
            // Keeps the cleanup below from removing the id twice, which could take out the entry
            // of another run.
            listed = false;
            result = ended;
        });
        // An interrupted run leaves the list too, or the dialog could never
        // open again in this process.
        if (failed && listed) DialogIdListRemoveFirst(resourceID);
    }
    return failed ? 0 : result;
}
