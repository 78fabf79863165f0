// SPDX-License-Identifier: MIT
// System mail through the real bsd-mailx: the message sendmail receives,
// read as a recipient's mail reader reads it.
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
#include "tests/e2e/received_mail.h"
#include "tests/unit/system_mail_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace system_mail_tests;
using namespace received_mail;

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

// sendmail takes the recipients from the header (-t), and no others, and
// delivers the message without its Bcc line.
Received delivered(const Capture& got, const std::string& folder) {
    EXPECT_EQ(got.words, (std::vector<std::string>{"-i", "-t"}));
    std::optional<Received> read = readReceived(withoutBcc(got.input), folder);
    EXPECT_TRUE(read) << got.input;
    return read.value_or(Received{});
}

TEST_F(SystemMailThroughMailx, TheAttachmentComesBackByteForByte) {
    const std::string attachment = scratch + "/Quarterly report.pdf";
    const std::string bytes = randomBytes(200000, 1);
    writeFile(attachment, bytes, 0640);
    // Lines that would end or steer a message typed at mailx.
    const char* body = "Dear Ann,\n.\n~s Changed\nthe report.";
    ASSERT_EQ(send("ann@example.org", "cy@example.org", "bo@example.org", "Quarterly report", body,
                   attachment.c_str()),
              0);
    std::optional<Capture> got = awaitCapture();
    endedStatuses();
    EXPECT_THAT(alerts(), IsEmpty());
    EXPECT_THAT(messageFiles(), IsEmpty());
    ASSERT_TRUE(got);
    EXPECT_EQ(headerValues(got->input, "Bcc"), std::vector<std::string>{"bo@example.org"});

    Received r = delivered(*got, scratch);
    EXPECT_EQ(r.all("Subject"), std::vector<std::string>{"Quarterly report"});
    EXPECT_EQ(r.all("To"), std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(r.all("Cc"), std::vector<std::string>{"cy@example.org"});
    EXPECT_THAT(r.all("Bcc"), IsEmpty());
    EXPECT_EQ(r.body, body);
    ASSERT_TRUE(r.attachment) << r.printed;
    EXPECT_TRUE(*r.attachment == bytes) << "the attachment differs";
    EXPECT_THAT(r.parts, ::testing::Contains("application/pdf, Quarterly report.pdf")) << r.printed;
}

// The old form, when the Email page asks for it: the body, then the
// document uuencoded in the text, with its permission bits.
TEST_F(SystemMailThroughMailx, TheUuencodedFormComesBackByteForByte) {
    host.setPreference("UnixPostwickPrefs", "SystemMailForm", "uuencode");
    const std::string attachment = scratch + "/Quarterly report.pdf";
    const std::string bytes = randomBytes(200000, 1);
    writeFile(attachment, bytes, 0640);
    const char* body = "Dear Ann,\n.\n~s Changed\nthe report.";
    ASSERT_EQ(send("ann@example.org", "", "", "Quarterly report", body, attachment.c_str()), 0);
    std::optional<Capture> got = awaitCapture();
    endedStatuses();
    EXPECT_THAT(alerts(), IsEmpty());
    EXPECT_THAT(messageFiles(), IsEmpty());
    ASSERT_TRUE(got);
    Received r = delivered(*got, scratch);
    EXPECT_EQ(r.all("To"), std::vector<std::string>{"ann@example.org"});
    EXPECT_EQ(r.parts, std::vector<std::string>{"text/plain"}) << r.printed;
    EXPECT_EQ(r.body.substr(0, std::strlen(body) + 1), body + "\n"s) << r.body;

    const std::string& message = got->input;
    writeFile(scratch + "/message", message);
    ASSERT_EQ(run({kUudecode, "-o", scratch + "/decoded", scratch + "/message"}), 0);
    EXPECT_TRUE(contents(scratch + "/decoded") == bytes) << "the attachment differs";
    struct stat st;
    ASSERT_EQ(stat((scratch + "/decoded").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_THAT(message, HasSubstr("\nbegin 640 Quarterly report.pdf\n"));
}

// A line end in a subject becomes no line of its own, neither on the wire
// nor in what the reader decodes (a reply would carry it on); a recipient
// that holds one, or a '|', is no address and goes nowhere: the user is
// told which, and nothing reaches sendmail.
TEST_F(SystemMailThroughMailx, RecipientsAndSubjectStayWhatTheyAre) {
    struct Case {
        const char* what;
        const char *to, *cc, *bcc, *subject;
        const char* refused;  // the piece the alert names, or null when sent
    } cases[] = {
        {"a line feed in the recipient", "ann@example.org\nX-Injected: yes", "", "", "S",
         "X-Injected"},
        {"a carriage return in the cc", "ann@example.org", "cy@example.org\rX-Injected: yes", "",
         "S", "X-Injected"},
        {"both in the bcc", "ann@example.org", "", "bo@example.org\r\nX-Injected: yes", "S",
         "X-Injected"},
        {"'|' is no pipe", "ann@example.org|bo@example.org", "", "", "S",
         "ann@example.org|bo@example.org"},
        {"a recipient beginning with '-'", "-fann@example.org", "", "", "S", "-fann@example.org"},
        {"both in the subject", "ann@example.org", "", "", "Hi\r\nX-Injected: yes", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->alerts.clear();
        ASSERT_EQ(send(c.to, c.cc, c.bcc, c.subject, "Hello"), 0);
        endedStatuses();
        EXPECT_THAT(messageFiles(), IsEmpty());
        if (c.refused) {
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_THAT(alerts()[0], HasSubstr(c.refused));
            EXPECT_THAT(alerts()[0], HasSubstr("not sent"));
            nap();
            EXPECT_FALSE(fs::exists(captured)) << contents(captured);
            continue;
        }
        EXPECT_THAT(alerts(), IsEmpty());
        std::optional<Capture> got = awaitCapture();
        ASSERT_TRUE(got);
        for (auto& [name, value] : headers(got->input)) EXPECT_NE(name, "X-Injected") << got->input;
        Received r = delivered(*got, scratch);
        EXPECT_EQ(r.all("To"), std::vector<std::string>{c.to});
        EXPECT_THAT(r.all("Cc"), IsEmpty());
        EXPECT_THAT(r.all("Bcc"), IsEmpty());
        std::string subject = r.one("Subject");
        EXPECT_EQ(subject.find_first_of("\r\n"), std::string::npos) << r.printed;
        EXPECT_THAT(subject, ::testing::MatchesRegex("Hi *X-Injected: yes")) << r.printed;
        EXPECT_EQ(r.body, "Hello");
    }
}

// Nothing to send, or nothing that can be sent whole: no child, no file,
// no message.
TEST_F(SystemMailThroughMailx, NothingIsStartedWhenThereIsNothingToSend) {
    const std::string attachment = scratch + "/doc.pdf";
    writeFile(attachment, "Cat");
    fs::create_directory(scratch + "/folder.pdf");  // opens, but cannot be read
    fs::create_directory(scratch + "/empty-bin");
    struct Case {
        const char* what;
        const char* to;
        const char* body;
        std::string attachment;
        std::string path;
        const char* told;  // what the alert names, or null for none
    } cases[] = {
        {"no recipient", nullptr, "Hello", attachment, bin, nullptr},
        {"neither body nor attachment", "ann@example.org", nullptr, "", bin, nullptr},
        {"a missing attachment", "ann@example.org", "Hello", scratch + "/missing.pdf", bin,
         "missing.pdf"},
        {"an attachment that cannot be read", "ann@example.org", "Hello", scratch + "/folder.pdf",
         bin, "folder.pdf"},
        {"no mailx in $PATH", "ann@example.org", "Hello", attachment, scratch + "/empty-bin",
         "$PATH"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder->alerts.clear();
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(send(c.to, nullptr, nullptr, "S", c.body,
                       c.attachment.empty() ? nullptr : c.attachment.c_str()),
                  -1);
        EXPECT_EQ(pwStartedProcessCount(), 0u);
        if (c.told) {
            ASSERT_EQ(alerts().size(), 1u);
            EXPECT_THAT(alerts()[0], HasSubstr(c.told));
        } else {
            EXPECT_THAT(alerts(), IsEmpty());
        }
        EXPECT_THAT(messageFiles(), IsEmpty());
        EXPECT_FALSE(fs::exists(captured));
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
}

// A temporary folder that is not there: the courier cannot work, and says
// so at the next idle moment; nothing reaches sendmail.
TEST_F(SystemMailThroughMailx, AMissingTemporaryFolderIsTold) {
    const std::string attachment = scratch + "/doc.pdf";
    writeFile(attachment, "Cat");
    const std::string none = scratch + "/none";
    ASSERT_EQ(sendByUCBMail("ann@example.org", nullptr, nullptr, nullptr, attachment.c_str(), "S",
                            "Hello", none.c_str()),
              0);
    endedStatuses();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_THAT(alerts()[0], HasSubstr("not sent"));
    EXPECT_THAT(alerts()[0], HasSubstr(none));
    EXPECT_FALSE(fs::exists(none));
    EXPECT_FALSE(fs::exists(captured));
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
