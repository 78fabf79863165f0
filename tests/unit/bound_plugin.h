// SPDX-License-Identifier: MIT
// A fixture that binds the plug-in's code, linked into the test, to a
// fresh stand-in host, running the same start-up sequence the viewer runs.
#ifndef POSTWICK_TESTS_BOUND_PLUGIN_H
#define POSTWICK_TESTS_BOUND_PLUGIN_H

#include <gtest/gtest.h>

#include <ostream>

#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/text/text.h"
#include "tests/unit/plugin_entry.h"

// The host's counted objects that live now: what a test compares before
// and after the plug-in's work to see that it kept or gave back nothing.
struct HeldObjects {
    size_t cabinets = 0, texts = 0, paths = 0;
    bool operator==(const HeldObjects&) const = default;
};

inline std::ostream& operator<<(std::ostream& o, const HeldObjects& h) {
    return o << "{cabinets " << h.cabinets << ", texts " << h.texts << ", paths " << h.paths << "}";
}

class BoundPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(startPlugin(host)) << host.report().reason;
        blocksAtStart = host.outstandingBlocks();
    }
    void TearDown() override {
        if (host.isLoaded()) host.unload();
    }

    HeldObjects held() { return {fh::liveCabinets(), fh::liveTexts(), fh::livePaths(host)}; }

    fh::Host host;
    size_t blocksAtStart = 0;
};

#endif
