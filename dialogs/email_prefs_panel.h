// SPDX-License-Identifier: MIT
// The Email preferences page: the choice of mail client and a custom path
// for each client's program, stored in the viewer's preferences.
#ifndef POSTWICK_DIALOGS_EMAIL_PREFS_PANEL_H
#define POSTWICK_DIALOGS_EMAIL_PREFS_PANEL_H

#include "dialogs/prefs_panel.h"
#include "unix/mail_clients.h"

constexpr int32_t kEmailPrefsDialogID = 20001;
// The checkbox of System Mail's form: on for uuencode in the text.
constexpr int32_t kUUEncodeItem = pwFourCC("uuen");
constexpr const char* kEmailPrefsPanelName = "Postwick";

class CUnixPostwickPrefsPanel : public CFolvKIVPrefsPanel {
public:
    typedef void (*ClientItemProc)(KIVItem* item, void* data);

    CUnixPostwickPrefsPanel();
    ~CUnixPostwickPrefsPanel() override;

    void InitSelf() override;
    // Shows why a value is refused and answers false; true accepts.
    HSBool Validate() override;
    void Save() override;
    void DestroySelf() override;

    // Calls callback with the radio item of every client but except, in
    // table order; -1 visits them all.
    void EnumUnixEmailClients(ClientItemProc callback, unixPostwickClient except, void* data);
    static void ResetClientRadio(KIVItem* item, void* data);
    // Unknown or null identifiers select nothing.
    void SetSelectedClient(const char* identifier);
    void MarkSelectedClientRadio();
    // The first client whose radio is on, and a host copy of its
    // identifier; -1 and null when none is on.
    unixPostwickClient GetSelectedClient(char** identifier);
    // The path field's text in the host encoding, as a host block; empty
    // for an empty field.
    char* GetClientPath(unixPostwickClient code);

    // True when the send can read path as typed: empty, from / or ~/, or
    // a bare name for $PATH (exec_search.h, PWPathForm); a relative path
    // and one holding a control character are refused.
    static bool ValidateOnePath(const char* path);
    // Shows one message for each field refused, naming its client and the
    // reason.
    bool ValidateAllClientPaths();
    // Shows one message for each non-empty field whose program is not
    // found: the file tried, or the name and the $PATH searched.
    bool CheckExistenceOfAllClientPaths();

    unixPostwickClient GetSelectedClientCode() const { return selectedClient; }

    // What the page says beside a client's field.
    enum class ClientMark : uint8_t {
        None,         // it cannot work as it is
        Installed,    // its program is there, and what else it needs
        UnknownKind,  // System Mail's program is there, of no kind Postwick knows
    };
    void MarkFoundClients(const ClientMark found[kNumUnixMailClients]);

protected:
    unixPostwickClient selectedClient = kNoClient;
};

// The one panel of the plug-in, made at start-up.
extern CUnixPostwickPrefsPanel* gUnixPostwickPrefsPanel;
CUnixPostwickPrefsPanel* SetupUnixPrefsPanel();

#endif
