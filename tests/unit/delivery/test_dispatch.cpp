// SPDX-License-Identifier: MIT
// The dispatcher: a mail request record handed to the selected client, with
// recording programs standing in for the clients and mailx, the viewer's
// question, Preferences and the Compose Email dialog answered by a test
// driver.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "delivery/dispatch.h"
#include "delivery/process_start.h"
#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/text/text.h"
#include "plugin/except.h"
#include "support/mail_keys.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/english_texts.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/saved_environment.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

constexpr int32_t kOK = 1;
constexpr int32_t kCancel = 2;
constexpr int32_t kComposeTo = 0x746F2020;    // 'to  '
constexpr int32_t kComposeNote = 0x6E6F7465;  // 'note'
constexpr const char* kSection = "UnixPostwickPrefs";

const std::string kConfigure = englishText("IDS_UNIX_BAD_EMAIL_CONFIG_SHOW_PREF");
const std::string kNotConfigured = englishText("IDS_UNIX_BAD_EMAIL_CONFIG");
// The message for a program that is not a file to run, @ standing for
// the scratch folder.
const std::string kFolderAsKMail =
    "KMail: @ is not a file you may read and execute. Please check the path in Edit > "
    "Preferences > Postwick.";
const std::string kAttachedNote = englishText("IDS_UNIX_FILE_ATTACHED");
const std::string kAskNote = englishText("IDS_UNIX_ASK_FOR_RECIPIENT");
// Without mailx in the test's $PATH, @ standing for the scratch folder.
const std::string kMailxNotInPath =
    "System Mail (mail): the program mailx cannot be found in $PATH (@/bin), or it is not "
    "executable there. Please type the complete path to the program in Edit > Preferences > "
    "Postwick, or add its folder to $PATH.";

// The record's text under key, in UTF-8; "" when absent.
std::string textOf(HSCabinet record, const char* key) {
    if (!HSBoolTrue(SupportExtra::CabinetHasKey(record, key))) return "";
    char* bytes =
        SupportExtra::TextCopyUnicode(SupportExtra::CabinetGetText(record, key), kHSUnicodeUTF8);
    std::string text = bytes ? bytes : "";
    if (bytes) Support::MemFree(bytes);
    return text;
}

// Answers each alert with the next of its answers (1 when none is left)
// and each dialog with the step for its layout, keeping what it saw.
class Driver : public fh::UIDriver {
public:
    std::vector<int> answers;
    std::function<void(fh::DialogSession&)> compose, preferences;
    std::vector<std::string> alerts, dialogs;
    std::vector<fh::ItemView> composeItems;

