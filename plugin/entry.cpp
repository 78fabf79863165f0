#include <csetjmp>

#include "plugin/bindings.h"
#include "plugin/except.h"
#include "plugin/lifecycle.h"

namespace {

struct SetupBinding {
    const char* name;
    HFTVersion version;
    HFT* table;
    HFTVersion* served;
};

// The order matters: SupportTable first so that later requests can ask
// for versions, DialogHostTable last.
const SetupBinding kSetupTables[] = {
    {"SupportTable", 0x60000, &gSupportHFT, &gSupportVersion},
    {"CoreTable", 0x50000, &gCoreHFT, &gCoreVersion},
    {"ObjectTable", 0x60000, &gObjectHFT, &gObjectVersion},
    {"DocModelTable", 0x60000, &gDocModelHFT, &gDocModelVersion},
    {"EditWriteTable", 0x60000, &gEditWriteHFT, &gEditWriteVersion},
    {"EditReadTable", 0x60000, &gEditReadHFT, &gEditReadVersion},
    {"SysFontTable", 0x40000, &gSysFontHFT, &gSysFontVersion},
    {"PageContentTable", 0x60000, &gPageContentHFT, &gPageContentVersion},
    {"ViewerTable", 0x60000, &gViewerHFT, &gViewerVersion},
    {"StructWriteTable", 0x60000, &gStructWriteHFT, &gStructWriteVersion},
    {"StructReadTable", 0x60000, &gStructReadHFT, &gStructReadVersion},
    {"UnixTable", 0x80040001, &gUnixHFT, &gUnixVersion},
    {"SupportExtraTable", 0x60000, &gSupportExtraHFT, &gSupportExtraVersion},
    {"DialogHostTable", 0x50000, &gDialogHostHFT, &gDialogHostVersion},
};

}  // namespace

extern "C" {

void RestorePlugInFrame(void* frame) {
    longjmp(static_cast<HSExceptionFrame*>(frame)->jump, 1);
}

HSBool PISetupSDK(uint32_t handshakeVersion, PISetupRecord* setup) {
    if (handshakeVersion != kPIHandshakeVersion || setup->handshakeVersion != handshakeVersion)
        return 0;
    gCoreHFT = setup->coreHFT;
    gCoreVersion = 0x20000;
    gExtensionID = setup->extensionID;

    gSupportHFT = Core::GetTableByName(Core::AtomFromString("SupportTable"), 0x60000);
    if (gSupportHFT) {
        gSupportVersion = 0x60000;
        gSupportVersion = Support::GetTableVersion(gSupportHFT);
    }

    for (const SetupBinding& b : kSetupTables)
        if (!HSBoolTrue(GetRequestedHFT(b.name, b.version, b.served, b.table))) return 0;

    setup->handshakeCallback = PWCallback(PIHandshake);
    return 1;
}

HSBool PIHandshake(uint32_t handshakeVersion, PIHandshakeRecord* record) {
    if (handshakeVersion != kPIHandshakeVersion) return 0;
    record->extensionName = Core::AtomFromString("Postwick");
    record->exportHFTsCallback = PWCallback(ExtensionExportHFT);
    record->importReplaceAndRegisterCallback = PWCallback(ExtensionImportAndRegister);
    record->initCallback = PWCallback(ExtensionInit);
    record->unloadCallback = PWCallback(ExtensionTerm);
    return 1;
}

HSBool ExtensionExportHFT(void) {
    return static_cast<HSBool>(PostwickExportHFT() & 0xFFFF);
}

HSBool ExtensionImportAndRegister(void) {
    gToolHFT = Core::GetTableByName(Core::AtomFromString("ToolTable"), 0x80070005);
    if (!gToolHFT) return 0;
    gToolVersion = 0x80070005;

    gViewerUIHFT = Tool::ToolGetTable(Core::AtomFromString("ViewerUITable"), 0x60000);
    if (!gViewerUIHFT) return 0;
    gViewerUIVersion = 0x60000;

    EScriptInit();  // the script table is optional
    return miPIRegisterNotifications();
}

HSBool EScriptInit(void) {
    if (!gScriptHFT) {
        gScriptHFT = Core::GetTableByName(Core::AtomFromString("ScriptTable"), 256);
        if (gScriptHFT) gScriptVersion = 256;
    }
    return gScriptHFT != nullptr;
}

HSBool miPIRegisterNotifications(void) { return 1; }

HSBool ExtensionInit(void) {
    mdInit();
    PostwickInit();
    return 1;
}

HSBool ExtensionTerm(void) {
    PostwickTerm();
    mdTerm();
    ReleaseZStringSuites();
    return 1;
}

}  // extern "C"
