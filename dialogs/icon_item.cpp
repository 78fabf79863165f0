// SPDX-License-Identifier: MIT
#include "dialogs/icon_item.h"

#include "dialogs/kiv_suites.h"
#include "dialogs/kiv_utils.h"

namespace {

// Picture kinds and depths: one the viewer draws into, one that shows the
// bundle itself.
constexpr int32_t kCustomPictureKind = 1;
constexpr int32_t kCustomPictureDepth = 24;
constexpr int32_t kImagePictureKind = 4;
constexpr int32_t kImagePictureDepth = 32;

}  // namespace

// Zero customDraw hands the bundle to the toolkit as the picture's image and installs no handlers;
// any other value leaves the drawing to ImageCallBack.
void CUITIconItem::Init(IKIVItem item, HVIconBundle6 bundle, unsigned short customDraw) {
    fItem = item;
    fBundle = bundle;
    fCustomDraw = customDraw;
    InternalInit();
}

void CUITIconItem::InternalInit() {
    if (!fItem) return;
    UITItem uit = KIVUITConversionSuite::UITItemFromKIVItem(fItem);
    if (!uit) return;  // a plain item has no picture to set up
    UITVisualObject visual = UITVisualObjectSuite::FromItem(uit);
    UITPictureStatic picture = UITPictureStaticSuite::FromItem(uit);

    HSRect bounds{};
    UITVisualObjectSuite::GetBounds(visual, KIVUITItemConstants().coordinateKind, &bounds);

    bool custom = fCustomDraw != 0;
    // The picture takes a size, not coordinates: left 10 and right 42 give a width of 32.
    UITPictureStaticSuite::SetPicture(picture, custom ? kCustomPictureKind : kImagePictureKind,
                                      custom ? kCustomPictureDepth : kImagePictureDepth,
                                      bounds.right - bounds.left, bounds.bottom - bounds.top);
    UITPictureStaticSuite::SetImage(picture, custom ? nullptr : fBundle);
    UITPictureStaticSuite::SetEnabled(picture, 1);

    if (custom) {
        // Told first when the item goes, so that a handler added after it is
        // never removed from an item that is gone.
        fDeleteHandlerID = UITEventSuite::AddHandler(
            uit, kUITEventDelete, KIVProc<UITEventHandler>(&UITDeleteCallBack), this);
        // Both handlers carry this object as their data, so it must not go away before Release has
        // removed them or the item has been deleted.
        fImageHandlerID = UITEventSuite::AddHandler(picture, kUITEventImage,
                                                    KIVProc<UITEventHandler>(&ImageCallBack), this);
    }
    // DoDraw draws into these bounds; they are read once here and not followed afterwards.
    fBounds = bounds;
}

// Zero stands for "no handler"; Release relies on that to decide what to remove.
void CUITIconItem::ResetHandlerID() {
    fImageHandlerID = 0;
    fDeleteHandlerID = 0;
}

CUITIconItem::~CUITIconItem() { Release(); }

void CUITIconItem::Release() {
    IKIVItem item = fItem;
    // Forgotten before anything else, so that a second call, such as the destructor's after an
    // explicit Release, returns at once.
    fItem = nullptr;
    if (!item || (!fImageHandlerID && !fDeleteHandlerID)) return;
    // Without the suites (released at termination) the toolkit is gone.
    if (!gKIVSuites[static_cast<int>(KIVSuite::UITEventSuite)].suite) return;
    HSQuietly([&] {
        UITItem uit = KIVUITConversionSuite::UITItemFromKIVItem(item);
        if (fImageHandlerID)
            UITEventSuite::RemoveHandler(UITPictureStaticSuite::FromItem(uit), fImageHandlerID);
        if (fDeleteHandlerID) UITEventSuite::RemoveHandler(uit, fDeleteHandlerID);
    });
    ResetHandlerID();
}

void CUITIconItem::DoDraw(void* port) {
    if (!fBundle) return;
    HSQuietly([&] { Viewer::DrawIconBundle(fBundle, static_cast<KIVPort>(port), &fBounds, 1); });
}

int32_t CUITIconItem::ImageCallBack(UITEvent event) {
    KIVCallbackFrame([&] {
        auto* object = static_cast<CUITIconItem*>(UITEventSuite::GetHandlerData(event));
        if (!object) return;
        KIVPort port = nullptr;
        // A result of zero means the port was delivered; otherwise this request draws nothing.
        if (UITEventSuite::GetDrawingPort(event, &port) == 0) object->DoDraw(port);
    });
    return 0;
}

int32_t CUITIconItem::UITDeleteCallBack(UITEvent event) {
    KIVCallbackFrame([&] {
        auto* object = static_cast<CUITIconItem*>(UITEventSuite::GetHandlerData(event));
        if (!object) return;
        // The item is going, and its handlers with it: with the item and ids cleared, a later
        // Release makes no toolkit call on it.
        object->fItem = nullptr;
        object->ResetHandlerID();
    });
    return 0;
}