    bool runDialog(fh::DialogSession& d) override {
        dialogs.push_back(d.layoutName());
        if (d.layoutName() == "preferences") {
            if (preferences) preferences(d);
        } else {
            composeItems = d.items();
            if (compose) compose(d);
        }
        if (!d.ended()) d.press(kCancel);
        return d.ended();
    }
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        if (answers.empty()) return 1;
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

// A field's contents, or a static text's.
std::string itemText(const std::vector<fh::ItemView>& items, int32_t id) {
    for (const fh::ItemView& v : items)
        if (v.id == id) return v.kind == "edit_text" ? v.text : v.label;
    return "<no item>";
}

class Dispatch : public BoundPlugin {
protected:
    std::string atScratch(std::string text) const {
        for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, scratch);
        return text;
    }
    void SetUp() override {
        BoundPlugin::SetUp();
        char dir[] = "/tmp/pwdispatch.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        fs::create_directories(scratch + "/bin");
        env.set("PATH", scratch + "/bin");
        // Every program of the send records its words and its standard
        // input, then ends.
        for (const char* program :
             {"mailx", "mail", "kmail", "evolution", "xterm", "mutt", "netscape"})
            recorder(scratch + "/bin/" + program);
        env.set("PW_RECORD", scratch + "/record");
        // A private folder of this test's own: tests running beside it make
        // and remove files in the shared one.
        env.set("FOLVHOST_TMPDIR", scratch + "/private");
        driver = std::make_shared<Driver>();
        host.setDriver(driver);
        heldAtStart = held();
        record = SupportExtra::NewCabinet();
    }
    void TearDown() override {
        SupportExtra::DestroyCabinet(record);
        while (pwStartedProcessCount() > 0) {
            pwCollectEndedProcesses(nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(held(), heldAtStart);
        // The Compose Email dialog's icon stays cached until the plug-in goes.
        host.unload();
        EXPECT_EQ(host.outstandingBlocks(), 0u);
        env.restore();
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    static void recorder(const std::string& path) {
        std::ofstream(path) << "#!/bin/sh\n"
                               "{ printf 'program=%s\\n' \"$0\"; for w in \"$@\"; do printf "
                               "'word=%s\\n' \"$w\"; done;"
                               " printf 'input:\\n'; /bin/cat; } > \"$PW_RECORD.tmp\" 2>&1\n"
                               "/bin/mv \"$PW_RECORD.tmp\" \"$PW_RECORD\"\n";
        chmod(path.c_str(), 0755);
    }

    // What the started program recorded, or "" when nothing ran within a
    // few seconds.
    std::string recorded(int waitMs = 5000) {
        const std::string file = scratch + "/record";
        for (int waited = 0; waited < waitMs && !fs::exists(file); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        if (fs::exists(folder))
            for (const auto& e : fs::recursive_directory_iterator(folder))
                names.push_back(e.path());
        std::sort(names.begin(), names.end());
        return names;
    }
    bool nothingStarted() { return pwStartedProcessCount() == 0 && recorded(300).empty(); }

    void putText(const char* key, const char* utf8) {
        SupportExtra::CabinetPutText(record, key,
                                     SupportExtra::TextCreateFromEncoded(utf8, kHSEncodingUTF8));
    }
    void attach(const std::string& file) {
        std::ofstream(file) << "%PDF-1.4\n% a document\n";
        SupportExtra::CabinetPutPath(
            record, kMailAttachment, Support::GetDefaultFileSys(),
            Support::CreatePathName(Support::GetDefaultFileSys(), Core::AtomFromString("POSIXPath"),
                                    file.c_str(), nullptr));
    }
    bool hasTemporary() { return HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailTemporary)); }
    HSFrameResult send() {
        return HSTry([&] { SendMessage(StartMailService(), record); });
    }

    std::string scratch;
    SavedEnvironment env;
    std::shared_ptr<Driver> driver;
    HSCabinet record = nullptr;
    HeldObjects heldAtStart;
};

TEST_F(Dispatch, NoClientAndTheQuestionDeclined) {
    driver->answers = {2};
    putText(kMailTo, "ann@example.org");
    SupportExtra::CabinetPutBool(record, kMailTemporary, 1);
    EXPECT_FALSE(send().raised);
    EXPECT_EQ(driver->alerts, (std::vector<std::string>{kConfigure}));
    EXPECT_THAT(driver->dialogs, IsEmpty());
    EXPECT_TRUE(nothingStarted());
    EXPECT_TRUE(hasTemporary());
}

TEST_F(Dispatch, QuestionAcceptedButNothingChosen) {
    driver->answers = {1};
    HSFrameResult r = send();
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kPWErrReported);
    EXPECT_EQ(driver->dialogs, (std::vector<std::string>{"preferences"}));
    EXPECT_EQ(driver->alerts, (std::vector<std::string>{kConfigure, kNotConfigured}));
    EXPECT_TRUE(nothingStarted());
}

TEST_F(Dispatch, QuestionAcceptedThenSystemMailChosenAndSent) {
    driver->answers = {1};
    driver->preferences = [](fh::DialogSession& d) {
        ASSERT_TRUE(d.choose(0x706C7374, "Postwick")) << d.error();  // 'plst'
        ASSERT_TRUE(d.setRadio(0x7563626D)) << d.error();            // 'ucbm'
        d.press(kOK);
    };
    driver->compose = [](fh::DialogSession& d) {
        ASSERT_TRUE(d.typeText(kComposeTo, "ann@example.org")) << d.error();
        d.press(kOK);
    };
    putText(kMailMessage, "Hello");
    EXPECT_FALSE(send().raised);
    EXPECT_EQ(host.preference(kSection, "SelectedClient"), "ucbmail");
    std::string r = recorded();
    EXPECT_THAT(r, HasSubstr("word=ann@example.org"));
    EXPECT_THAT(r, HasSubstr("SGVsbG8="));  // the body, in the message's text part
}

TEST_F(Dispatch, SystemMailAsksForTheRecipientUnlessSilent) {
    host.setPreference(kSection, "SelectedClient", "ucbmail");
    struct Case {
        const char* what;
        bool silent, to, attached;
        bool dialog;
        std::string note;
    } cases[] = {
        {"silent with a recipient", true, true, false, false, ""},
        {"not silent", false, true, false, true, kAskNote},
        {"silent without a recipient", true, false, true, true, kAttachedNote},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(scratch + "/record");
        HSCabinet fresh = SupportExtra::NewCabinet();
        std::swap(fresh, record);
        SupportExtra::DestroyCabinet(fresh);
        driver->dialogs.clear();
        driver->compose = [](fh::DialogSession& d) {
            d.typeText(kComposeTo, "bob@example.org");
            d.press(kOK);
        };
        if (c.to) putText(kMailTo, "ann@example.org");
        if (c.silent) SupportExtra::CabinetPutBool(record, kMailSilent, 1);
        if (c.attached) attach(scratch + "/Report.pdf");
        putText(kMailSubject, "Report");
        putText(kMailMessage, "Here it is.");
        EXPECT_FALSE(send().raised);
        EXPECT_EQ(!driver->dialogs.empty(), c.dialog);
        if (c.dialog) {
            EXPECT_EQ(itemText(driver->composeItems, kComposeNote), c.note);
            EXPECT_EQ(itemText(driver->composeItems, kComposeTo), c.to ? "ann@example.org" : "");
        }
        std::string r = recorded();
        EXPECT_THAT(r, HasSubstr(c.dialog ? "word=bob@example.org" : "word=ann@example.org"));
        EXPECT_THAT(r, HasSubstr("word=Report"));
        if (c.attached) {
            EXPECT_THAT(r, HasSubstr("filename=Report.pdf"));
        }
    }
}

// "temporary" goes once a client was started that reads the copy; a copy
// that no program reads stays marked, for the caller to remove: also system
// mail's, which is in the message before mailx starts. A send that could
// not be handed over fails with the code that says the user was told.
TEST_F(Dispatch, TemporaryStaysUnlessHandedOver) {
    struct Case {
        const char* what;
        const char* client;
        const char* customPath;  // "@" = the scratch folder itself
        bool cancel;
        bool handedOver;
        std::vector<std::string> alerts;
        bool fails;
    } cases[] = {
        {"a graphical client", "kmail", nullptr, false, true, {}, false},
        {"a client without a command line",
         "pine",
         nullptr,
         false,
         false,
         {"Your email client could not be started."},
         true},
        {"a custom path that is a folder", "kmail", "@", false, false, {kFolderAsKMail}, true},
        // Stored paths are read as the page reads them.
        {"a stored path below ~/", "kmail", "~/bin/kmail", false, true, {}, false},
        {"a stored bare name, found in $PATH", "kmail", "kmail", false, true, {}, false},
        {"a stored relative path",
         "kmail",
         "bin/kmail",
         false,
         false,
         {"KMail: the path \u201cbin/kmail\u201d cannot be used: " +
          englishText("IDS_UNIX_PATH_RELATIVE")},
         true},
        {"the compose dialog cancelled", "ucbmail", nullptr, true, false, {}, false},
        {"system mail sent", "ucbmail", nullptr, false, false, {}, false},
    };
    env.set("HOME", scratch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host.setPreference(kSection, "SelectedClient", c.client);
        host.setPreference(kSection, "KMailPath", c.customPath ? atScratch(c.customPath) : "");
        driver->alerts.clear();
        driver->compose = [&](fh::DialogSession& d) {
            d.typeText(kComposeTo, "ann@example.org");
            d.press(c.cancel ? kCancel : kOK);
        };
        SupportExtra::CabinetPutBool(record, kMailTemporary, 1);
        attach(scratch + "/Report.pdf");
        bool handedOver = !c.handedOver;
        HSFrameResult r = HSTry([&] { SendMessage(StartMailService(), record, &handedOver); });
        EXPECT_EQ(r.raised, c.fails);
        if (c.fails) {
            EXPECT_EQ(r.code, kPWErrReported);
        }
        EXPECT_EQ(handedOver, c.handedOver);
        EXPECT_EQ(hasTemporary(), !c.handedOver);
        std::vector<std::string> alerts;
        for (const std::string& a : c.alerts) alerts.push_back(atScratch(a));
        EXPECT_EQ(driver->alerts, alerts);
        while (pwStartedProcessCount() > 0) pwCollectEndedProcesses(nullptr, nullptr);
    }
}

// System mail that cannot start mailx says why and fails, and the copy
// stays marked for the caller to remove; with nothing to send the record
// says so, for the caller to show or pass on.
TEST_F(Dispatch, SystemMailThatCannotStartSaysSo) {
    host.setPreference(kSection, "SelectedClient", "ucbmail");
    fs::remove(scratch + "/bin/mailx");
    putText(kMailTo, "ann@example.org");
    SupportExtra::CabinetPutBool(record, kMailSilent, 1);
    SupportExtra::CabinetPutBool(record, kMailTemporary, 1);
    putText(kMailSubject, "Report");
    HSFrameResult r = send();
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kPWErrSendFailed);
    EXPECT_THAT(driver->alerts, IsEmpty()) << "neither body nor attachment: told by the caller";
    EXPECT_EQ(textOf(record, kMailError), "The message could not be created.");
    attach(scratch + "/Report.pdf");
    r = send();
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kPWErrReported);
    EXPECT_EQ(driver->alerts, (std::vector<std::string>{atScratch(kMailxNotInPath)}));
    EXPECT_TRUE(hasTemporary());
    EXPECT_TRUE(nothingStarted());
}

