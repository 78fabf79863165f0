// SPDX-License-Identifier: MIT
// CUITIconItem: shows an icon bundle in a picture item, either as the
// picture's image or drawn by the viewer when the toolkit asks for the
// picture's image. A plain member of the dialog object that shows it.
#ifndef POSTWICK_DIALOGS_ICON_ITEM_H
#define POSTWICK_DIALOGS_ICON_ITEM_H

#include "dialogs/kiv_types.h"

class CUITIconItem {
public:
    CUITIconItem() = default;
    CUITIconItem(const CUITIconItem&) = delete;
    CUITIconItem& operator=(const CUITIconItem&) = delete;
    // Removes the handlers while the item lives.
    virtual ~CUITIconItem();
    virtual void DoDraw(void* port);

    void Init(IKIVItem item, HVIconBundle6 bundle, unsigned short customDraw);
    // Removes the handlers and forgets the item, while it still lives: for
    // the dialog's destroy procedure, which runs before its items go.
    void Release();

    static int32_t ImageCallBack(UITEvent event);
    static int32_t UITDeleteCallBack(UITEvent event);

private:
    void InternalInit();
    void ResetHandlerID();

    HVIconBundle6 fBundle = nullptr;  // not owned
    IKIVItem fItem;
    HSRect fBounds{};
    int32_t fCustomDraw = 0;
    int32_t fImageHandlerID = 0;
    int32_t fDeleteHandlerID = 0;
};

#endif
