// SPDX-License-Identifier: MIT
// The host exception frame discipline, between the plug-in's frame helper
// and the stand-in's core table.
#include <cstring>

#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ExceptionFrames = BoundPlugin;

// Counts depth down and raises at zero, so a call with depth 5 raises from the sixth nested
// activation (5, 4, 3, 2, 1, 0). No activation returns normally, which is what lets the function
// be [[noreturn]]. Start it at zero or above, as a negative depth moves away from the raise.
[[noreturn]] void raiseFromDeepInside(int depth, HSErrorCode code) {
    if (depth == 0) HSRaise(code);
    raiseFromDeepInside(depth - 1, code);
}

TEST_F(ExceptionFrames, BodyWithoutRaiseLeavesNoFrame) {
    size_t frames = host.framesPushed();
    int ran = 0;
    HSFrameResult r = HSTry([&] { ++ran; });
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(host.framesPushed(), frames);
}

TEST_F(ExceptionFrames, RaiseInNestedCallReachesInnermostFrame) {
    size_t frames = host.framesPushed();
    HSErrorCode innerCode = 0;
    // Stays false only if control goes straight from the raise to the end of the inner HSTry,
    // skipping the rest of its body.
    bool afterRaise = false;
    HSFrameResult outer = HSTry([&] {
        HSFrameResult inner = HSTry([&] {
            raiseFromDeepInside(5, 0x1234);
            afterRaise = true;
        });
        // Reached because the inner frame took the raise and its HSTry returned normally; the
        // outer result must then show no raise at all.
        innerCode = inner.code;
        EXPECT_TRUE(inner.raised);
    });
    EXPECT_FALSE(afterRaise);
    EXPECT_FALSE(outer.raised);
    EXPECT_EQ(innerCode, 0x1234);
    EXPECT_EQ(host.framesPushed(), frames);
}

TEST_F(ExceptionFrames, HandlerReadsCodeAfterPopAndCanReRaiseOutward) {
    size_t frames = host.framesPushed();
    // A start value that the handler has to overwrite, so a handler that never ran shows up in the
    // comparison below.
    size_t framesInHandler = 99;
    HSErrorCode seen = 0;
    HSFrameResult outer = HSTry([&] {
        HSDuring([&] { HSRaise(7); },
                 [&](HSErrorCode code) {
                     // HSDuring has already popped its own frame here. That is why a raise from
                     // the handler goes to the outer HSTry and not back into the same handler: 7
                     // comes in, 8 goes out.
                     framesInHandler = host.framesPushed();
                     seen = code;
                     HSRaise(code + 1);  // passed on to the enclosing frame
                 });
    });
    EXPECT_EQ(framesInHandler, frames + 1);  // only the outer frame is left
    EXPECT_EQ(seen, 7);
    EXPECT_TRUE(outer.raised);
    EXPECT_EQ(outer.code, 8);
    EXPECT_EQ(host.framesPushed(), frames);
}

TEST_F(ExceptionFrames, EarlyReturnPopsFirst) {
    size_t frames = host.framesPushed();
    auto findFirstNegative = [&](const int* v, int n) {
        int found = -1;
        HSTry([&] {
            for (int i = 0; i < n; ++i)
                if (v[i] < 0) {
                    found = i;
                    // Leaves only the lambda, not findFirstNegative. The answer travels out
                    // through found, captured by reference: for 3, 1, -4 the loop stops at index
                    // 2.
                    return;
                }
        });
        return found;
    };
    const int values[] = {3, 1, -4, 1, -5};
    EXPECT_EQ(findFirstNegative(values, 5), 2);
    EXPECT_EQ(host.framesPushed(), frames);
    // A frame pushed afterwards is the innermost again.
    EXPECT_EQ(HSTry([] { HSRaise(3); }).code, 3);
}

TEST_F(ExceptionFrames, SecondFrameAfterFirstWasPopped) {
    HSErrorCode first = HSTry([] { HSRaise(11); }).code;
    HSErrorCode second = HSTry([] { HSRaise(12); }).code;
    EXPECT_EQ(first, 11);
    EXPECT_EQ(second, 12);
}

// Every table operation is written now; a suite's slots past those
// declared are not.
TEST_F(ExceptionFrames, UnwrittenOperationRaisesNamingIt) {
    HFT suite = nullptr;
    ASSERT_EQ(DialogHost::AcquireSuite(DialogHost::GetSuiteBroker(), "KIV List Suite", 4, &suite),
              0);
    // Calls slot 1 of the suite, and the index must match the "operation 1" that the message is
    // searched for below.
    HSFrameResult r = HSTry([&] { reinterpret_cast<void (*)()>(suite[1])(); });
    // Released before the assertions, since a failing ASSERT returns from the test at once and
    // would leave the suite acquired.
    DialogHost::ReleaseSuite(DialogHost::GetSuiteBroker(), "KIV List Suite", 4);
    ASSERT_TRUE(r.raised);
    EXPECT_EQ(r.code, kHSErrNotImplemented);
    char buffer[512];
    const char* message = Support::GetErrorString(r.code, buffer, sizeof buffer);
    ASSERT_NE(message, nullptr);
    EXPECT_NE(
        std::strstr(message,
                    "not implemented in the stand-in viewer: a dialog toolkit suite.operation 1"),
        nullptr)
        << message;
}

using ExceptionFramesDeathTest = BoundPlugin;

// EXPECT_DEATH runs the call in a child process, so the abort does not end the test program, and
// matches the pattern against what the child wrote to stderr. The DeathTest ending of the suite
// name makes googletest run it ahead of the ordinary suites.
TEST_F(ExceptionFramesDeathTest, RaiseWithNoFrameAbortsNamingTheCode) {
    EXPECT_DEATH(Core::RaiseError(0x40000001), "0x40000001.*no exception frame");
}

}  // namespace
