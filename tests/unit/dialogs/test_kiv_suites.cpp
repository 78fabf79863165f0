// SPDX-License-Identifier: MIT
// Acquisition and release of the dialog toolkit's suites and of the string
// access suite.
#include "dialogs/kiv_suites.h"
#include "resources/strings.h"
#include "tests/unit/bound_plugin.h"

namespace {

using Suites = BoundPlugin;

TEST_F(Suites, FirstGetterAcquiresEveryRowOnceAndTerminationReleasesThem) {
    // Start-up acquired them to offer the preferences page; termination
    // releases them and the next getter acquires them again.
    EXPECT_TRUE(gKIVSuitesAcquired);
    host.notify(kHVNotifyAppWillTerminate);
    EXPECT_FALSE(gKIVSuitesAcquired);
    // Start-up may still hold the string access suite.
    const int atStart = host.suitesHeld();
    EXPECT_NE(GetKIVSuite(KIVSuite::KIVDialogSuite), nullptr);
    EXPECT_EQ(host.suitesHeld(), atStart + kKIVSuiteCount);
    EXPECT_TRUE(gKIVSuitesAcquired);
    for (const KIVSuiteRow& row : gKIVSuites) EXPECT_TRUE(row.acquired) << row.name;

    EXPECT_NE(GetKIVSuite(KIVSuite::KIVIconSuite), nullptr);
    AcquireKIVSuitesHelper2();
    EXPECT_EQ(host.suitesHeld(), atStart + kKIVSuiteCount);  // nothing acquired twice

    host.notify(kHVNotifyAppWillTerminate);
    EXPECT_EQ(host.suitesHeld(), atStart);
    for (const KIVSuiteRow& row : gKIVSuites) EXPECT_EQ(row.suite, nullptr) << row.name;
}

TEST_F(Suites, UnloadReleasesWhatWasAcquired) {
    GetKIVSuite(KIVSuite::UITWindowSuite);
    AcquireZStringSuites();
    EXPECT_NE(gTamselAccessSuite, nullptr);
    EXPECT_EQ(host.suitesHeld(), kKIVSuiteCount + 1);  // the string suite once, however often asked
    host.unload();
    EXPECT_EQ(host.suitesHeld(), 0);
    EXPECT_EQ(gTamselAccessSuite, nullptr);
    EXPECT_EQ(host.outstandingBlocks(), 0u);
}

TEST_F(Suites, StringSuiteIsAcquiredOnce) {
    ReleaseZStringSuites();
    const int atStart = host.suitesHeld();
    AcquireZStringSuites();
    AcquireZStringSuites();
    EXPECT_EQ(host.suitesHeld(), atStart + 1);
    ReleaseZStringSuites();
    ReleaseZStringSuites();  // releasing when nothing is held does nothing
    EXPECT_EQ(host.suitesHeld(), atStart);
    EXPECT_EQ(gTamselAccessSuite, nullptr);
}

}  // namespace
