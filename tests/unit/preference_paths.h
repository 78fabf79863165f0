// SPDX-License-Identifier: MIT
// A path on its way through the viewer's Preferences: a bound plug-in with
// its Email page set up, a private store that the next start reads, the
// programs a path names, and a driver that answers the page with a test's
// step.
#ifndef POSTWICK_TESTS_PREFERENCE_PATHS_H
#define POSTWICK_TESTS_PREFERENCE_PATHS_H

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dialogs/email_prefs_panel.h"
#include "tests/unit/bound_plugin.h"
#include "unix/mail_clients.h"

// Answers the Preferences with the test's step, and every alert with its
// only button.
class PageDriver : public fh::UIDriver {
public:
    std::function<void(fh::DialogSession&)> step;
    std::vector<std::string> alerts;
    bool ended = false;
    bool runDialog(fh::DialogSession& d) override {
        step(d);
        ended = d.ended();
        if (!d.ended()) d.press(2);
        return d.ended();
    }
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        return 1;
    }
};

class PathsThroughThePreferences : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        ASSERT_EQ(SetupUnixPrefsPanel(), gUnixPostwickPrefsPanel);
        char dir[] = "/tmp/pwpaths.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        store = scratch + "/prefs.ini";
        readStore();
    }
    void TearDown() override {
        std::filesystem::remove_all(scratch);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        BoundPlugin::TearDown();
    }

    // As the next start of the viewer finds the store.
    void readStore() {
        std::string error;
        ASSERT_TRUE(host.usePreferenceFile(store, &error)) << error;
    }

    // An executable at these bytes of a path below the scratch folder.
    void program(const std::string& below) {
        std::string path = scratch + below;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0755);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
        close(fd);
    }

    PageDriver& visit(std::function<void(fh::DialogSession&)> step) {
        driver = std::make_shared<PageDriver>();
        driver->step = std::move(step);
        host.setDriver(driver);
        host.showPreferences("Postwick");
        return *driver;
    }

    std::string field(fh::DialogSession& s, const char (&id)[5]) {
        for (const fh::ItemView& v : s.items())
            if (v.id == pwFourCC(id)) return v.text;
        return "<no such field>";
    }

    std::string launcherPath(const char* client) {
        char* path = GetSelectedClientPath(client);
        std::string out = path ? path : "<none>";
        if (path) Support::MemFree(path);
        return out;
    }

    std::string scratch, store;
    std::shared_ptr<PageDriver> driver;
};

#endif
