// SPDX-License-Identifier: MIT
// System mail through the real mailx: the message as sendmail receives it.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "delivery/process_start.h"
#include "delivery/system_mail.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/message_helpers.h"
#include "tests/unit/system_mail_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace system_mail_tests;

// sharutils.
constexpr const char* kUudecode = "/usr/bin/uudecode";

// Random bytes with runs of zeros and of 0xFF among them.
std::string randomBytes(size_t n, unsigned seed) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 generator(seed);
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) {
        // The pattern repeats every 4200 bytes: 0 to 699 are zeros, 700 to 1399 are 0xFF, and 1400
        // to 4199 are random.
        size_t run = (i / 700) % 6;
        s[i] = run == 0 ? 0 : run == 1 ? '\xFF' : static_cast<char>(generator() & 0xFF);
    }
    return s;
}

// Through the real mailx, delivering to the capture named in the test's
// own mailrc.
class SystemMailThroughMailx : public SystemMailBase {
protected:
    void SetUp() override {
        SystemMailBase::SetUp();
        // A missing program fails the test instead of skipping it, so an incomplete installation
        // cannot pass unnoticed.
        ASSERT_EQ(access(kMailx, X_OK), 0) << kMailx << " (Debian package bsd-mailx) is needed";
        ASSERT_EQ(access(kUudecode, X_OK), 0)
            << kUudecode << " (Debian package sharutils) is needed";
    }
};