TEST_F(Dispatch, AFormsAttachmentIsCopiedFirstOrSentAsItIs) {
    host.setPreference(kSection, "SelectedClient", "kmail");
    SupportExtra::CabinetPutBool(record, kMailFromForm, 1);
    putText(kMailTo, "ann@example.org");
    const auto before = entries(fh::privateFolderLocation() + "/Postwick");
    // An attachment that cannot be opened for copying is passed on as it
    // is; root reads it anyway, and then the copy is passed on.
    attach(scratch + "/Form.pdf");
    chmod((scratch + "/Form.pdf").c_str(), 0);
    EXPECT_FALSE(send().raised);
    std::string r = recorded();
    const auto after = entries(fh::privateFolderLocation() + "/Postwick");
    std::vector<std::string> made;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(made));
    if (geteuid() == 0) {
        // A new folder and the copy in it, under the file's own name, and
        // the marker that keeps both for the client.
        ASSERT_EQ(made.size(), 3u);
        EXPECT_EQ(made[1], made[0] + ".running");
        EXPECT_EQ(fs::path(made[2]).filename(), "Form.pdf");
        EXPECT_THAT(r, HasSubstr("file://" + made[2]));
        fs::remove_all(made[0]);  // removed an hour after the client ended, in life
        fs::remove(made[1]);
    } else {
        EXPECT_THAT(made, IsEmpty());
        EXPECT_THAT(r, HasSubstr("file://" + scratch + "/Form.pdf"));
    }
}

