// SPDX-License-Identifier: MIT
// Starting the plug-in code linked into a test or benchmark program on a
// stand-in host, with the viewer's start-up sequence.
#ifndef POSTWICK_TESTS_PLUGIN_ENTRY_H
#define POSTWICK_TESTS_PLUGIN_ENTRY_H

#include <dlfcn.h>

#include "host/folvhost.h"
#include "mail/extension.h"
#include "plugin/host_calls.h"
#include "plugin/lifecycle.h"
#include "resources/icons.h"

// The plug-in's bindings outlive a host in a test process; a fresh host
// starts from a plug-in that has bound nothing, as a freshly loaded module.
inline void resetPluginBindings() {
#define PW_RESET_(shortName, regName, ops, ...) \
    g##shortName##HFT = nullptr;                \
    g##shortName##Version = 0;
    HFT_ALL_TABLES(PW_RESET_)
#undef PW_RESET_
    gExtensionID = 0;
    gHandle = nullptr;
    miForgetIconBundles();  // they belonged to the host that is gone
}

// Stands in for the module's main, which a test binary cannot carry.
inline int testEntry(uint32_t hostVersion, uint32_t* accepted, PISetupSDKProc* setup,
                     void* module) {
    gHandle = module;
    PWSetExtensionHooks(&kPostwickExtensionHooks);
    *accepted = hostVersion < kPIHandshakeVersion ? hostVersion : kPIHandshakeVersion;
    *setup = PISetupSDK;
    return 1;
}

// The test program is the module that holds the plug-in's code and
// resources, as Postwick.so does when the viewer loads it.
inline void* testModule() { return dlopen(nullptr, RTLD_NOW); }

// Runs the viewer's start-up sequence over the plug-in code in this test.
inline bool startPlugin(fh::Host& host) {
    resetPluginBindings();
    return host.start(&testEntry, testModule());
}

#endif
