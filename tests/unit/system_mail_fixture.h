// SPDX-License-Identifier: MIT
// What the tests of system mail start from: a bound plug-in, a private
// $PATH holding only what a test puts there, a folder for the message
// files, and what capture-sendmail wrote of what the mail program got.
#ifndef POSTWICK_TESTS_SYSTEM_MAIL_FIXTURE_H
#define POSTWICK_TESTS_SYSTEM_MAIL_FIXTURE_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "delivery/process_start.h"
#include "delivery/system_mail.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/message_helpers.h"
#include "tests/unit/saved_environment.h"

namespace system_mail_tests {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace message_helpers;

// Debian's bsd-mailx.
inline constexpr const char* kMailx = "/usr/bin/bsd-mailx";
inline const std::string kFixtures = PW_SOURCE_DIR "/tests/fixtures";

// What capture-sendmail wrote: its words and its standard input.
struct Capture {
    std::vector<std::string> words;
    std::string input;
};

inline std::optional<Capture> readCapture(const std::string& path) {
    std::string text = contents(path);
    size_t newline = text.find('\n');
    if (newline == std::string::npos) return std::nullopt;
    Capture capture;
    size_t at = newline + 1;
    for (int n = std::stoi(text.substr(0, newline)); n > 0; --n) {
        size_t end = text.find('\0', at);
        if (end == std::string::npos) return std::nullopt;
        capture.words.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    capture.input = text.substr(at);
    return capture;
}

using Statuses = std::vector<int>;

inline void record(pid_t, int status, void* context) {
    static_cast<Statuses*>(context)->push_back(status);
}

// Keeps the message of each alert; answers OK.
class AlertRecorder : public fh::UIDriver {
public:
    std::vector<std::string> alerts;
    bool runDialog(fh::DialogSession&) override { return false; }
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        return 1;
    }
};

// A bound plug-in, a private $PATH holding only what a test puts there, a
// folder for the message files, and a capture file for what the mail
// program got.
class SystemMailBase : public BoundPlugin {
protected:
    std::vector<std::string> alerts() const { return recorder->alerts; }
    std::shared_ptr<AlertRecorder> recorder = std::make_shared<AlertRecorder>();

    void SetUp() override {
        BoundPlugin::SetUp();
        host.setDriver(recorder);
        char dir[] = "/tmp/pwmail.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        folder = scratch + "/Postwick";
        bin = scratch + "/bin";
        captured = scratch + "/captured";
        fs::create_directory(folder);
        fs::create_directory(bin);
        env.set("PATH", bin);
        env.set("HOME", scratch);
        env.set("PW_CAPTURE", captured);
        // mailx hands the message to the capture.
        writeFile(scratch + "/mailrc", "set sendmail=" + kFixtures + "/capture-sendmail\n");
        env.set("MAILRC", scratch + "/mailrc");
        install("mailx", kMailx);

        if (fcntl(0, F_GETFD) < 0) {
            ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
        }
        ASSERT_EQ(fstat(0, &inputAtStart), 0);
        descriptorsAtStart = openDescriptors();
    }

    void TearDown() override {
        // Whatever a failed test left running ends before the next.
        endedStatuses();
        pwProcessStartTerm();
        struct stat input;
        EXPECT_EQ(fstat(0, &input), 0);
        EXPECT_EQ(input.st_ino, inputAtStart.st_ino);
        EXPECT_EQ(input.st_dev, inputAtStart.st_dev);
        EXPECT_EQ(openDescriptors(), descriptorsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        env.restore();
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    void install(const std::string& name, const std::string& target, const std::string& dir = "") {
        std::string link = (dir.empty() ? bin : dir) + "/" + name;
        fs::remove(link);
        fs::create_symlink(target, link);
    }

    int send(const char* to, const char* cc, const char* bcc, const char* subject, const char* body,
             const char* attachment = nullptr, const char* customPath = nullptr) {
        return sendByUCBMail(to, cc, bcc, customPath, attachment, subject, body, folder.c_str());
    }

    // The wait statuses of the started processes, once all have ended.
    Statuses endedStatuses() {
        Statuses statuses;
        auto deadline = Clock::now() + kPatience;
        for (;;) {
            pwCollectEndedProcesses(record, &statuses);
            if (pwStartedProcessCount() == 0 || Clock::now() > deadline) break;
            nap();
        }
        EXPECT_EQ(pwStartedProcessCount(), 0u) << "still running";
        return statuses;
    }

    // Every started process collected and its outcome told, as the idle
    // procedure does.
    void reportAll() {
        auto deadline = Clock::now() + kPatience;
        while (pwStartedProcessCount() != 0 && Clock::now() < deadline) {
            pwReportEndedProcesses();
            nap();
        }
        EXPECT_EQ(pwStartedProcessCount(), 0u) << "still running";
    }

    // The files kept in the unsent folder below data, in name order.
    std::vector<std::string> keptFiles(const std::string& data) {
        std::vector<std::string> kept;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(data + "/Postwick/unsent", ec))
            kept.push_back(e.path());
        std::sort(kept.begin(), kept.end());
        return kept;
    }

    // What the mail program got; mailx does not wait for sendmail.
    std::optional<Capture> awaitCapture() {
        for (auto deadline = Clock::now() + kPatience; !fs::exists(captured); nap())
            if (Clock::now() > deadline) return std::nullopt;
        std::optional<Capture> capture = readCapture(captured);
        fs::remove(captured);
        return capture;
    }

    std::vector<std::string> messageFiles() {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
        return names;
    }

    std::string scratch, folder, bin, captured;
    SavedEnvironment env;
    struct stat inputAtStart {};
    int descriptorsAtStart = 0;
};

}  // namespace system_mail_tests

#endif
