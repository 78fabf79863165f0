// SPDX-License-Identifier: MIT
// A page of the viewer's Preferences dialog drawn by the plug-in. The
// object registers a record of procedures with the viewer; the viewer
// builds the page from a layout into its own container (Load), shows and
// hides it, validates and saves it when the user confirms, and disposes
// of it when the dialog closes.
#ifndef POSTWICK_DIALOGS_PREFS_PANEL_H
#define POSTWICK_DIALOGS_PREFS_PANEL_H

#include "dialogs/kiv_types.h"

// The layout's top item, which moves into the viewer's page container.
constexpr int32_t kPrefsPanelRootItemID = KIVItemID("root");

class CFolvKIVPrefsPanel {
public:
    // The name is the localized string at nameIndex; the page comes from
    // the layout resource dialogID.
    CFolvKIVPrefsPanel(long nameIndex, long dialogID, unsigned short panelAtom);
    // A literal name (empty for null) and a layout named by dialogName.
    CFolvKIVPrefsPanel(const char* name, long unused1, const char* dialogName, long unused2,
                       unsigned short panelAtom);
    CFolvKIVPrefsPanel(const CFolvKIVPrefsPanel&) = delete;
    CFolvKIVPrefsPanel& operator=(const CFolvKIVPrefsPanel&) = delete;
    virtual ~CFolvKIVPrefsPanel();

    // Builds the page into parent and reports its size through bounds
    // (right and bottom; left and top stay). Passes the host's raises on.
    virtual void Load(UITItem parent, HSRect* bounds);
    // The argument is not consulted: the page is always shown.
    virtual void Show(int show);
    virtual void Hide();
    virtual void InitSelf() = 0;
    virtual HSBool Validate() = 0;
    virtual void Save() = 0;
    virtual void DestroySelf() = 0;
    virtual void Notify(IKIVNotifier notifier);

    const char* GetName() const { return fName; }
    const HVPrefsPanelRecord& GetRecord() const { return fRecord; }
    bool IsLoaded() const { return HSBoolTrue(fLoaded); }
    bool IsRegistered() const { return fRegistered; }
    UITItem GetRootItem() const { return fRootItem; }

    // The record's procedures; each runs in a frame that no host or C++
    // exception leaves.
    static const char* GetUINameProc(void* clientData);
    static void LoadProc(UITItem parent, HSRect* bounds, void* clientData);
    static void DisposeProc(void* clientData);
    static void ShowProc(void* clientData);
    static void HideProc(void* clientData);
    static HSBool ValidateProc(void* clientData);
    static void SaveDataProc(void* clientData);
    static void NotifyEventProc(void* clientData, KIVNotifier notifier);

protected:
    void InitPrefsPanel(unsigned short panelAtom);
    // An item of the page, looked up below the root; null before Load.
    KIVItem ItemByID(int32_t id) const;

    char fName[256];
    int32_t fDialogID = 0;
    char fDialogName[1024];
    UITVisualObject fRootVisual = nullptr;
    UITItem fRootItem = nullptr;
    HVPrefsPanelRecord fRecord{};
    HSBool fLoaded = 0;

private:
    bool fRegistered = false;  // the viewer accepted the record
};

#endif
