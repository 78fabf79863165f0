// SPDX-License-Identifier: MIT
#include "dialogs/kiv_utils.h"

#include <cstring>

#include "dialogs/kiv_suites.h"
#include "support/mimemory.h"

namespace {

// Carries host texts into and out of dialog items as zero-terminated 16-bit units, and shifts a
// dialog's layout when one text changes height. SetTextAndResize drives the layout part: it notes
// the item's old bottom, hides or refits the item to get a signed delta, and applies that delta to
// the other items before it writes the text. The items are found by walking the UIT tree when the
// item belongs to one, and the toolkit's flat item list otherwise. Temporary host objects are
// released in HSWithCleanup blocks, whether or not the work raises. The two UIT constants records
// are the state kept between calls.
const uint16_t kNoUnits[1] = {0};

UITItemConstants gItemConstants{};
// Set only after a successful fetch, so a failed one is tried again on the next call.
bool gItemConstantsFetched = false;
UITVisualObjectConstants gVisualObjectConstants{};
bool gVisualObjectConstantsFetched = false;

bool isEmptyText(HSText text) { return !text || HSBoolTrue(SupportExtra::TextIsEmpty(text)); }

// Whether a walk leaves the item out: the item being set and the listed ones.
bool ignored(int32_t id, int32_t settingID, const int* ignoreIDs) {
    if (id == settingID) return true;
    if (!ignoreIDs) return false;
    // Zero ends the list, so an item whose id is 0 cannot be listed.
    for (const int* p = ignoreIDs; *p; ++p)
        if (*p == id) return true;
    return false;
}

// The items of a plain toolkit dialog that take part in a move.
template <class Visit>
void plainWalk(KIVDialog dialog, int32_t settingID, const int* ignoreIDs, Visit&& visit) {
    for (KIVItem it = KIVDialogSuite::GetItemByID(dialog, -1); it;
         it = KIVDialogSuite::GetNextItem(dialog, it)) {
        int32_t id = KIVItemSuite::GetID(it);
        // Items with a zero or negative id and group items are passed over here. treeWalk has no
        // such test, and moveTree checks for id 0 itself.
        if (id <= 0) continue;
        const char* type = KIVItemSuite::GetTypeName(it);
        if (type && std::strcmp(type, KIV_ITEM_GROUP_TYPE) == 0) continue;
        if (ignored(id, settingID, ignoreIDs)) continue;
        visit(it);
    }
}

// Pre-order over the UIT tree; a node takes part when it is a toolkit
// item that the filter keeps.
template <class Visit>
void treeWalk(UITItem node, int32_t settingID, const int* ignoreIDs, Visit&& visit) {
    KIVItem kiv = KIVUITConversionSuite::KIVItemFromUITItem(node);
    // Leaving a node out does not prune its branch: the children of an ignored container are still
    // visited and must be listed themselves if they are to stay.
    if (kiv && !ignored(KIVItemSuite::GetID(kiv), settingID, ignoreIDs)) visit(node, kiv);
    int32_t n = UITItemSuite::GetChildCount(node);
    for (int32_t i = 0; i < n; ++i)
        if (UITItem child = UITItemSuite::GetChild(node, i))
            treeWalk(child, settingID, ignoreIDs, visit);
}

void visualBounds(UITItem node, HSRect* bounds) {
    UITVisualObjectSuite::GetBounds(UITVisualObjectSuite::FromItem(node),
                                    KIVUITItemConstants().coordinateKind, bounds);
}

// A coordinate at or below the boundary moves, unless it is pinned.
bool moves(int32_t coordinate, int32_t boundary) {
    // The boundary itself counts as below: with a boundary of 60, a coordinate of 60 moves and 59
    // stays. Callers test top and bottom separately, so an item from 40 to 80 keeps its top and
    // stretches at the bottom.
    return coordinate >= boundary && coordinate != kKIVPinnedCoordinate;
}

// A tree node and the top it had before the first item was moved.
struct Collected {
    UITItem node;
    int32_t top;
};

}  // namespace

const UITItemConstants& KIVUITItemConstants() {
    if (!gItemConstantsFetched) {
        // Filled as a local record first, so a failed call cannot leave the shared one half
        // written; the caller then gets the zeroed record.
        UITItemConstants c{1, 0};
        if (UITItemSuite::GetConstants(1, sizeof c, &c) == 0) {
            gItemConstants = c;
            gItemConstantsFetched = true;
        }
    }
    return gItemConstants;
}

