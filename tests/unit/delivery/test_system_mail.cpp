// SPDX-License-Identifier: MIT
// System mail: the send handed to the courier, which gives mailx the
// message, and the outcome it tells.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "delivery/courier.h"
#include "delivery/process_start.h"
#include "delivery/system_mail.h"
#include "plugin/except.h"
#include "unix/mail_clients.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/message_helpers.h"
#include "tests/unit/system_mail_fixture.h"

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace system_mail_tests;

// The words and the input as the program named "mailx" gets them: the
// capture itself stands in for it.
class SystemMail : public SystemMailBase {
protected:
    void SetUp() override {
        SystemMailBase::SetUp();
        install("mailx", kFixtures + "/capture-sendmail");
    }
};

// What mailx gets once the courier has made the message: here a program
// of unknown kind, given bsd-mailx's line, the MIME structure's headers
// with -a and the multipart body on its input; the uuencoded body of old
// when the Email page asks for it.
TEST_F(SystemMail, TheCourierIsGivenTheMessageAndTheDocument) {
    const std::string attachment = scratch + "/cat.pdf";
    writeFile(attachment, "Cat", 0640);
    auto has = [](const std::vector<std::string>& words, std::vector<std::string> run) {
        return std::search(words.begin(), words.end(), run.begin(), run.end()) != words.end();
    };
    ASSERT_EQ(send("ann@example.org", "cy@example.org", "bo@example.org", "Report", "See attached.",
                   attachment.c_str()),
              0);
    std::optional<Capture> got = awaitCapture();
    ASSERT_TRUE(got);
    EXPECT_TRUE(has(got->words, {"-s", "Report"}));
    EXPECT_TRUE(has(got->words, {"-c", "cy@example.org"}));
    EXPECT_TRUE(has(got->words, {"-b", "bo@example.org"}));
    EXPECT_TRUE(has(got->words, {"--", "ann@example.org"}));
    EXPECT_TRUE(has(got->words, {"-a", "MIME-Version: 1.0"}));
    EXPECT_THAT(got->input, HasSubstr("U2VlIGF0dGFjaGVkLg=="));  // the body
    EXPECT_THAT(got->input, HasSubstr("filename=cat.pdf"));
    EXPECT_THAT(got->input, HasSubstr("Q2F0"));  // the document
    endedStatuses();

    // No cc, bcc or subject: no empty header.
    ASSERT_EQ(send("ann@example.org", nullptr, nullptr, nullptr, "Hello"), 0);
    got = awaitCapture();
    ASSERT_TRUE(got);
    for (const char* option : {"-s", "-c", "-b"}) EXPECT_FALSE(has(got->words, {option})) << option;
    endedStatuses();

    // The form of old: the body, a newline and the uuencoded block.
    host.setPreference(kUnixPostwickPrefsSection, kSystemMailFormKey, "uuencode");
    ASSERT_EQ(
        send("ann@example.org", nullptr, nullptr, "Report", "See attached.", attachment.c_str()),
        0);
    got = awaitCapture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->input, "See attached.\nbegin 640 cat.pdf\n#0V%T\n \nend\n");
    Statuses statuses = endedStatuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
    // Nothing of the send left in the temporary folder once it went.
    EXPECT_THAT(messageFiles(), IsEmpty());
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

// The size the warning before a large send names is what mailx is given,
// headers and all, to within a little: never less, and not 1% more.
TEST_F(SystemMail, TheWarnedSizeIsTheSizeOfTheMessage) {
    const std::string attachment = scratch + "/big.pdf";
    std::string bytes(3 * 1000 * 1000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7919 % 251);
    writeFile(attachment, bytes, 0600);
    const std::string body = "See the attached report.\nAll of it.";
    for (const char* form : {"mime", "uuencode"}) {
        SCOPED_TRACE(form);
        host.setPreference(kUnixPostwickPrefsSection, kSystemMailFormKey, form);
        ASSERT_EQ(
            send("ann@example.org", nullptr, nullptr, "Report", body.c_str(), attachment.c_str()),
            0);
        std::optional<Capture> got = awaitCapture();
        ASSERT_TRUE(got);
        unsigned long long given = got->input.size();
        for (const std::string& word : got->words) given += word.size() + 1;
        unsigned long long warned =
            pwMessageSize(bytes.size(), body.size() + 6, std::string(form) == "uuencode");
        EXPECT_GE(warned, given);
        EXPECT_LT(warned, given + given / 100);
        endedStatuses();
    }
}

