// SPDX-License-Identifier: MIT
#include <csetjmp>

#include "plugin/bindings.h"
#include "plugin/except.h"
#include "plugin/lifecycle.h"

namespace {

enum class Bound { Setup, Import, ImportThroughTool, Optional };

struct TableBinding {
    const char* name;
    HFTVersion version;
    Bound step;
    HFT* table;
    HFTVersion* served;
};

// Every table, in binding order, from the contract's table list.
const TableBinding kTableBindings[] = {
#define PW_BINDING_ROW_(shortName, regName, ops, version, step) \
    {regName, version, Bound::step, &g##shortName##HFT, &g##shortName##Version},
    HFT_ALL_TABLES(PW_BINDING_ROW_)
#undef PW_BINDING_ROW_
};

const PWExtensionHooks* gHooks = nullptr;

// A C++ exception in a life-cycle step can only be an allocation failure.
template <class Body>
bool runStep(Body&& body) {
    return !HSCallbackFrame(static_cast<Body&&>(body), kPWErrNoMemory);
}

// Looks a table up at import-and-register, as its row says.
bool bindAtImport(const TableBinding& b) {
    HSAtom atom = Core::AtomFromString(b.name);
    *b.table = b.step == Bound::ImportThroughTool ? Tool::ToolGetTable(atom, b.version)
                                                  : Core::GetTableByName(atom, b.version);
    *b.served = *b.table ? b.version : 0;
    return *b.table != nullptr;
}

}  // namespace

void PWSetExtensionHooks(const PWExtensionHooks* hooks) { gHooks = hooks; }

extern "C" {

void RestorePlugInFrame(void* frame) { longjmp(static_cast<HSExceptionFrame*>(frame)->jump, 1); }

HSBool PISetupSDK(uint32_t handshakeVersion, PISetupRecord* setup) {
    if (handshakeVersion != kPIHandshakeVersion || !setup ||
        setup->handshakeVersion != handshakeVersion || !setup->coreHFT)
        return 0;
    gCoreHFT = setup->coreHFT;
    gCoreVersion = 0x20000;
    gExtensionID = setup->extensionID;

    bool bound = false;
    bool ran = runStep([&] {
        // The support table first, so that the requests below can ask for
        // versions.
        const TableBinding& support = kTableBindings[0];
        *support.table = Core::GetTableByName(Core::AtomFromString(support.name), support.version);
        if (*support.table) {
            *support.served = support.version;
            *support.served = Support::GetTableVersion(*support.table);
        }
        for (const TableBinding& b : kTableBindings) {
            if (b.step != Bound::Setup) continue;
            if (!HSBoolTrue(GetRequestedHFT(b.name, b.version, b.served, b.table))) {
                // A refused look-up of the core table empties it, and the
                // frame is popped through it.
                gCoreHFT = setup->coreHFT;
                return;
            }
        }
        setup->handshakeCallback = PWCallback(PIHandshake);
        bound = true;
    });
    return ran && bound;
}

HSBool PIHandshake(uint32_t handshakeVersion, PIHandshakeRecord* record) {
    if (handshakeVersion != kPIHandshakeVersion || !record || !gHooks) return 0;
    return runStep([&] {
        record->extensionName = Core::AtomFromString("Postwick");
        record->exportHFTsCallback = PWCallback(ExtensionExportHFT);
        record->importReplaceAndRegisterCallback = PWCallback(ExtensionImportAndRegister);
        record->initCallback = PWCallback(ExtensionInit);
        record->unloadCallback = PWCallback(ExtensionTerm);
    });
}

HSBool ExtensionExportHFT(void) {
    HSBool exported = 0;
    bool ran = runStep([&] { exported = static_cast<HSBool>(gHooks->exportTables() & 0xFFFF); });
    return ran && HSBoolTrue(exported);
}

HSBool ExtensionImportAndRegister(void) {
    bool bound = false;
    bool ran = runStep([&] {
        for (const TableBinding& b : kTableBindings)
            if ((b.step == Bound::Import || b.step == Bound::ImportThroughTool) && !bindAtImport(b))
                return;
        EScriptInit();  // the script table is optional
        bound = HSBoolTrue(miPIRegisterNotifications());
    });
    return ran && bound;
}

HSBool EScriptInit(void) {
    if (gScriptHFT) return 1;
    // Without the script table the plug-in goes on, whatever the look-up did.
    runStep([&] {
        for (const TableBinding& b : kTableBindings)
            if (b.step == Bound::Optional) bindAtImport(b);
    });
    return gScriptHFT != nullptr;
}

HSBool miPIRegisterNotifications(void) { return 1; }

HSBool ExtensionInit(void) {
    HSBool started = 0;
    bool ran = runStep([&] { started = gHooks->init(); });
    return ran && HSBoolTrue(started);
}

HSBool ExtensionTerm(void) {
    // Term runs to the end whatever a step does.
    runStep([] { gHooks->term(); });
    return 1;
}

}  // extern "C"