TEST_F(SystemMailThroughMailx, TheAttachmentComesBackByteForByte) {
    const std::string attachment = scratch + "/Quarterly report.pdf";
    const std::string bytes = randomBytes(200000, 1);
    // The mode matters: it must travel in the uuencoded "begin" line and come back on the decoded
    // file, both checked at the end.
    writeFile(attachment, bytes, 0640);
    // Lines that would end or steer a message typed at mailx.
    const char* body = "Dear Ann,\n.\n~s Changed\nthe report.";
    ASSERT_EQ(send("ann@example.org", "cy@example.org", "bo@example.org", "Quarterly report", body,
                   attachment.c_str()),
              0);
    std::optional<Capture> got = awaitCapture();
    Statuses statuses = endedStatuses();
    // One send means one child to collect, and its message file must be gone once that child has
    // ended.
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
    EXPECT_THAT(messageFiles(), IsEmpty());
    // The capture is tested only after the child's status, so when no message arrives the report
    // also tells how mailx ended.
    ASSERT_TRUE(got);

    const std::string& message = got->input;
    EXPECT_EQ(headerValues(message, "Subject"), std::vector<std::string>{"Quarterly report"});
    EXPECT_EQ(headerValues(message, "To"), std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(headerValues(message, "Cc"), std::vector<std::string>{"cy@example.org"});
    EXPECT_EQ(headerValues(message, "Bcc"), std::vector<std::string>{"bo@example.org"});
    // sendmail takes the recipients from the header (-t), and no others.
    EXPECT_EQ(got->words, (std::vector<std::string>{"-i", "-t"}));
    size_t text = message.find("\n\n");
    ASSERT_NE(text, std::string::npos);
    // The body has no final line feed, yet one must follow it in the message; the extra character
    // in the length takes it in. The lone '.' and the "~s" line must arrive as plain text.
    EXPECT_EQ(message.substr(text + 2, std::strlen(body) + 1), body + "\n"s);

    writeFile(scratch + "/message", message);
    // The -o option overrides the file name in the "begin" line, so the result lands at a known
    // path.
    ASSERT_EQ(run({kUudecode, "-o", scratch + "/decoded", scratch + "/message"}), 0);
    // Comparing inside EXPECT_TRUE keeps a failure from printing 200000 bytes of binary data.
    EXPECT_TRUE(contents(scratch + "/decoded") == bytes) << "the attachment differs";
    struct stat st;
    ASSERT_EQ(stat((scratch + "/decoded").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_THAT(message, HasSubstr("\nbegin 640 Quarterly report.pdf\n"));
}

// What a recipient or subject holds never becomes a header line or an
// option of mailx: each header says what its word said.
TEST_F(SystemMailThroughMailx, RecipientsAndSubjectStayWhatTheyAre) {
    // The expected headers follow from simple replacements: each carriage return or line feed
    // becomes one space, so "\r\n" leaves two. A '|' between addresses becomes a space, and one at
    // the front disappears.
    struct Case {
        const char* what;
        const char *to, *cc, *bcc, *subject;
        const char *toHeader, *ccHeader, *bccHeader, *subjectHeader;
    } cases[] = {
        {"a line feed in the recipient", "ann@example.org\nX-Injected: yes", "", "", "S",
         "ann@example.org X-Injected: yes", "", "", "S"},
        {"a carriage return in the cc", "ann@example.org", "cy@example.org\rX-Injected: yes", "",
         "S", "ann@example.org", "cy@example.org X-Injected: yes", "", "S"},
        {"both in the bcc", "ann@example.org", "", "bo@example.org\r\nX-Injected: yes", "S",
         "ann@example.org", "", "bo@example.org  X-Injected: yes", "S"},
        {"both in the subject", "ann@example.org", "", "", "Hi\r\nX-Injected: yes",
         "ann@example.org", "", "", "Hi  X-Injected: yes"},
        {"'|' is no pipe", "ann@example.org|bo@example.org", "|cy@example.org", "", "S",
         "ann@example.org bo@example.org", "cy@example.org", "", "S"},
        {"a recipient beginning with '-'", "-fann@example.org", "", "", "S", "-fann@example.org",
         "", "", "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(send(c.to, c.cc, c.bcc, c.subject, "Hello"), 0);
        std::optional<Capture> got = awaitCapture();
        // The child is collected within its own case, so the count of one below holds for every
        // turn of the loop.
        Statuses statuses = endedStatuses();
        ASSERT_TRUE(got);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
        const std::string& message = got->input;
        for (auto& [name, value] : headers(message)) EXPECT_NE(name, "X-Injected") << message;
        // mailx leaves out an empty Cc and writes an empty Bcc.
        auto header = [&](const char* name) {
            std::vector<std::string> values = headerValues(message, name);
            // A second header of the same name would mean that part of a field had become a line
            // of its own.
            EXPECT_LE(values.size(), 1u) << name << " in\n" << message;
            // An absent header and an empty one both give "", so the table need not tell them
            // apart.
            return values.empty() ? "" : values[0];
        };
        EXPECT_EQ(header("To"), c.toHeader);
        EXPECT_EQ(header("Cc"), c.ccHeader);
        EXPECT_EQ(header("Bcc"), c.bccHeader);
        EXPECT_EQ(header("Subject"), c.subjectHeader);
        size_t text = message.find("\n\n");
        ASSERT_NE(text, std::string::npos);
        // The comparison runs to the end of the message, so anything after the body would fail it.
        EXPECT_EQ(message.substr(text + 2), "Hello\n");
    }
}

// Nothing to send, or nothing that can be sent whole: no child, no file,
// no message.
TEST_F(SystemMailThroughMailx, NothingIsStartedWhenThereIsNothingToSend) {
    const std::string attachment = scratch + "/doc.pdf";
    writeFile(attachment, "Cat");
    fs::create_directory(scratch + "/folder.pdf");  // opens, but cannot be read
    fs::create_directory(scratch + "/empty-bin");
    // Each case spoils one thing in a send that would otherwise go through. An empty attachment
    // means none and is passed as a null pointer.
    struct Case {
        const char* what;
        const char* to;
        const char* body;
        std::string attachment;
        std::string folder;
        std::string path;
    } cases[] = {
        {"no recipient", nullptr, "Hello", attachment, folder, bin},
        {"neither body nor attachment", "ann@example.org", nullptr, "", folder, bin},
        {"a missing attachment", "ann@example.org", "Hello", scratch + "/missing.pdf", folder, bin},
        {"an attachment that cannot be read", "ann@example.org", "Hello", scratch + "/folder.pdf",
         folder, bin},
        {"no folder for the message", "ann@example.org", "Hello", attachment, scratch + "/none",
         bin},
        {"no mailx in $PATH", "ann@example.org", "Hello", attachment, folder,
         scratch + "/empty-bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // PATH is set for every case, since the last one swaps in a folder without mailx.
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(sendByUCBMail(c.to, nullptr, nullptr, nullptr,
                                c.attachment.empty() ? nullptr : c.attachment.c_str(), "S", c.body,
                                c.folder.c_str()),
                  -1);
        EXPECT_EQ(pwStartedProcessCount(), 0u);
        EXPECT_THAT(messageFiles(), IsEmpty());
        EXPECT_FALSE(fs::exists(captured));
        // Host blocks taken before the refusal must be given back as well, whichever check turned
        // the send down.
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
}

// Many sends in one viewer: each gives back its host blocks, descriptors,
// child and message file.
TEST_F(SystemMailThroughMailx, ThousandSendsLeaveNothingBehind) {
    // This replaces the fixture's mailrc, so that mailx hands its messages to a program that adds
    // one line per message to the file named in PW_DELIVERED.
    writeFile(scratch + "/mailrc", "set sendmail=" + kFixtures + "/discard-sendmail\n");
    const std::string delivered = scratch + "/delivered";
    setenv("PW_DELIVERED", delivered.c_str(), 1);
    const std::string attachment = scratch + "/doc.pdf";
    writeFile(attachment, randomBytes(3000, 2));
    constexpr int kSends = 1000;
    // Failures are counted rather than asserted in the loop, so a thousand sends give one report
    // at the end.
    int started = 0, failed = 0;
    for (int i = 0; i < kSends; ++i) {
        if (send("ann@example.org", "cy@example.org", "bo@example.org", "Report", "Hello",
                 attachment.c_str()) == 0)
            ++started;
        // Collecting after every send keeps ended children and message files from piling up over
        // the run.
        for (int status : endedStatuses())
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    unsetenv("PW_DELIVERED");
    EXPECT_EQ(started, kSends);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    EXPECT_EQ(openDescriptors(), descriptorsAtStart);
    EXPECT_EQ(pwStartedProcessCount(), 0u);
    int status;
    // With no children at all waitpid returns -1. A 0 would mean one is still running, and a pid
    // that one had ended without being collected.
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child was left";
    EXPECT_THAT(messageFiles(), IsEmpty());
    // Every message reached sendmail, which mailx does not wait for.
    auto deadline = Clock::now() + kPatience;
    auto count = [&] {
        std::string lines = contents(delivered);
        return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
    };
    while (count() < kSends && Clock::now() < deadline) nap();
    // The file is counted afresh after the loop. Equality also catches a surplus, which the loop's
    // own condition would let through.
    EXPECT_EQ(count(), kSends);
}

}  // namespace
