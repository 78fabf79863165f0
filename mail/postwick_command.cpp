// Start-up and shutdown of the Email command and the exported table.
#include "dialogs/email_prefs_panel.h"
#include "plugin/lifecycle.h"

int32_t PostwickExportHFT() {
    // Nothing is exported until the mail table is served.
    return 1;
}

HSBool PostwickInit() {
    SetupUnixPrefsPanel();
    return 1;
}

void PostwickTerm() {}