// The program started is the one the search found, searched as the search
// for the client's program does: an empty entry is no folder, and an
// entry that is not executable is passed over.
TEST_F(SystemMail, TheProgramFoundIsTheProgramStarted) {
    auto decoy = [&](const std::string& dir, const std::string& mark) {
        fs::create_directories(dir);
        writeFile(dir + "/mailx", "#!/bin/sh\n: > " + scratch + "/" + mark + "\n", 0755);
    };
    decoy(scratch + "/cwd", "from-current-folder");
    decoy(scratch + "/later", "from-later-entry");
    fs::create_directories(scratch + "/plain");
    writeFile(scratch + "/plain/mailx", "#!/bin/sh\n: > " + scratch + "/from-plain-file\n", 0644);
    fs::create_directories(scratch + "/found");
    install("mailx", kFixtures + "/capture-sendmail", scratch + "/found");

    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir((scratch + "/cwd").c_str()), 0);
    setenv("PATH", (":" + scratch + "/plain::" + scratch + "/found:" + scratch + "/later").c_str(),
           1);
    int result = send("ann@example.org", nullptr, nullptr, "Found", "Hello");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(result, 0);
    std::optional<Capture> got = awaitCapture();
    ASSERT_TRUE(got);
    EXPECT_THAT(got->input, HasSubstr("SGVsbG8="));
    endedStatuses();

    // A custom path is started as it is; $PATH is not looked at.
    setenv("PATH", (scratch + "/later").c_str(), 1);
    fs::create_directories(scratch + "/custom");
    fs::copy_file(kFixtures + "/capture-sendmail", scratch + "/custom/mail");
    ASSERT_EQ(send("ann@example.org", nullptr, nullptr, "Custom", "Hi", nullptr,
                   (scratch + "/custom/mail").c_str()),
              0);
    got = awaitCapture();
    ASSERT_TRUE(got);
    ASSERT_GE(got->words.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(got->words.end() - 4, got->words.end()),
              (std::vector<std::string>{"-s", "Custom", "--", "ann@example.org"}));
    endedStatuses();

    for (const char* mark : {"from-current-folder", "from-later-entry", "from-plain-file"})
        EXPECT_FALSE(fs::exists(scratch + "/" + mark)) << mark;
}

