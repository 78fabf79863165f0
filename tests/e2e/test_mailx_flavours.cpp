// SPDX-License-Identifier: MIT
// System mail through each mailx Debian ships, each started by its own path
// and through a "mailx" link of the test's own, delivering to a sendmail
// that delivers as sendmail does: who got the message, what they got, and
// the attachment byte for byte after uudecode.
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

#include "delivery/mailx_flavour.h"
#include "delivery/process_start.h"
#include "delivery/system_mail.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/message_helpers.h"
#include "tests/unit/saved_environment.h"

namespace {

using ::testing::HasSubstr;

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

    std::string scratch, folder, bin, delivered, savedCwd;
    SavedEnvironment env;
};

TEST_P(MailxFlavours, TellsTheProgramByWhatItResolvesTo) {
    const Program& p = GetParam();
    fs::create_symlink(p.path, bin + "/mailx");
    EXPECT_EQ(pwMailxFlavour(p.path), p.flavour);
    EXPECT_EQ(pwMailxFlavour((bin + "/mailx").c_str()), p.flavour);
}

// Several addresses in each list, a '|' between two of them, and a body
// with the lines a mail program could take for commands or an end.
TEST_P(MailxFlavours, DeliversToEveryRecipientByteForByte) {
    const std::string attachment = scratch + "/Quarterly report.pdf";
    const std::string bytes = randomBytes(150000, 3);
    writeFile(attachment, bytes, 0640);
    const std::string body = "Dear Ann,\n.\n~s Changed\n~! touch pwned\nthe report.";
    for (bool ownPath : {true, false}) {
        SCOPED_TRACE(ownPath ? "by its own path" : "through a mailx link");
        ASSERT_EQ(send(ownPath, "ann@example.org, al@example.org", "cy@example.org",
                       "bo@example.org|bea@example.org", "Quarterly report", body.c_str(),
                       attachment.c_str()),
                  0);
        std::optional<Delivery> got = awaitDelivery();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->recipients,
                  (std::multiset<std::string>{"ann@example.org", "al@example.org", "cy@example.org",
                                              "bo@example.org", "bea@example.org"}));
        std::multiset<std::string> to, cc;
        std::string subject;
        for (auto& [name, value] : headers(got->message)) {
            EXPECT_NE(name, "Bcc") << got->message;
            if (name == "To") to = addressesIn(value);
            if (name == "Cc") cc = addressesIn(value);
            if (name == "Subject") subject = value;
        }
        EXPECT_EQ(to, (std::multiset<std::string>{"ann@example.org", "al@example.org"}));
        EXPECT_EQ(cc, (std::multiset<std::string>{"cy@example.org"}));
        EXPECT_EQ(subject, "Quarterly report");
        size_t text = got->message.find("\n\n");
        ASSERT_NE(text, std::string::npos);
        EXPECT_EQ(got->message.substr(text + 2, body.size() + 1), body + "\n");
        writeFile(scratch + "/message", got->message);
        ASSERT_EQ(run({kUudecode, "-o", scratch + "/decoded", scratch + "/message"}), 0);
        EXPECT_TRUE(contents(scratch + "/decoded") == bytes) << "the attachment differs";
        EXPECT_FALSE(fs::exists(scratch + "/pwned"));
    }
}

// What a recipient or subject holds becomes no header, option, command or
// hidden copy of its own in any of them: a program may refuse the words,
// and sends, when it sends, only to addresses written in the fields.
TEST_P(MailxFlavours, HostileFieldsStayWhatTheyAre) {
    struct Case {
        const char* what;
        const char *to, *cc, *bcc, *subject;
    } cases[] = {
        {"a line break in each", "ann@example.org\nX-Injected: yes",
         "cy@example.org\r\nX-Injected: yes", "bo@example.org\nX-Injected: yes",
         "Hi\r\nX-Injected: yes"},
        {"options for words", "-oQ/tmp/x", "--", "-.", "-s"},
        {"the end of the options", "ann@example.org", "-- -b evil@example.org", "", "--"},
        {"a pipe and a file", "|touch pwned", "ann@example.org", "../pwned", "S"},
        {"files for recipients", "../pwned, ./pwned", "", "", "S"},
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
        ASSERT_EQ(send(true, c.to, c.cc, c.bcc, c.subject, "Hello"), 0);
        endedStatuses();
        const std::string r = delivered + "/recipients";
        for (auto deadline = Clock::now() + std::chrono::seconds(2);
             !fs::exists(r) && Clock::now() < deadline;)
            nap();
        EXPECT_FALSE(fs::exists(scratch + "/pwned"));
        EXPECT_FALSE(fs::exists(scratch + "/bin/pwned"));
        EXPECT_FALSE(fs::exists(down + "/pwned"));
        EXPECT_FALSE(fs::exists(scratch + "/cwd/pwned"));
        EXPECT_FALSE(fs::exists(absolute));
        if (!fs::exists(r)) continue;
        const std::string given = c.to + " "s + c.cc + " " + c.bcc;
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        for (std::string a : lines(contents(r))) {
            // A bare name is given the machine's own domain.
            if (given.find(a) == std::string::npos && a.ends_with("@"s + host))
                a.resize(a.size() - std::strlen(host) - 1);
            EXPECT_THAT(given, HasSubstr(a)) << a << " was never given";
        }
        std::string message = contents(delivered + "/message");
        for (auto& [name, value] : headers(message)) {
            EXPECT_NE(name, "X-Injected") << message;
            EXPECT_NE(name, "Bcc") << message;
        }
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
