// SPDX-License-Identifier: MIT
// What the plug-in does at export, init and term, above the entry
// sequence: the hooks that the module's main installs.
#ifndef POSTWICK_MAIL_EXTENSION_H
#define POSTWICK_MAIL_EXTENSION_H

#include "plugin/lifecycle.h"

extern const PWExtensionHooks kPostwickExtensionHooks;

// Provided by exported_table.cpp and postwick_command.cpp.
int32_t PostwickExportHFT();
HSBool PostwickInit();
void PostwickTerm();

#endif
