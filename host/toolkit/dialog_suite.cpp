// SPDX-License-Identifier: MIT
// KIV Dialog Suite, KIV Notifier Suite and KIV Tracker Suite.
//
// Operations check their arguments before they make anything with a
// destructor, so that a raise leaves no such object behind.
#include "host/toolkit/events.h"

namespace fh::tk {
namespace {

// Answers the plug-in's calls on dialogs, notifiers and trackers. An operation turns its handle
// into the toolkit's record through dialogOf, notifierOf or trackerOf, then reads or changes that
// record, or passes on to the shared functions that run, move or destroy a dialog. Procedures
// stored here are called later, as when the dialog is painted, tracked or notified.
// registerDialogSuite enters the operations in their three suites by name.
void* GetUserData(KIVDialog d) { return dialogOf(d).userData; }
void SetUserData(KIVDialog d, void* data) { dialogOf(d).userData = data; }
void SetDrawProc(KIVDialog d, KIVDialogDrawProc proc) { dialogOf(d).drawProc = proc; }
void SetTrackProc(KIVDialog d, KIVDialogTrackProc proc) { dialogOf(d).trackProc = proc; }
void SetNotifyProc(KIVDialog d, KIVDialogNotifyProc proc) { dialogOf(d).notifyProc = proc; }
void SetDestroyProc(KIVDialog d, KIVDialogDestroyProc proc) { dialogOf(d).destroyProc = proc; }

// The default drawing of a dialog draws nothing beyond its items.
void DefaultDraw(KIVDialog d, KIVDrawer drawer) {
    dialogOf(d);
    drawerOf(drawer);
}
HSBool DefaultTrack(KIVDialog d, KIVTracker tracker) {
    dialogOf(d);
    trackerOf(tracker);
    // True is also what trackDialog answers for a dialog without a track procedure.
    return 1;
}
void DefaultNotify(KIVDialog d, KIVNotifier notifier) {
    dialogOf(d);
    notifierOf(notifier);
}

// Runs the dialog until it ends and returns the id of the item that ended it, or the loop's own
// result: 2 for a dialog closed as cancelled, 0 for one destroyed while it ran.
int32_t RunModal(KIVDialog d) {
    Dialog& dialog = dialogOf(d);
    // A dialog cannot be run again from inside its own loop, nor once it is dying.
    if (dialog.loopDepth > 0 || dialog.dying)
        raiseWithReason(kHSErrBadParameter, "the dialog is already running");
    int32_t result = runModalLoop(dialog);
    // A destruction left pending is carried out here, when the loop has finished with the dialog.
    // The result is already in a local, so it outlives the dialog.
    if (dialog.destroyPending) {
        dialog.destroyPending = false;
        destroyDialog(dialog);
    }
    collect();
    return result;
}

void Destroy(KIVDialog d) { destroyDialog(dialogOf(d)); }

HSPlatformWindow GetWindowRef(KIVDialog d) { return &dialogOf(d).window; }
int32_t GetDialogStyle(KIVDialog d) { return dialogOf(d).style; }
void Show(KIVDialog d) { dialogOf(d).visible = true; }
void Hide(KIVDialog d) { dialogOf(d).visible = false; }

void GetBoundsRect(KIVDialog d, HSRect* bounds) {
    Dialog& dialog = dialogOf(d);
    if (!bounds) raiseWithReason(kHSErrBadParameter, "no rectangle");
    *bounds = dialog.bounds;
}

void SetBoundsRect(KIVDialog d, const HSRect* bounds) {
    Dialog& dialog = dialogOf(d);
    // A width or height of zero is accepted. The test comes before the bounds change, so a refused
    // rectangle notifies nobody.
    if (!bounds || bounds->right < bounds->left || bounds->bottom < bounds->top)
        raiseWithReason(kHSErrBadParameter, "no rectangle, or an inverted one");
    setDialogBounds(dialog, *bounds);
}

void Move(KIVDialog d, int32_t left, int32_t top) {
    Dialog& dialog = dialogOf(d);
    const HSRect& b = dialog.bounds;
    // The size is kept: a dialog from left 10 to right 110, moved to left 50, ends at right 150. b
    // refers to the live bounds, but the new rectangle is complete before setDialogBounds
    // overwrites them.
    setDialogBounds(dialog, {left, top, left + (b.right - b.left), top + (b.bottom - b.top)});
}

void GetLocalBoundsRect(KIVDialog d, HSRect* bounds) {
    Dialog& dialog = dialogOf(d);
    if (!bounds) raiseWithReason(kHSErrBadParameter, "no rectangle");
    // The same size with its origin at 0, 0: left 10 and right 110 give 0 and 100.
    const HSRect& b = dialog.bounds;
    *bounds = {0, 0, b.right - b.left, b.bottom - b.top};
}

KIVItem GetItemByID(KIVDialog d, int32_t id) {
    Dialog& dialog = dialogOf(d);
    // An id of -1 matches the first live item, which starts a walk that GetNextItem carries on.
    // Where several live items share an id, the first in element order is returned.
    for (auto& e : dialog.elements)
        if (!e->dead && (id == -1 || e->id == id)) return &e->kiv;
    return nullptr;
}

KIVItem GetNextItem(KIVDialog d, KIVItem item) {
    Dialog& dialog = dialogOf(d);
    Element& e = itemOf(item);
    if (e.dialog != &dialog) raiseWithReason(kHSErrBadParameter, "the item is in another dialog");
    // The search starts just after the item's own index, so index must agree with its place in
    // elements. Dead items still hold places and are stepped over; null marks the end of the walk.
    for (size_t i = e.index + 1; i < dialog.elements.size(); ++i)
        if (!dialog.elements[i]->dead) return &dialog.elements[i]->kiv;
    return nullptr;
}

int32_t GetUpdateFlag(KIVDialog d) { return dialogOf(d).updateFlag; }
void SetUpdateFlag(KIVDialog d, int32_t flag) { dialogOf(d).updateFlag = flag; }

HSBool IsOfType(KIVNotifier n, const char* typeName) {
    // A notifier can answer to two type names: a dialog moved by dragging is also a change of
    // bounds.
    return notifierIsOfType(notifierOf(n), typeName) ? 1 : 0;
}

int32_t GetActionCode(KIVTracker t) { return trackerOf(t).action; }
int32_t GetVirtualKey(KIVTracker t) { return trackerOf(t).virtualKey; }

}  // namespace

void registerDialogSuite(Host::State& s) {
// One name picks the signature, the selector and the function above, so the three must be spelled
// alike.
#define FH_OP_(name)                                                                              \
    setSuiteOp<HFTSig::KIVDialogSuite::name>(s, "KIV Dialog Suite", HFTSel::KIVDialogSuite::name, \
                                             name);
    FH_OP_(GetUserData)
    FH_OP_(SetUserData)
    FH_OP_(SetDrawProc)
    FH_OP_(SetTrackProc)
    FH_OP_(SetNotifyProc)
    FH_OP_(SetDestroyProc)
    FH_OP_(DefaultDraw)
    FH_OP_(DefaultTrack)
    FH_OP_(DefaultNotify)
    FH_OP_(RunModal)
    FH_OP_(Destroy)
    FH_OP_(GetWindowRef)
    FH_OP_(GetDialogStyle)
    FH_OP_(Show)
    FH_OP_(Hide)
    FH_OP_(GetBoundsRect)
    FH_OP_(SetBoundsRect)
    FH_OP_(Move)
    FH_OP_(GetLocalBoundsRect)
    FH_OP_(GetItemByID)
    FH_OP_(GetNextItem)
    FH_OP_(GetUpdateFlag)
    FH_OP_(SetUpdateFlag)
#undef FH_OP_
    setSuiteOp<HFTSig::KIVNotifierSuite::IsOfType>(s, "KIV Notifier Suite",
                                                   HFTSel::KIVNotifierSuite::IsOfType, IsOfType);
    setSuiteOp<HFTSig::KIVTrackerSuite::GetActionCode>(
        s, "KIV Tracker Suite", HFTSel::KIVTrackerSuite::GetActionCode, GetActionCode);
    setSuiteOp<HFTSig::KIVTrackerSuite::GetVirtualKey>(
        s, "KIV Tracker Suite", HFTSel::KIVTrackerSuite::GetVirtualKey, GetVirtualKey);
}

}  // namespace fh::tk
