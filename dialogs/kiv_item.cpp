// SPDX-License-Identifier: MIT
#include "dialogs/kiv_item.h"

#include "dialogs/kiv_suites.h"

namespace {

BaseKIVItem* objectOf(KIVItem item) {
    return static_cast<BaseKIVItem*>(KIVItemSuite::GetUserData(item));
}

}  // namespace

BaseKIVItem::BaseKIVItem(IKIVItem item, void* data) : fItem(nullptr), fData(data) {
    if (item) Attach(item);
}

void BaseKIVItem::Attach(IKIVItem item) {
    fItem = item;
    if (!item) return;
    KIVItemSuite::SetUserData(item, this);
    InstallProcs();
}

void BaseKIVItem::InstallProcs() {
    KIVItemSuite::SetDrawProc(fItem, KIVProc<KIVItemDrawProc>(&DrawProc));
    KIVItemSuite::SetTrackProc(fItem, KIVProc<KIVItemTrackProc>(&TrackProc));
    KIVItemSuite::SetNotifyProc(fItem, KIVProc<KIVItemNotifyProc>(&NotifyProc));
    KIVItemSuite::SetDestroyProc(fItem, KIVProc<KIVItemDestroyProc>(&DestroyProc));
}

BaseKIVItem::~BaseKIVItem() {
    // Without the suite (released at termination) the toolkit is gone.
    if (!fItem || !gKIVSuites[static_cast<int>(KIVSuite::KIVItemSuite)].suite) return;
    KIVItem item = fItem;
    fItem = nullptr;
    // Each step on its own, so that one the host refuses cannot leave the
    // item pointing at this object: without its user data or without its
    // destroy procedure the item can no longer reach it.
    HSQuietly([&] { KIVItemSuite::SetUserData(item, nullptr); });
    HSQuietly([&] { KIVItemSuite::SetDestroyProc(item, nullptr); });
    HSQuietly([&] { KIVItemSuite::SetDrawProc(item, nullptr); });
    HSQuietly([&] { KIVItemSuite::SetNotifyProc(item, nullptr); });
    HSQuietly([&] { KIVItemSuite::Destroy(item); });
}

int32_t BaseKIVItem::Init() { return 0; }

void BaseKIVItem::Draw(IKIVDrawer drawer) { KIVItemSuite::DefaultDraw(fItem, drawer); }

bool BaseKIVItem::Track(IKIVTracker tracker) {
    return HSBoolTrue(KIVItemSuite::DefaultTrack(fItem, tracker));
}

void BaseKIVItem::Notify(IKIVNotifier notifier) { KIVItemSuite::DefaultNotify(fItem, notifier); }

void BaseKIVItem::BaseDraw(IKIVDrawer drawer) { Draw(drawer); }

IKIVItem BaseKIVItem::Create(IKIVDialog dialog, const IKIVRect& bounds, const char* itemType,
                             int options) {
    AcquireKIVSuites();
    fItem = KIVItemSuite::Create(dialog, &bounds, itemType, options,
                                 KIVProc<KIVItemInitProc>(&InitProc), this);
    if (fItem) InstallProcs();
    return fItem;
}

int32_t BaseKIVItem::InitProc(KIVItem item) {
    int32_t result = kKIVErrParam;
    KIVCallbackFrame([&] {
        BaseKIVItem* object = objectOf(item);
        if (!object) return;
        object->fItem = item;
        result = object->Init();
    });
    return result;
}

void BaseKIVItem::DrawProc(KIVItem item, KIVDrawer drawer) {
    KIVCallbackFrame([&] {
        if (BaseKIVItem* object = objectOf(item)) object->Draw(drawer);
    });
}

HSBool BaseKIVItem::TrackProc(KIVItem item, KIVTracker tracker) {
    bool handled = false;
    KIVCallbackFrame([&] {
        if (BaseKIVItem* object = objectOf(item)) handled = object->Track(tracker);
    });
    return handled ? 1 : 0;
}

void BaseKIVItem::NotifyProc(KIVItem item, KIVNotifier notifier) {
    KIVCallbackFrame([&] {
        if (BaseKIVItem* object = objectOf(item)) object->Notify(notifier);
    });
}

void BaseKIVItem::DestroyProc(KIVItem item) {
    KIVCallbackFrame([&] {
        BaseKIVItem* object = objectOf(item);
        if (!object) return;
        // The toolkit is destroying this item already; the destructor must
        // not destroy it a second time.
        object->fItem = nullptr;
        delete object;
    });
}
