// SPDX-License-Identifier: MIT
// BaseKIVItem: one toolkit item bound to one object, whose virtual
// handlers the toolkit's item procedures call. The toolkit's destroy
// procedure deletes the object.
#ifndef POSTWICK_DIALOGS_KIV_ITEM_H
#define POSTWICK_DIALOGS_KIV_ITEM_H

#include "dialogs/kiv_types.h"

class BaseKIVItem {
public:
    // With an item, binds this object to it at once.
    BaseKIVItem(IKIVItem item, void* data);
    BaseKIVItem(const BaseKIVItem&) = delete;
    BaseKIVItem& operator=(const BaseKIVItem&) = delete;

    virtual int32_t Init();
    virtual void Draw(IKIVDrawer drawer);
    virtual bool Track(IKIVTracker tracker);
    virtual void Notify(IKIVNotifier notifier);
    virtual void BaseDraw(IKIVDrawer drawer);
    // Unbinds and destroys the toolkit item while the item suite is there.
    virtual ~BaseKIVItem();
    virtual IKIVItem Create(IKIVDialog dialog, const IKIVRect& bounds, const char* itemType,
                            int options);

    // Stores this object as the item's user data and installs the item
    // procedures. Separate from construction so that an owner can hold the
    // object before the toolkit is called, and lose nothing on a raise.
    void Attach(IKIVItem item);

    IKIVItem GetItem() const { return fItem; }

    static int32_t InitProc(KIVItem item);
    static void DrawProc(KIVItem item, KIVDrawer drawer);
    static HSBool TrackProc(KIVItem item, KIVTracker tracker);
    static void NotifyProc(KIVItem item, KIVNotifier notifier);
    static void DestroyProc(KIVItem item);

protected:
    IKIVItem fItem;
    void* fData;

private:
    void InstallProcs();
};

#endif
