// Start-up and shutdown of the Email command and the exported table.
#include "dialogs/email_prefs_panel.h"
#include "mail/extension.h"
#include "plugin/except.h"

int32_t PostwickExportHFT() {
    // Nothing is exported until the mail table is served.
    return 1;
}

HSBool PostwickInit() {
    // Without its preferences page the plug-in still sends with the client
    // stored before.
    HSQuietly([] { SetupUnixPrefsPanel(); });
    return 1;
}

void PostwickTerm() {}
