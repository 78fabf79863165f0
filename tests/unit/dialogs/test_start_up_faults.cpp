// SPDX-License-Identifier: MIT
// Start-up on a viewer that refuses what the plug-in asks for: the
// plug-in goes on without the features that need it, and never calls
// through a table the viewer did not hand out.
#include <memory>
#include <string>
#include <vector>

#include "dialogs/email_prefs_panel.h"
#include "dialogs/kiv_suites.h"
#include "plugin/except.h"
#include "tests/unit/plugin_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::IsEmpty;

constexpr int32_t kPageList = 0x706C7374;  // 'plst'
constexpr int32_t kCancel = 2;

// Notes the pages the viewer's Preferences offer, then cancels.
class PageLister : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession& d) override {
        ++dialogs;
        for (const fh::ItemView& v : d.items())
            if (v.id == kPageList) pages = v.entries;
        d.press(kCancel);
        return d.ended();
    }
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        return 1;
    }
    std::vector<std::string> pages, alerts;
    int dialogs = 0;
};

bool offers(const std::vector<std::string>& pages, const std::string& name) {
    for (const std::string& p : pages)
        if (p == name) return true;
    return false;
}

// Each suite that the Email page calls: without it the page is not
// registered, the plug-in still starts, and the Preferences open without
// it.
TEST(StartUpFaults, RefusedToolkitSuiteLeavesOutTheEmailPage) {
    const char* const needed[] = {"KIV Dialog Suite", "KIV Item Suite", "UIT Item Suite",
                                  "KIV UIT Conversion Suite", "UIT VisualObject Suite"};
    for (const char* suite : needed) {
        SCOPED_TRACE(suite);
        fh::Host host;
        host.withholdSuite(suite);
        ASSERT_TRUE(startPlugin(host)) << host.report().reason;
        EXPECT_EQ(gUnixPostwickPrefsPanel, nullptr);
        auto driver = std::make_shared<PageLister>();
        host.setDriver(driver);
        host.showPreferences("");
        EXPECT_EQ(driver->dialogs, 1);
        EXPECT_FALSE(offers(driver->pages, "Postwick"));
        EXPECT_THAT(driver->alerts, IsEmpty());
        host.unload();
        EXPECT_EQ(host.suitesHeld(), 0);
    }

    // The same viewer serving every suite offers the page.
    fh::Host host;
    ASSERT_TRUE(startPlugin(host));
    auto driver = std::make_shared<PageLister>();
    host.setDriver(driver);
    host.showPreferences("");
    EXPECT_TRUE(offers(driver->pages, "Postwick"));
    host.unload();
}

// A call into a suite the viewer refused raises instead of crashing.
TEST(StartUpFaults, CallIntoARefusedSuiteRaises) {
    fh::Host host;
    host.withholdSuite("KIV Item Suite");
    ASSERT_TRUE(startPlugin(host));
    EXPECT_EQ(GetKIVSuite(KIVSuite::KIVItemSuite), nullptr);
    HSFrameResult r = HSTry([] { KIVItemSuite::GetBooleanValue(nullptr); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kPWErrNoOperation);
    host.unload();
}

}  // namespace