const UITVisualObjectConstants& KIVUITVisualObjectConstants() {
    if (!gVisualObjectConstantsFetched) {
        UITVisualObjectConstants c{1};
        if (UITVisualObjectSuite::GetConstants(1, sizeof c, &c) == 0) {
            gVisualObjectConstants = c;
            gVisualObjectConstantsFetched = true;
        }
    }
    return gVisualObjectConstants;
}

namespace {

// The text as zero-terminated 16-bit units for an item, which the caller
// frees; raises when the host cannot convert it.
char* unitsFor(const HSText text) {
    // The preparation for the item is done on a duplicate, which leaves the caller's text out of
    // it. The duplicate goes on both paths; the units outlive this function and pass to setUnits.
    HSText copy = nullptr;
    char* units = nullptr;
    HSWithCleanup(
        [&] {
            copy = SupportExtra::TextDuplicate(text);
            SupportExtra::TextPrepareForItem(copy);
            units = SupportExtra::TextCopyUnicode(copy, kHSUnicodeUTF16);
        },
        [&] { miDestroyTextQuietly(copy); });
    return units;
}

// Takes the units; none empty the item.
void setUnits(IKIVItem item, char* units) {
    if (!units) {
        KIVItemSuite::SetWideText(item, kNoUnits);
        return;
    }
    // The units are freed even when the item refuses them, so a caller must not touch them after
    // this call.
    HSWithCleanup(
        [&] { KIVItemSuite::SetWideText(item, reinterpret_cast<const uint16_t*>(units)); },
        [&] { Support::MemFree(units); });
}

}  // namespace

void KIVUtils::SetHSText(IKIVItem item, const HSText text) {
    char* units = nullptr;
    // Only the conversion is guarded. When it raises, units is still null and the item is emptied,
    // while a raise from setting the item's text still reaches the caller.
    if (text) HSTry([&] { units = unitsFor(text); });
    setUnits(item, units);
}

void KIVUtils::WriteHSText(IKIVItem item, const HSText text) {
    setUnits(item, text ? unitsFor(text) : nullptr);
}

namespace {

// Replaces the contents of text by the item's, or raises.
void readInto(IKIVItem item, HSText text) {
    // Emptied before the length is asked for, so an item without text yields an empty text, not
    // the old contents.
    SupportExtra::TextMakeEmpty(text);
    int32_t length = KIVItemSuite::GetWideTextLength(item);
    if (length <= 0) return;
    uint16_t* buffer = nullptr;
    HSText read = nullptr;
    HSWithCleanup(
        [&] {
            // The buffer is zeroed and has two units to spare: 5 units of text get room for 7. The
            // length of -1 passed below relies on a terminating zero.
            buffer = static_cast<uint16_t*>(
                HSSureCalloc(static_cast<uint32_t>(length) + 2, sizeof(uint16_t)));
            KIVItemSuite::GetWideText(item, buffer, length + 2);
            read = SupportExtra::TextCreateFromUnicode(reinterpret_cast<const char*>(buffer), -1,
                                                       kHSUnicodeUTF16);
            SupportExtra::TextAppend(text, read);
        },
        [&] {
            miDestroyTextQuietly(read);
            if (buffer) Support::MemFree(buffer);
        });
}

HSText newTextOf(IKIVItem item, bool raiseOnFailedRead) {
    HSText text = SupportExtra::TextCreateEmpty();
    // The cleanup runs on success too, so this flag tells it whether the new text goes to the
    // caller or has to be destroyed.
    bool read = false;
    HSWithCleanup(
        [&] {
            if (raiseOnFailedRead) readInto(item, text);
            else KIVUtils::GetHSText(item, text);
            read = true;
        },
        [&] {
            if (!read) miDestroyTextQuietly(text);
        });
    return text;
}

}  // namespace

void KIVUtils::GetHSText(IKIVItem item, HSText text) {
    // A read that failed part way may have left something in the text, so it is emptied again, and
    // a raise from that is swallowed as well.
    if (HSTry([&] { readInto(item, text); })) HSQuietly([&] { SupportExtra::TextMakeEmpty(text); });
}

HSText KIVUtils::GetHSText(IKIVItem item) { return newTextOf(item, false); }

