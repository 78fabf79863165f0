// SPDX-License-Identifier: MIT
// System mail through each mailx Debian ships, each started by its own path
// and through a "mailx" link of the test's own, delivering to a sendmail
// that delivers as sendmail does: who got the message, and what their
// mail reader makes of it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "unix/mailx_flavour.h"
#include "delivery/process_start.h"
#include "delivery/system_mail.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/message_helpers.h"
#include "tests/unit/saved_environment.h"
#include "tests/unit/system_mail_fixture.h"
#include "tests/e2e/received_mail.h"

namespace {

using received_mail::readReceived;
using received_mail::Received;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string kFixtures = PW_SOURCE_DIR "/tests/fixtures";
constexpr const char* kUudecode = "/usr/bin/uudecode";
using namespace message_helpers;

struct Program {
    const char* name;
    const char* path;  // the Debian package's own file
    const char* package;
    MailxFlavour flavour;
};

const Program kPrograms[] = {
    {"bsd-mailx", "/usr/bin/bsd-mailx", "bsd-mailx", MailxFlavour::Bsd},
    {"s-nail", "/usr/bin/s-nail", "s-nail", MailxFlavour::SNail},
    {"mailutils", "/usr/bin/mail.mailutils", "mailutils", MailxFlavour::Mailutils},
};

std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = (i / 500) % 4 == 0 ? 0 : static_cast<char>(generator());
    return s;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.push_back(line);
    return out;
}