TEST_F(Dispatch, AHostFailureIsPassedOnWithEverythingGivenBack) {
    host.setPreference(kSection, "SelectedClient", "kmail");
    putText(kMailTo, "ann@example.org");
    putText(kMailSubject, "Report");
    attach(scratch + "/Report.pdf");
    for (const char* op : {"SupportExtraTable.TextCopyEncoded", "SupportExtraTable.TextCopyUnicode",
                           "SupportTable.PathToPlatformString", "ViewerTable.GetPrefString"}) {
        SCOPED_TRACE(op);
        ASSERT_TRUE(host.raiseOnCall(op, 1));
        HSFrameResult r = send();
        EXPECT_TRUE(r.raised);
        EXPECT_TRUE(nothingStarted());
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
}

// A system-mail send with the Compose Email dialog, made to fail at every
// host allocation and at every call of every host operation that may
// raise: nothing crashes or leaks, and mailx is started only when the send
// went through or the user was told why it did not.
TEST_F(Dispatch, SystemMailSurvivesEveryFault) {
    host.setPreference(kSection, "SelectedClient", "ucbmail");
    const std::string file = scratch + "/Report.pdf";
    driver->compose = [](fh::DialogSession& d) {
        d.typeText(kComposeTo, "ann@example.org");
        d.press(kOK);
    };
    auto fill = [&] {
        HSCabinet fresh = SupportExtra::NewCabinet();
        std::swap(fresh, record);
        SupportExtra::DestroyCabinet(fresh);
        putText(kMailSubject, "Report");
        putText(kMailMessage, "Here it is.");
        attach(file);
        SupportExtra::CabinetPutBool(record, kMailTemporary, 1);
    };
    auto settle = [&] {
        while (pwStartedProcessCount() > 0) {
            pwCollectEndedProcesses(nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };

    // One send that succeeds gives the range.
    const auto entriesBefore = entries(fh::privateFolderLocation() + "/Postwick");
    fill();
    uint64_t allocationsBefore = host.allocationCount();
    auto callsBefore = host.callCounts();
    ASSERT_FALSE(send().raised);
    uint64_t allocations = host.allocationCount() - allocationsBefore;
    auto callsAfter = host.callCounts();
    ASSERT_NE(recorded(), "");
    settle();
    const size_t blocks = host.outstandingBlocks();  // with the dialog's icon cached

    struct Point {
        std::string op;  // empty: an allocation
        uint64_t nth;
    };
    std::vector<Point> points;
    for (uint64_t n = 1; n <= allocations; ++n) points.push_back({"", n});
    std::map<std::string, uint64_t> before(callsBefore.begin(), callsBefore.end());
    for (const auto& [op, count] : callsAfter) {
        if (fh::Host::neverRaises(op)) continue;
        for (uint64_t n = 1; n <= count - before[op]; ++n) points.push_back({op, n});
    }
    ASSERT_GT(points.size(), 50u);

    int failedAndTold = 0;
    for (const Point& p : points) {
        SCOPED_TRACE(p.op.empty() ? "allocation " + std::to_string(p.nth)
                                  : p.op + ":" + std::to_string(p.nth));
        // PW_SWEEP_ONLY=OPERATION:N runs one point, PW_SWEEP_TRACE names
        // each: for looking into one that fails.
        if (const char* only = std::getenv("PW_SWEEP_ONLY"))
            if (p.op + ":" + std::to_string(p.nth) != only) continue;
        fill();
        if (std::getenv("PW_SWEEP_TRACE"))
            std::fprintf(stderr, "point %s:%llu\n", p.op.c_str(),
                         static_cast<unsigned long long>(p.nth));
        fs::remove(scratch + "/record");
        driver->alerts.clear();
        if (p.op.empty()) host.failAllocation(p.nth);
        else ASSERT_TRUE(host.raiseOnCall(p.op, p.nth));
        HSFrameResult r = send();
        host.failAllocation(0);
        bool started = !recorded(50).empty() || pwStartedProcessCount() > 0;
        bool told = r.raised || !driver->alerts.empty();
        if (told) ++failedAndTold;
        // A send cut short by a failure nobody was told of starts nothing:
        // what mailx was started with carries all that the dialog showed
        // and the user typed, and the attachment.
        if (started && !told) {
            std::string got = recorded();
            for (const char* part : {"\nword=ann@example.org\n", "\nword=Report\n",
                                     "\nSGVyZSBpdCBpcy4=\n", "filename=Report.pdf\n"})
                EXPECT_THAT(got, HasSubstr(part));
        }
        settle();
        EXPECT_EQ(host.outstandingBlocks(), blocks);
        EXPECT_EQ(fh::liveTexts(), heldAtStart.texts + 2);  // the record's own
        EXPECT_EQ(fh::livePaths(host), heldAtStart.paths + 1);
        EXPECT_EQ(fh::liveCabinets(), heldAtStart.cabinets + 1);
    }
    EXPECT_GT(failedAndTold, 0);
    // No message file is left in the plug-in's temporary folder.
    EXPECT_EQ(entries(fh::privateFolderLocation() + "/Postwick"), entriesBefore);
}

// A thousand system-mail sends in one process give back every host block,
// cabinet, text, path, descriptor, child and message file they took.
TEST_F(Dispatch, AThousandSendsLeaveNothing) {
    host.setPreference(kSection, "SelectedClient", "ucbmail");
    // mailx reads its message and counts itself.
    std::ofstream(scratch + "/bin/mailx")
        << "#!/bin/sh\n/bin/cat >/dev/null && echo sent >> \"$PW_RECORD.count\"\n";
    const std::string file = scratch + "/Report.pdf";
    std::ofstream(file) << "%PDF-1.4\n% a document\n";
    HSFileSys posix = Support::GetDefaultFileSys();
    const int descriptors = openDescriptors();
    for (int i = 0; i < 1000; ++i) {
        HSCabinet r = SupportExtra::NewCabinet();
        for (const char* key : {kMailTo, kMailSubject, kMailMessage})
            SupportExtra::CabinetPutText(
                r, key, SupportExtra::TextCreateFromEncoded("ann@example.org", kHSEncodingUTF8));
        SupportExtra::CabinetPutBool(r, kMailSilent, 1);
        SupportExtra::CabinetPutPath(
            r, kMailAttachment, posix,
            Support::CreatePathName(posix, Core::AtomFromString("POSIXPath"), file.c_str(),
                                    nullptr));
        ASSERT_FALSE(HSTry([&] { SendMessage(StartMailService(), r); }).raised) << i;
        SupportExtra::DestroyCabinet(r);
    }
    while (pwStartedProcessCount() > 0) {
        pwCollectEndedProcesses(nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(openDescriptors(), descriptors);
    std::string sent = contents(scratch + "/record.count");
    EXPECT_EQ(std::count(sent.begin(), sent.end(), '\n'), 1000);
    EXPECT_EQ(entries(fh::privateFolderLocation() + "/Postwick"), std::vector<std::string>{});
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left to collect";
}

}  // namespace
