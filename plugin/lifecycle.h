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

// Provided by the other subsystems.
int32_t PostwickExportHFT();
HSBool PostwickInit();
void PostwickTerm();
HSBool mdInit();
void mdTerm();
void ReleaseZStringSuites();

#endif