HSText KIVUtils::ReadHSText(IKIVItem item) { return newTextOf(item, true); }

void KIVUtils::ResizeItemToFitText(IKIVItem item, const HSText text) {
    HSRect bounds{};
    KIVItemSuite::GetBoundsRect(item, &bounds);

    // Stays 0 for an empty text, which collapses the item to no height.
    int32_t height = 0;
    HSText copy = nullptr;
    char* units = nullptr;
    KIVPort port = nullptr;
    KIVDrawer drawer = nullptr;
    HSWithCleanup(
        [&] {
            if (isEmptyText(text)) return;
            copy = SupportExtra::TextDuplicate(text);
            units = SupportExtra::TextCopyUnicode(copy, kHSUnicodeUTF16);
            KIVDialog dialog = KIVItemSuite::GetDialog(item);
            port = KIVDrawerSuite::GetPortForWindow(KIVDialogSuite::GetWindowRef(dialog));
            drawer = KIVDrawerSuite::CreateDrawer(port);
            KIVDrawerSuite::SetFont(drawer, KIVItemSuite::GetFont(item));
            height = KIVDrawerSuite::GetWrappedWideTextHeight(
                drawer, reinterpret_cast<const uint16_t*>(units),
                static_cast<int16_t>(bounds.right - bounds.left));
        },
        [&] {
            // The drawer was made from the port, so it is released first. Each release is quiet,
            // so that one failing does not keep the rest from being freed.
            if (drawer) HSQuietly([&] { KIVDrawerSuite::ReleaseDrawer(drawer); });
            if (port) HSQuietly([&] { KIVDrawerSuite::ReleasePort(port); });
            miDestroyTextQuietly(copy);
            if (units) Support::MemFree(units);
        });

    int16_t h = static_cast<int16_t>(height);
    if (h == bounds.bottom - bounds.top) return;
    bounds.bottom = bounds.top + h;
    KIVItemSuite::SetBoundsRect(item, &bounds);
}

