// A fixture that binds the plug-in's code, linked into the test, to a
// fresh stand-in host, running the same start-up sequence the viewer runs.
#ifndef POSTWICK_TESTS_BOUND_PLUGIN_H
#define POSTWICK_TESTS_BOUND_PLUGIN_H

#include <gtest/gtest.h>

#include "tests/unit/plugin_entry.h"

class BoundPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startPlugin(host)) << host.report().reason;
        blocksAtStart = host.outstandingBlocks();
    }
    void TearDown() override {
        if (host.isLoaded()) host.unload();
    }

    fh::Host host;
    size_t blocksAtStart = 0;
};

#endif