// A mailx that cannot be executed: the courier keeps the message, and the
// user is told why and where it is at the next idle moment; told, it is
// not told again at the next start.
TEST_F(SystemMail, AProgramThatCannotRunIsToldAndTheMessageIsKept) {
    writeFile(scratch + "/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    const std::string data = scratch + "/data";
    env.set("XDG_DATA_HOME", data);
    EXPECT_EQ(send("ann@example.org", nullptr, nullptr, "S", "Hello", nullptr,
                   (scratch + "/not-executable").c_str()),
              0);
    reportAll();
    EXPECT_THAT(messageFiles(), IsEmpty());
    std::vector<std::string> kept = keptFiles(data);
    ASSERT_EQ(kept.size(), 2u) << ::testing::PrintToString(kept);
    EXPECT_THAT(kept[0], EndsWith(".eml"));
    EXPECT_THAT(kept[1], EndsWith(".record"));
    EXPECT_THAT(contents(kept[0]), HasSubstr("Subject: S"));
    EXPECT_EQ(fs::status(kept[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(data + "/Postwick/unsent").permissions(), fs::perms::owner_all);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_THAT(alerts()[0], HasSubstr("Permission denied"));
    EXPECT_THAT(alerts()[0], HasSubstr("It has been kept in " + kept[0] + "."));
}

// A mailx that fails is named by its own name, whatever the Email page
// calls System Mail: here a program at a path of its own named s-nail.
TEST_F(SystemMail, AFailingProgramIsNamedByItsOwnName) {
    const std::string data = scratch + "/data";
    env.set("XDG_DATA_HOME", data);
    fs::create_directories(scratch + "/elsewhere");
    const std::string program = scratch + "/elsewhere/s-nail";
    writeFile(program, "#!/bin/sh\ncat > /dev/null\necho 'no transport' >&2\nexit 3\n", 0755);
    ASSERT_EQ(send("ann@example.org", nullptr, nullptr, "S", "Hello", nullptr, program.c_str()), 0);
    reportAll();
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_THAT(alerts()[0], StartsWith("s-nail ended with exit status 3."));
    EXPECT_THAT(alerts()[0], HasSubstr("no transport"));
}

// An alert that fails loses nothing: the message stays kept and marked, so
// that the next start tells it.
TEST_F(SystemMail, AnOutcomeWhoseAlertRaisesIsToldAtTheNextStart) {
    writeFile(scratch + "/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    const std::string data = scratch + "/data";
    env.set("XDG_DATA_HOME", data);
    const std::string program = scratch + "/not-executable";
    ASSERT_EQ(send("ann@example.org", nullptr, nullptr, "S", "Hello", nullptr, program.c_str()), 0);
    ASSERT_TRUE(host.raiseOnCall("ViewerTable.AlertNote", 1));
    reportAll();
    EXPECT_THAT(alerts(), IsEmpty());
    std::vector<std::string> kept = keptFiles(data);
    ASSERT_EQ(kept.size(), 3u) << ::testing::PrintToString(kept);
    EXPECT_THAT(kept[2], EndsWith(".untold"));
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

// The viewer's standard input is not the child's and is never replaced,
// not even for a moment: what waits on it is still there afterwards. A
// viewer started without one still has none, and the child still gets
// the message.
TEST_F(SystemMail, TheViewersStandardInputIsLeftAlone) {
    int kept = fcntl(0, F_DUPFD_CLOEXEC, 3);
    ASSERT_GE(kept, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    ASSERT_EQ(write(pipeFds[1], "the viewer's", 12), 12);
    ASSERT_EQ(dup2(pipeFds[0], 0), 0);
    struct stat before, after;
    ASSERT_EQ(fstat(0, &before), 0);
    int result = send("ann@example.org", nullptr, nullptr, "S", "Hello");
    std::optional<Capture> got = awaitCapture();
    endedStatuses();
    ASSERT_EQ(fstat(0, &after), 0);
    char buffer[32] = {};
    int flags = fcntl(0, F_GETFL);
    fcntl(0, F_SETFL, flags | O_NONBLOCK);
    ssize_t n = read(0, buffer, sizeof buffer);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(got);
    EXPECT_THAT(got->input, HasSubstr("SGVsbG8="));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(std::string(buffer, n > 0 ? n : 0), "the viewer's");

    close(0);
    result = send("ann@example.org", nullptr, nullptr, "S", "Without one");
    got = awaitCapture();
    endedStatuses();
    bool stillClosed = fcntl(0, F_GETFD) < 0 && errno == EBADF;
    ASSERT_EQ(dup2(kept, 0), 0);
    close(kept);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(result, 0);
    ASSERT_TRUE(got);
    EXPECT_THAT(got->input, HasSubstr("V2l0aG91dCBvbmU="));
    EXPECT_TRUE(stillClosed);
    EXPECT_THAT(messageFiles(), IsEmpty());
}

// The child reads the message on its standard input and holds it nowhere
// else; the programs it starts in turn do not get it either.
TEST_F(SystemMail, TheMessageIsTheChildsInputAlone) {
    const std::string listed = scratch + "/descriptors";
    writeFile(
        bin + "/mailx",
        "#!/bin/sh\n"
        "PATH=/usr/bin:/bin\n"
        "for f in /proc/$$/fd/*; do printf '%s %s\\n' \"${f##*/}\" \"$(readlink \"$f\")\"; done"
        " > " +
            listed +
            ".part\n"
            "/bin/cat > /dev/null\n"
            "/bin/mv " +
            listed + ".part " + listed + "\n",
        0755);
    ASSERT_EQ(send("ann@example.org", nullptr, nullptr, "S", "Hello"), 0);
    endedStatuses();
    for (auto deadline = Clock::now() + kPatience; !fs::exists(listed) && Clock::now() < deadline;)
        nap();
    std::string text = contents(listed);
    int onMessage = 0;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) {
        if (line.find(folder + "/tmpar") == std::string::npos) continue;
        ++onMessage;
        EXPECT_THAT(line, StartsWith("0 "));
    }
    EXPECT_EQ(onMessage, 1) << text;
}

// A send whose courier cannot be made is told, and leaves nothing behind.
TEST_F(SystemMail, NoChildIsToldAndLeavesNothing) {
    // Room for the other user the send runs as.
    chmod(scratch.c_str(), 0755);
    chmod(folder.c_str(), 0777);
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        // Too many processes for the user: no child can be made.
        std::string report;
        rlimit none{0, 0};
        if (getuid() == 0 && setuid(65534) != 0) report = "cannot leave root";
        else if (setrlimit(RLIMIT_NPROC, &none) != 0) report = "no limit";
        else if (int r = send("ann@example.org", nullptr, nullptr, "S", "Hello"); r != -1)
            report = "sent: " + std::to_string(r);
        else if (alerts().size() != 1) report = std::to_string(alerts().size()) + " alerts";
        else if (alerts()[0].find("could not be started") == std::string::npos ||
                 alerts()[0].find("reinstall") != std::string::npos)
            report = "told: " + alerts()[0];
        else if (!messageFiles().empty()) report = "left " + messageFiles()[0];
        ssize_t written = write(pipeFds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    ASSERT_GT(pid, 0);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(report, "");
    EXPECT_THAT(messageFiles(), IsEmpty());
}

// Every host block the words took goes back when one of them cannot be
// had, and nothing is started or left.
TEST_F(SystemMail, NoMemoryForAWordSendsNothing) {
    int failures = 0;
    for (uint64_t nth = 1; nth < 20; ++nth) {
        SCOPED_TRACE(nth);
        host.failAllocation(nth);
        int result = send("ann@example.org", "cy@example.org", "bo@example.org", "S", "Hello");
        host.failAllocation(0);
        if (result == 0) {
            ASSERT_TRUE(awaitCapture());
            endedStatuses();
            break;
        }
        ++failures;
        EXPECT_EQ(pwStartedProcessCount(), 0u);
        EXPECT_THAT(messageFiles(), IsEmpty());
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
    EXPECT_GT(failures, 0);
}

}  // namespace
