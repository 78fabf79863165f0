// SPDX-License-Identifier: MIT
// The two class layers under every modal dialog of the plug-in.
//
// BaseKIVDialog binds one toolkit dialog to one object and turns the
// toolkit's procedures into virtual calls. CFolvKIVDialog ties the dialog
// to a viewer document and window, places it, wires the OK and Help
// buttons to validation and help, pumps events during long work and runs
// the subclass hooks; RunModalLayout is how a concrete dialog runs itself.
#ifndef POSTWICK_DIALOGS_KIV_DIALOG_H
#define POSTWICK_DIALOGS_KIV_DIALOG_H

#include "dialogs/kiv_item.h"

// No position stored.
constexpr HSRect kDefaultDialogLoc = {0, 0, 0, 0};

class BaseKIVDialog {
public:
    BaseKIVDialog() = default;
    BaseKIVDialog(const BaseKIVDialog&) = delete;
    BaseKIVDialog& operator=(const BaseKIVDialog&) = delete;

    // 0 for success, else an error code that makes the toolkit refuse the
    // dialog.
    virtual int32_t Init();
    virtual void Draw(IKIVDrawer drawer);
    virtual bool Track(IKIVTracker tracker);
    virtual void Notify(IKIVNotifier notifier);
    virtual void Destroy();
    // Destroys a dialog still attached, unless the object is kept.
    virtual ~BaseKIVDialog();
    // The id of the item that ended the modal loop.
    virtual int32_t DisplayAsModal();

    IKIVDialog GetDialog() const { return fDialog; }
    bool KeepsObject() const { return fKeepObject != 0; }

    static int32_t InitProc(KIVDialog dialog);
    static void DrawProc(KIVDialog dialog, KIVDrawer drawer);
    static HSBool TrackProc(KIVDialog dialog, KIVTracker tracker);
    static void NotifyProc(KIVDialog dialog, KIVNotifier notifier);
    static void DestroyProc(KIVDialog dialog);

protected:
    IKIVDialog fDialog;
    int32_t fKeepObject = 0;     // the creator owns the object
    int32_t fUseConversion = 0;  // created through the UIT conversion suite
    int32_t fInitialized = 0;    // Init has returned
};

class CFolvKIVDialog;

class CFolvKIVDialogOKButtonItem : public BaseKIVItem {
public:
    CFolvKIVDialogOKButtonItem(IKIVItem item, CFolvKIVDialog* owner);
    ~CFolvKIVDialogOKButtonItem() override;
    // A press ends the dialog only when the owner validated and saved.
    void Notify(IKIVNotifier notifier) override;

private:
    friend class CFolvKIVDialog;
    CFolvKIVDialog* fOwner;
};

class CFolvKIVDialogHelpButtonItem : public BaseKIVItem {
public:
    CFolvKIVDialogHelpButtonItem(IKIVItem item, CFolvKIVDialog* owner);
    ~CFolvKIVDialogHelpButtonItem() override;
    void Notify(IKIVNotifier notifier) override;

private:
    friend class CFolvKIVDialog;
    CFolvKIVDialog* fOwner;
};

class CFolvKIVDialog : public BaseKIVDialog {
public:
    // A null document stands for the active one.
    explicit CFolvKIVDialog(HVDoc doc);
    ~CFolvKIVDialog() override;

    int32_t Init() override;
    bool Track(IKIVTracker tracker) override;
    void Notify(IKIVNotifier notifier) override;
    void Destroy() override;

    virtual void Show(int show);
    virtual void Hide();
    virtual void InitSelf() = 0;
    virtual HSBool ValidateAndSave();
    virtual HSBool Validate();
    virtual void Save();
    virtual void DestroySelf() = 0;
    virtual void DoHelp();
    virtual void SetContextHelpID(const char* id);
    virtual HSRect GetPrefBounds();
    virtual void SetPrefBounds(HSRect bounds);
    virtual void ProcessEvent();
    virtual void ProcessEventOrCancelKeystroke(bool& cancelled);
    virtual int32_t DetermineHVWindowLayer();
    virtual uint32_t DetermineHVWindowFlags();
    virtual HSBool NotifyOK();

    static HSPlatformWindow GetAppropriateParentWindow(HVDoc doc);
    static HVDoc DefaultParent();

    HVDoc GetDocument() const { return fDoc; }
    HVWindow GetViewerWindow() const { return fWindow; }
    int32_t GetWindowLayer() const { return fLayer; }
    const char* GetContextHelpID() const { return fContextHelpID; }
    CFolvKIVDialogOKButtonItem* GetOKItem() const { return fOKItem; }
    CFolvKIVDialogHelpButtonItem* GetHelpItem() const { return fHelpItem; }

protected:
    // Runs the dialog of the named layout modally, once at a time in the
    // process: the id of the item that ended it, 2 when a dialog with this
    // id is already running, 0 when the host raised.
    int32_t RunModalLayout(const char* layoutName, int32_t resourceID);

private:
    friend class CFolvKIVDialogOKButtonItem;
    friend class CFolvKIVDialogHelpButtonItem;

    void CleanUpViewerWindow();

    uint32_t fLastPumpTicks = 0;  // 0: never pumped
    HVWindow fWindow = nullptr;
    int32_t fLayer = 0;
    CFolvKIVDialogOKButtonItem* fOKItem = nullptr;
    CFolvKIVDialogHelpButtonItem* fHelpItem = nullptr;
    char* fContextHelpID = nullptr;  // host block
    HVDoc fDoc = nullptr;
};

// The process's user CPU time in ticks of 16 milliseconds.
uint32_t HSTicks();

// Viewer cursors shown while the plug-in looks something up, and after.
constexpr int32_t kHVCursorBusy = 1112;
constexpr int32_t kHVCursorArrow = 0;

// A tracked key that asks for help.
constexpr int32_t kKIVHelpKeyAction = -15;
constexpr int32_t kKIVHelpVirtualKey = 14;

#endif