// The addresses a header line names, with or without angle brackets.
std::multiset<std::string> addressesIn(const std::string& value) {
    std::multiset<std::string> out;
    std::string word;
    for (char c : value + ",") {
        if (c == ',' || c == ' ' || c == '<' || c == '>' || c == '"') {
            if (word.find('@') != std::string::npos) out.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return out;
}

struct Delivery {
    std::multiset<std::string> recipients;
    std::string message;
};

// Each flavour's own configuration file names the delivering sendmail and
// asks for what would spoil a sent message: a lone '.' ending the body.
class MailxFlavours : public BoundPlugin, public ::testing::WithParamInterface<Program> {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        host.setDriver(recorder);
        const Program& p = GetParam();
        ASSERT_EQ(access(p.path, X_OK), 0)
            << p.path << " (Debian package " << p.package << ") is needed";
        ASSERT_EQ(access(kUudecode, X_OK), 0) << "uudecode (Debian package sharutils) is needed";
        char dir[] = "/tmp/pwflavour.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        folder = scratch + "/Postwick";
        bin = scratch + "/bin";
        delivered = scratch + "/delivered";
        for (const std::string& d : {folder, bin, delivered}) fs::create_directory(d);
        env.set("PATH", bin);
        env.set("HOME", scratch);
        env.set("PW_DELIVERY_DIR", delivered);
        // s-nail reads no system file of the machine's.
        env.set("MAILX_NO_SYSTEM_RC", "1");
        const std::string sendmail = kFixtures + "/delivering-sendmail";
        std::string rc = "set dot\n";
        switch (p.flavour) {
        case MailxFlavour::SNail: rc += "set mta=" + sendmail + "\nunset save\n"; break;
        case MailxFlavour::Mailutils: rc += "set sendmail=\"sendmail://" + sendmail + "\"\n"; break;
        default: rc += "set sendmail=" + sendmail + "\n"; break;
        }
        writeFile(scratch + "/mailrc", rc);
        env.set("MAILRC", scratch + "/mailrc");
        pwForgetMailxFlavours();
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
    }

    void TearDown() override {
        EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        endedStatuses();
        pwProcessStartTerm();
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        env.restore();
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    std::vector<int> endedStatuses() {
        std::vector<int> statuses;
        auto record = [](pid_t, int status, void* c) {
            static_cast<std::vector<int>*>(c)->push_back(status);
        };
        for (auto deadline = Clock::now() + kPatience;; nap()) {
            pwCollectEndedProcesses(record, &statuses);
            if (pwStartedProcessCount() == 0 || Clock::now() > deadline) break;
        }
        EXPECT_EQ(pwStartedProcessCount(), 0u) << "still running";
        return statuses;
    }

    // The message as delivered, once the mail program has ended well.
    std::optional<Delivery> awaitDelivery() {
        std::vector<int> statuses = endedStatuses();
        EXPECT_EQ(statuses.size(), 1u);
        for (int s : statuses) EXPECT_TRUE(WIFEXITED(s) && WEXITSTATUS(s) == 0) << "status " << s;
        const std::string r = delivered + "/recipients";
        for (auto deadline = Clock::now() + kPatience; !fs::exists(r); nap())
            if (Clock::now() > deadline) return std::nullopt;
        Delivery d;
        for (const std::string& line : lines(contents(r))) d.recipients.insert(line);
        d.message = contents(delivered + "/message");
        for (const char* name : {"recipients", "message", "arguments"})
            fs::remove(delivered + "/" + name);
        return d;
    }

    // Through the program's own path, or a link named mailx in $PATH.
    int send(bool ownPath, const char* to, const char* cc, const char* bcc, const char* subject,
             const char* body, const char* attachment = nullptr) {
        const Program& p = GetParam();
        fs::remove(bin + "/mailx");
        if (!ownPath) fs::create_symlink(p.path, bin + "/mailx");
        return sendByUCBMail(to, cc, bcc, ownPath ? p.path : nullptr, attachment, subject, body,
                             folder.c_str());
    }

    std::vector<std::string> alerts() const { return recorder->alerts; }

    std::string scratch, folder, bin, delivered, savedCwd;
    SavedEnvironment env;
    std::shared_ptr<system_mail_tests::AlertRecorder> recorder =
        std::make_shared<system_mail_tests::AlertRecorder>();
};

TEST_P(MailxFlavours, TellsTheProgramByWhatItResolvesTo) {
    const Program& p = GetParam();
    fs::create_symlink(p.path, bin + "/mailx");
    EXPECT_EQ(pwMailxFlavour(p.path), p.flavour);
    EXPECT_EQ(pwMailxFlavour((bin + "/mailx").c_str()), p.flavour);
}

// Several addresses in each list, non-ASCII in the subject, the body and
// the document's name, a long line, and the lines a mail program, uudecode
// or an mbox could take for commands, an end or a start: the reader finds
// the body as typed and the one attachment as it was.
TEST_P(MailxFlavours, DeliversToEveryRecipientByteForByte) {
    const std::string name = "Grüße, Quarterly report.pdf";
    const std::string attachment = scratch + "/" + name;
    const std::string bytes = randomBytes(150000, 3);
    writeFile(attachment, bytes, 0640);
    const std::string subject = "Grüße – Quarterly report";
    const std::string body =
        "Dear Ann, grüß dich,\n.\n~s Changed\n~! touch pwned\nbegin 644 x\n"
        "From here\n" +
        std::string(1200, 'x') + "\nthe report.";
    for (bool ownPath : {true, false}) {
        SCOPED_TRACE(ownPath ? "by its own path" : "through a mailx link");
        ASSERT_EQ(send(ownPath, "ann@example.org, Al <al@example.org>", "cy@example.org",
                       "bo@example.org, bea@example.org", subject.c_str(), body.c_str(),
                       attachment.c_str()),
                  0);
        std::optional<Delivery> got = awaitDelivery();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->recipients,
                  (std::multiset<std::string>{"ann@example.org", "al@example.org", "cy@example.org",
                                              "bo@example.org", "bea@example.org"}));
        std::optional<Received> r = readReceived(got->message, scratch);
        ASSERT_TRUE(r) << got->message;
        EXPECT_THAT(r->all("Bcc"), IsEmpty()) << r->printed;
        ASSERT_EQ(r->all("To").size(), 1u) << r->printed;
        EXPECT_EQ(addressesIn(r->one("To")),
                  (std::multiset<std::string>{"ann@example.org", "al@example.org"}));
        EXPECT_EQ(addressesIn(r->one("Cc")), (std::multiset<std::string>{"cy@example.org"}));
        EXPECT_EQ(r->all("Subject"), std::vector<std::string>{subject}) << r->printed;
        EXPECT_EQ(r->body, body) << r->printed;
        ASSERT_TRUE(r->attachment) << r->printed;
        EXPECT_TRUE(*r->attachment == bytes) << "the attachment differs";
        EXPECT_THAT(r->parts, Contains("application/pdf, " + name)) << r->printed;
        EXPECT_THAT(alerts(), IsEmpty());
        EXPECT_FALSE(fs::exists(scratch + "/pwned"));
    }
}

// The old form, when the Email page asks for it: uudecode takes the
// document back byte for byte from what each program delivered, non-ASCII
// in the subject, the body and the name included. A body line that GNU
// uudecode would take for the block's start (any that begins with "begin")
// is marked with '>'.
TEST_P(MailxFlavours, TheUuencodedFormDecodesByteForByte) {
    host.setPreference("UnixPostwickPrefs", "SystemMailForm", "uuencode");
    const std::string name = "Grüße.pdf";
    const std::string attachment = scratch + "/" + name;
    const std::string bytes = randomBytes(150000, 4);
    writeFile(attachment, bytes, 0640);
    const std::string body = "Grüße,\nbeginning\nbegin 644 x\n.\nthe report.";
    ASSERT_EQ(send(true, "ann@example.org", "", "", "Grüße", body.c_str(), attachment.c_str()), 0);
    std::optional<Delivery> got = awaitDelivery();
    ASSERT_TRUE(got);
    EXPECT_THAT(alerts(), IsEmpty());
    EXPECT_EQ(got->recipients, (std::multiset<std::string>{"ann@example.org"}));
    std::optional<Received> r = readReceived(got->message, scratch);
    ASSERT_TRUE(r) << got->message;
    EXPECT_EQ(r->all("Subject"), std::vector<std::string>{"Grüße"}) << r->printed;
    EXPECT_EQ(r->parts, std::vector<std::string>{"text/plain"}) << r->printed;
    // The reader's text: the body, its one marked line, then the block.
    const std::string marked = "Grüße,\n>beginning\n>begin 644 x\n.\nthe report.\n";
    EXPECT_EQ(r->body.substr(0, marked.size()), marked) << r->body;
    writeFile(scratch + "/text", r->body);
    ASSERT_EQ(run({kUudecode, "-o", scratch + "/decoded", scratch + "/text"}), 0);
    EXPECT_TRUE(contents(scratch + "/decoded") == bytes) << "the attachment differs";
}

// What a recipient or subject holds becomes no header, option, command or
// hidden copy of its own in any of them: a list that is not addresses is
// refused, the alert naming the piece, before any program runs; what is
// sent goes only to addresses written in the fields.
TEST_P(MailxFlavours, HostileFieldsStayWhatTheyAre) {
    struct Case {
        const char* what;
        const char *to, *cc, *bcc, *subject;
        const char* refused;  // the piece the alert names; null: sent
    } cases[] = {
        {"a line break in each", "ann@example.org\nX-Injected: yes",
         "cy@example.org\r\nX-Injected: yes", "bo@example.org\nX-Injected: yes",
         "Hi\r\nX-Injected: yes", "X-Injected"},
        {"options for words", "-oQ/tmp/x", "--", "-.", "-s", "-oQ/tmp/x"},
        {"the end of the options", "ann@example.org", "-- -b evil@example.org", "", "--",
         "-- -b evil@example.org"},
        {"a pipe and a file", "|touch pwned", "ann@example.org", "../pwned", "S", "|touch pwned"},
        {"files for recipients", "../pwned, ./pwned", "", "", "S", "../pwned"},
        {"a '|' between two addresses", "ann@example.org|bo@example.org", "", "", "S",
         "ann@example.org|bo@example.org"},
        {"addresses that look like more", "ann@example.org",
         "\"-b evil@example.org\" <cy@example.org>", "\"|touch pwned\" <bo@example.org>",
         "-- -b evil@example.org", nullptr},
    };
    // The programs start two folders down, so that a file a recipient
    // names lands in the scratch folder.
    const std::string down = scratch + "/cwd/down";
    fs::create_directories(down);
    ASSERT_EQ(chdir(down.c_str()), 0);
    const std::string absolute = scratch + "/pwned-by-path";
    const std::string files = "../pwned, ./pwned, " + absolute;
    cases[4].to = files.c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->alerts.clear();
        ASSERT_EQ(send(true, c.to, c.cc, c.bcc, c.subject, "Hello"), 0);
        endedStatuses();
        const std::string r = delivered + "/recipients";
        if (!c.refused)
            for (auto deadline = Clock::now() + kPatience;
                 !fs::exists(r) && Clock::now() < deadline;)
                nap();
        EXPECT_FALSE(fs::exists(scratch + "/pwned"));
        EXPECT_FALSE(fs::exists(scratch + "/bin/pwned"));
        EXPECT_FALSE(fs::exists(down + "/pwned"));
        EXPECT_FALSE(fs::exists(scratch + "/cwd/pwned"));
        EXPECT_FALSE(fs::exists(absolute));
        if (c.refused) {
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_THAT(alerts()[0], HasSubstr(c.refused));
            EXPECT_THAT(alerts()[0], HasSubstr("not sent"));
            EXPECT_FALSE(fs::exists(r)) << contents(r);
            continue;
        }
        EXPECT_THAT(alerts(), IsEmpty());
        ASSERT_TRUE(fs::exists(r));
        EXPECT_EQ(lines(contents(r)), (std::vector<std::string>{"ann@example.org", "cy@example.org",
                                                                "bo@example.org"}));
        std::string message = contents(delivered + "/message");
        for (auto& [name, value] : headers(message)) {
            EXPECT_NE(name, "X-Injected") << message;
            EXPECT_NE(name, "Bcc") << message;
        }
        std::optional<Received> read = readReceived(message, scratch);
        ASSERT_TRUE(read) << message;
        EXPECT_EQ(read->all("Subject"), std::vector<std::string>{c.subject}) << read->printed;
        EXPECT_EQ(read->body, "Hello");
        // The program's own options for sendmail, and no word of the fields.
        std::vector<std::string> arguments = lines(contents(delivered + "/arguments"));
        for (size_t i = 0; i < arguments.size(); ++i) {
            const std::string& a = arguments[i];
            if (a == "--") break;
            if (a == "-f") ++i;
            else EXPECT_TRUE(a == "-i" || a == "-oi" || a == "-t") << a;
        }
        for (const char* name : {"recipients", "message", "arguments"})
            fs::remove(delivered + "/" + name);
    }
}

INSTANTIATE_TEST_SUITE_P(Debian, MailxFlavours, ::testing::ValuesIn(kPrograms),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
