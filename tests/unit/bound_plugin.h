// A fixture that binds the plug-in's code, linked into the test, to a
// fresh stand-in host, running the same start-up sequence the viewer runs.
#ifndef POSTWICK_TESTS_BOUND_PLUGIN_H
#define POSTWICK_TESTS_BOUND_PLUGIN_H

#include <gtest/gtest.h>

#include "host/folvhost.h"
#include "plugin/host_calls.h"
#include "plugin/lifecycle.h"

// The plug-in's bindings outlive a host in a test process; a fresh host
// starts from a plug-in that has bound nothing, as a freshly loaded module.
inline void resetPluginBindings() {
#define PW_RESET_(shortName, regName, ops) \
    g##shortName##HFT = nullptr;          \
    g##shortName##Version = 0;
    HFT_ALL_TABLES(PW_RESET_)
#undef PW_RESET_
    gExtensionID = 0;
    gHandle = nullptr;
}

// Stands in for the module's main, which a test binary cannot carry.
inline int testEntry(uint32_t hostVersion, uint32_t* accepted, PISetupSDKProc* setup,
                     void* module) {
    gHandle = module;
    *accepted = hostVersion < kPIHandshakeVersion ? hostVersion : kPIHandshakeVersion;
    *setup = PISetupSDK;
    return 1;
}

class BoundPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        resetPluginBindings();
        ASSERT_TRUE(host.start(&testEntry, nullptr)) << host.report().reason;
        blocksAtStart = host.outstandingBlocks();
    }
    void TearDown() override {
        if (host.isLoaded()) host.unload();
    }

    fh::Host host;
    size_t blocksAtStart = 0;
};

#endif
