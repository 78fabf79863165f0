// SPDX-License-Identifier: MIT
// Entry points and the start-up and shutdown order.
#ifndef POSTWICK_PLUGIN_LIFECYCLE_H
#define POSTWICK_PLUGIN_LIFECYCLE_H

#include "plugin/hft.h"

extern "C" {
HSBool PISetupSDK(uint32_t handshakeVersion, PISetupRecord* setup);
HSBool PIHandshake(uint32_t handshakeVersion, PIHandshakeRecord* record);
HSBool ExtensionExportHFT(void);
HSBool ExtensionImportAndRegister(void);
HSBool ExtensionInit(void);
HSBool ExtensionTerm(void);
HSBool EScriptInit(void);
HSBool miPIRegisterNotifications(void);
}

// What the higher layers do at export, init and term. The entry sequence
// lives at the bottom layer and knows them only through this record,
// which the module's main (and a test's stand-in for it) installs before
// the host calls PISetupSDK. Each procedure may raise: the life-cycle
// callback around it runs it in a frame and answers false.
struct PWExtensionHooks {
    HSBool (*exportTables)();
    HSBool (*init)();
    void (*term)();
};
void PWSetExtensionHooks(const PWExtensionHooks* hooks);

#endif
