// SPDX-License-Identifier: MIT
// KIV Item Suite.
#include "host/toolkit/build.h"
#include "host/toolkit/events.h"

namespace fh::tk {
namespace {

using layout::Kind;

// Answers the plug-in's calls on dialog items: making and destroying them, and their text, value,
// bounds and procedures. An operation finds its element through itemOf and works on it directly.
// Setting a text, value or rectangle here notifies nobody, unlike a user's action in the modal
// loop. Create adds items outside the layout tree, and registerItemSuite enters the operations in
// the suite by name.
void* GetUserData(KIVItem i) { return itemOf(i).userData; }
void SetUserData(KIVItem i, void* data) { itemOf(i).userData = data; }
void SetDrawProc(KIVItem i, KIVItemDrawProc proc) { itemOf(i).drawProc = proc; }
void SetTrackProc(KIVItem i, KIVItemTrackProc proc) { itemOf(i).trackProc = proc; }
void SetNotifyProc(KIVItem i, KIVItemNotifyProc proc) { itemOf(i).notifyProc = proc; }
void SetDestroyProc(KIVItem i, KIVItemDestroyProc proc) { itemOf(i).destroyProc = proc; }

void DefaultDraw(KIVItem i, KIVDrawer drawer) {
    itemOf(i);
    drawerOf(drawer);
}
HSBool DefaultTrack(KIVItem i, KIVTracker tracker) {
    itemOf(i);
    trackerOf(tracker);
    return 1;
}
void DefaultNotify(KIVItem i, KIVNotifier notifier) {
    Element& e = itemOf(i);
    // A notify procedure that handles some events itself can pass the rest here; this is how OK
    // and Cancel still end the dialog.
    defaultItemNotify(e, notifierOf(notifier));
}

// Makes an item and lets init finish it. A nonzero answer from init destroys the item again, and
// the caller gets null; the same happens when init destroyed the item itself. Arguments are
// checked before addElement, so a refused call adds nothing to the dialog.
KIVItem Create(KIVDialog d, const HSRect* bounds, const char* itemType, int32_t options,
               KIVItemInitProc init, void* data) {
    Dialog& dialog = dialogOf(d);
    if (!bounds) raiseWithReason(kHSErrBadParameter, "no bounds");
    std::optional<ItemType> type = itemTypeNamed(itemType);
    if (!type) raiseWithReason(kHSErrBadParameter, "unknown item type");
    if (dialog.dying) raiseWithReason(kHSErrBadParameter, "the dialog is being destroyed");
    chargeAllocation("an item");
    // The false keeps the item out of the layout tree, so pictures and transcripts take it after
    // the items of the tree.
    Element& e = addElement(dialog, *type, false);
    // Automatic ids count down: after an item with -5 the next one gets -6.
    e.id = dialog.nextAutoId--;
    e.bounds = *bounds;
    e.options = options;
    e.userData = data;
    int32_t answer = 0;
    // Id, bounds and user data are already in place, so init can read them through the handle.
    if (init) {
        KIVItem handle = &e.kiv;
        callPlugin("item init procedure", [&] { answer = init(handle); });
    }
    if (answer != 0) destroyElement(e);
    return isLive(&e) ? &e.kiv : nullptr;
}

void Destroy(KIVItem i) { destroyElement(itemOf(i)); }

KIVDialog GetDialog(KIVItem i) { return &itemOf(i).dialog->handle; }
int32_t GetID(KIVItem i) { return itemOf(i).id; }
const char* GetTypeName(KIVItem i) { return itemOf(i).typeName; }

void GetBoundsRect(KIVItem i, HSRect* bounds) {
    Element& e = itemOf(i);
    if (!bounds) raiseWithReason(kHSErrBadParameter, "no rectangle");
    *bounds = e.bounds;
}

void SetBoundsRect(KIVItem i, const HSRect* bounds) {
    Element& e = itemOf(i);
    if (!bounds) raiseWithReason(kHSErrBadParameter, "no rectangle");
    e.bounds = *bounds;
}

HSBool IsVisible(KIVItem i) { return itemOf(i).visible ? 1 : 0; }
void SetVisible(KIVItem i, HSBool visible) { itemOf(i).visible = HSBoolTrue(visible); }
KIVFont GetFont(KIVItem i) {
    itemOf(i);
    return &T().dialogFont;
}

void SetWideText(KIVItem i, const uint16_t* units) {
    Element& e = itemOf(i);
    if (!units) raiseWithReason(kHSErrBadParameter, "no text");
    size_t n = 0;
    while (units[n]) ++n;
    e.text.assign(reinterpret_cast<const char16_t*>(units), n);
    // What the program puts into a static text is shown as it is.
    if (e.kind == Kind::StaticText) e.textIsLabel = false;
}

// Copies what fits with a closing zero and returns the units copied, not counting the zero:
// "abcdef" with capacity 4 gives "abc" and returns 3. A capacity of 0 or less returns before the
// buffer is looked at, so the buffer may then be null.
int32_t GetWideText(KIVItem i, uint16_t* buffer, int32_t capacity) {
    Element& e = itemOf(i);
    if (capacity <= 0) return 0;
    if (!buffer) raiseWithReason(kHSErrBadParameter, "no buffer");
    size_t n = std::min(e.text.size(), static_cast<size_t>(capacity) - 1);
    // A cut must not leave half a surrogate pair at the end. U+1F600 is D83D DE00; with capacity 2
    // only D83D would fit, so nothing is copied.
    if (n < e.text.size() && n > 0 && e.text[n - 1] >= 0xD800 && e.text[n - 1] < 0xDC00) --n;
    for (size_t k = 0; k < n; ++k) buffer[k] = e.text[k];
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

// Counted in UTF-16 units; a buffer for the whole text needs one more for the zero.
int32_t GetWideTextLength(KIVItem i) { return static_cast<int32_t>(itemOf(i).text.size()); }

// Zero or less means no limit, stored as -1. The limit is applied to what the user types in the
// modal loop, not to SetWideText.
void SetMaxTextLength(KIVItem i, int32_t units) { itemOf(i).maxLength = units > 0 ? units : -1; }

HSBool GetBooleanValue(KIVItem i) { return itemOf(i).value ? 1 : 0; }

void SetBooleanValue(KIVItem i, HSBool value) {
    Element& e = itemOf(i);
    // Switching a radio button on also switches off the rest of its group. Switching one off
    // clears that one alone, so a group may be left with none selected.
    if (e.kind == Kind::Radio && HSBoolTrue(value)) setRadio(e);
    else e.value = HSBoolTrue(value);
}

}  // namespace

void registerItemSuite(Host::State& s) {
#define FH_OP_(name) \
    setSuiteOp<HFTSig::KIVItemSuite::name>(s, "KIV Item Suite", HFTSel::KIVItemSuite::name, name);
    FH_OP_(GetUserData)
    FH_OP_(SetUserData)
    FH_OP_(SetDrawProc)
    FH_OP_(SetTrackProc)
    FH_OP_(SetNotifyProc)
    FH_OP_(SetDestroyProc)
    FH_OP_(DefaultDraw)
    FH_OP_(DefaultTrack)
    FH_OP_(DefaultNotify)
    FH_OP_(Create)
    FH_OP_(Destroy)
    FH_OP_(GetDialog)
    FH_OP_(GetID)
    FH_OP_(GetTypeName)
    FH_OP_(GetBoundsRect)
    FH_OP_(SetBoundsRect)
    FH_OP_(IsVisible)
    FH_OP_(SetVisible)
    FH_OP_(GetFont)
    FH_OP_(SetWideText)
    FH_OP_(GetWideText)
    FH_OP_(GetWideTextLength)
    FH_OP_(SetMaxTextLength)
    FH_OP_(GetBooleanValue)
    FH_OP_(SetBooleanValue)
#undef FH_OP_
}

}  // namespace fh::tk