namespace {

// The items that a change of one item's height moves: those of the tree
// under root, or of the plain dialog when there is no tree.
struct Moving {
    KIVDialog dialog;
    UITItem root;
    int32_t settingID;
    const int* ignoreIDs;
    int32_t boundary;  // the old bottom of the item set
};

UITItem rootOf(IKIVItem item) {
    // Null when the item has no UIT counterpart; the callers then use the flat walk.
    UITItem root = KIVUITConversionSuite::UITItemFromKIVItem(item);
    if (root)
        while (UITItem parent = UITItemSuite::GetParent(root)) root = parent;
    return root;
}

// A hidden item gives up its place up to the top of the next item below.
int32_t hiddenDelta(IKIVItem item, const Moving& m, int32_t oldTop) {
    KIVItemSuite::SetVisible(item, 0);
    int32_t best = 100000;
    auto consider = [&](KIVItem it) {
        HSRect b{};
        KIVItemSuite::GetBoundsRect(it, &b);
        if (b.top > m.boundary && b.top < best) best = b.top;
    };
    if (m.root)
        treeWalk(m.root, m.settingID, m.ignoreIDs, [&](UITItem, KIVItem kiv) { consider(kiv); });
    else plainWalk(m.dialog, m.settingID, m.ignoreIDs, consider);
    // With the item at 40 to 60 and the next top at 68, the delta is 40 - 68 = -28, which closes
    // the gap as well. With nothing below, it is 40 - 60 = -20, the item's own height.
    int32_t nextTop = best == 100000 ? m.boundary : best;
    return oldTop - nextTop;
}

int32_t shownDelta(IKIVItem item, const HSText text, const Moving& m) {
    KIVItemSuite::SetVisible(item, 1);
    KIVUtils::ResizeItemToFitText(item, text);
    HSRect newBounds{};
    KIVItemSuite::GetBoundsRect(item, &newBounds);
    // The top stays, so the shift of the bottom is the change in height: an item from 40 to 60
    // that grows to 90 gives 30. The bounds must be read after the resize.
    return newBounds.bottom - m.boundary;
}

void movePlain(const Moving& m, int32_t delta) {
    plainWalk(m.dialog, m.settingID, m.ignoreIDs, [&](KIVItem it) {
        HSRect b{};
        KIVItemSuite::GetBoundsRect(it, &b);
        HSRect moved = b;
        if (moves(b.bottom, m.boundary)) moved.bottom += delta;
        if (moves(b.top, m.boundary)) moved.top += delta;
        // Bounds are written only when they changed, which spares the items above the boundary a
        // needless call.
        if (std::memcmp(&moved, &b, sizeof b) != 0) KIVItemSuite::SetBoundsRect(it, &moved);
    });
}

// Collected before anything moves: a container's move may carry its
// children along, and the recorded top tells which ones it did.
void moveTree(const Moving& m, int32_t delta) {
    Collected* collected = nullptr;
    HSWithCleanup(
        [&] {
            uint32_t count = 0;
            // The first walk only counts, to size the array; the second fills it and stops at that
            // count.
            treeWalk(m.root, m.settingID, m.ignoreIDs, [&](UITItem, KIVItem) { ++count; });
            if (count == 0) return;
            collected = static_cast<Collected*>(HSSureCalloc(count, sizeof(Collected)));
            uint32_t n = 0;
            treeWalk(m.root, m.settingID, m.ignoreIDs, [&](UITItem node, KIVItem) {
                if (n == count) return;
                HSRect b{};
                visualBounds(node, &b);
                collected[n++] = {node, b.top};
            });
            for (uint32_t i = 0; i < n; ++i) {
                UITItem node = collected[i].node;
                HSRect b{};
                visualBounds(node, &b);
                KIVItem kiv = KIVUITConversionSuite::KIVItemFromUITItem(node);
                // A top that differs from the recorded one means that an earlier move carried this
                // node along. If a container at 100 moves by 20 and takes its child from 110 to
                // 130, the child is skipped here, or it would move twice.
                if (!kiv || KIVItemSuite::GetID(kiv) == 0 || b.top != collected[i].top) continue;
                HSRect moved = b;
                if (moves(b.top, m.boundary)) moved.top += delta;
                if (moves(b.bottom, m.boundary)) moved.bottom += delta;
                // A stretched item can shrink past its own top: from 40 to 70 with a boundary of
                // 60 and a delta of -40, the bottom would be 30. It is held at 40, giving zero
                // height.
                if (moved.bottom < moved.top) moved.bottom = moved.top;
                if (std::memcmp(&moved, &b, sizeof b) != 0)
                    UITVisualObjectSuite::SetBounds(UITVisualObjectSuite::FromItem(node),
                                                    KIVUITItemConstants().coordinateKind, &moved);
            }
        },
        [&] {
            if (collected) Support::MemFree(collected);
        });
}

}  // namespace

void KIVUtils::SetTextAndResize(IKIVItem item, const HSText text, const int* ignoreIDs,
                                unsigned short noShrink, unsigned short resizeDialog) {
    KIVDialog dialog = KIVItemSuite::GetDialog(item);
    int32_t settingID = KIVItemSuite::GetID(item);
    UITItem root = rootOf(item);
    HSRect oldBounds{};
    KIVItemSuite::GetBoundsRect(item, &oldBounds);
    // The old bottom has to be taken before the item is refitted, since it decides which items
    // count as below.
    Moving m{dialog, root, settingID, ignoreIDs, oldBounds.bottom};

    int32_t delta =
        isEmptyText(text) ? hiddenDelta(item, m, oldBounds.top) : shownDelta(item, text, m);
    // By now the item itself has been hidden or resized; noShrink holds back only the other items
    // and the dialog.
    if (delta == 0 || (noShrink && delta < 0)) {
        SetHSText(item, text);
        return;
    }

    if (resizeDialog) {
        HSRect d{};
        KIVDialogSuite::GetBoundsRect(dialog, &d);
        d.bottom += delta;
        KIVDialogSuite::SetBoundsRect(dialog, &d);
    }

    // The moves run with the flag at 0, and the cleanup puts the previous value back even when a
    // move raises.
    int32_t updateFlag = KIVDialogSuite::GetUpdateFlag(dialog);
    KIVDialogSuite::SetUpdateFlag(dialog, 0);
    HSWithCleanup(
        [&] {
            if (root) moveTree(m, delta);
            else movePlain(m, delta);
        },
        [&] { HSQuietly([&] { KIVDialogSuite::SetUpdateFlag(dialog, updateFlag); }); });
    SetHSText(item, text);
}
