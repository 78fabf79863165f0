// Start-up and shutdown of the Email command and the exported table.
#include "plugin/lifecycle.h"

int32_t PostwickExportHFT() {
    // Nothing is exported until the mail table is served.
    return 1;
}

HSBool PostwickInit() { return 1; }

void PostwickTerm() {}
