// SPDX-License-Identifier: MIT
// Notifiers and trackers handed to the plug-in's procedures, the
// toolkit's default answers, radio groups and the dialog's bounds.
#include <cstring>

#include "host/toolkit/events.h"

namespace fh::tk {

// Carries events from the toolkit to the plug-in's procedures. A notifier or tracker is a record
// on the stack, entered in the toolkit's state for the length of the call, so its handle has a
// meaning only inside the procedure. Items without a notify procedure get the default answer, by
// which OK or Cancel sets ended and endedWith on the dialog for the modal loop to read.
// setDialogBounds notifies the dialog of a change, while setRadio changes values without telling
// the plug-in.
void defaultItemNotify(Element& e, const KIVNotifierRec& n) {
    if (std::strcmp(n.type, KIV_USER_CHANGED_NOTIFIER) != 0 || !e.okCancelButton) return;
    Dialog* d = e.dialog;
    // There must be a running loop to end, and the first press wins: a later one leaves endedWith
    // as it is.
    if (!isLive(d) || d->loopDepth == 0 || d->ended) return;
    d->ended = true;
    d->endedWith = e.id;
}

void notifyItem(Element& e, const char* type) {
    KIVNotifierRec n{type, false};
    State& t = T();
    t.notifiers.insert(&n);
    // The plug-in's procedure replaces the default answer, so one set on OK or Cancel has to call
    // DefaultNotify for the press to end the loop this way.
    if (KIVItemNotifyProc proc = e.notifyProc) {
        KIVItem handle = &e.kiv;
        KIVNotifier notifier = &n;
        callPlugin("item notify procedure", [&] { proc(handle, notifier); });
    } else {
        defaultItemNotify(e, n);
    }
    t.notifiers.erase(&n);
}

void notifyDialog(Dialog& d, const char* type, bool alsoBoundsChanged) {
    KIVDialogNotifyProc proc = d.notifyProc;
    if (!proc) return;  // the default notification does nothing
    KIVNotifierRec n{type, alsoBoundsChanged};
    State& t = T();
    t.notifiers.insert(&n);
    KIVDialog handle = &d.handle;
    KIVNotifier notifier = &n;
    callPlugin("dialog notify procedure", [&] { proc(handle, notifier); });
    t.notifiers.erase(&n);
}

bool trackItem(Element& e, int32_t action, int32_t virtualKey) {
    KIVItemTrackProc proc = e.trackProc;
    if (!proc) return true;
    KIVTrackerRec tracker{action, virtualKey};
    State& t = T();
    t.trackers.insert(&tracker);
    HSBool answer = 0;
    KIVItem handle = &e.kiv;
    KIVTracker tr = &tracker;
    callPlugin("item track procedure", [&] { answer = proc(handle, tr); });
    t.trackers.erase(&tracker);
    return HSBoolTrue(answer);
}

bool trackDialog(Dialog& d, int32_t action, int32_t virtualKey) {
    KIVDialogTrackProc proc = d.trackProc;
    if (!proc) return true;
    KIVTrackerRec tracker{action, virtualKey};
    State& t = T();
    t.trackers.insert(&tracker);
    HSBool answer = 0;
    KIVDialog handle = &d.handle;
    KIVTracker tr = &tracker;
    callPlugin("dialog track procedure", [&] { answer = proc(handle, tr); });
    t.trackers.erase(&tracker);
    return HSBoolTrue(answer);
}

// The bounds are stored before the notification, so the procedure reads the new ones. Equal bounds
// return early, which also stops a procedure that sets the same rectangle again from being
// notified without end.
void setDialogBounds(Dialog& d, const HSRect& r) {
    if (d.bounds.left == r.left && d.bounds.top == r.top && d.bounds.right == r.right &&
        d.bounds.bottom == r.bottom)
        return;
    d.bounds = r;
    notifyDialog(d, KIV_BOUNDS_CHANGED_NOTIFIER);
}

void setRadio(Element& e) {
    e.value = true;
    // A radio button without a group stands alone and switches no other off.
    if (e.groupId.empty()) return;
    for (auto& other : e.dialog->elements)
        if (other.get() != &e && !other->dead && other->kind == layout::Kind::Radio &&
            other->groupId == e.groupId)
            other->value = false;
}

bool notifierIsOfType(const KIVNotifierRec& n, const char* typeName) {
    if (!typeName) return false;
    if (std::strcmp(n.type, typeName) == 0) return true;
    // moveBy sends one notifier for a drag, and this lets it match the bounds change as well as
    // its own type.
    return n.alsoBoundsChanged && std::strcmp(typeName, KIV_BOUNDS_CHANGED_NOTIFIER) == 0;
}

}  // namespace fh::tk
