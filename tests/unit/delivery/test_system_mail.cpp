// SPDX-License-Identifier: MIT
// System mail: mailx started with the subject and recipients as its words
// and the message file as its standard input; through the real mailx, the
// message as sendmail receives it.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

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

#include "delivery/process_start.h"
#include "delivery/system_mail.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/message_helpers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

// Debian's bsd-mailx and sharutils.
constexpr const char* kMailx = "/usr/bin/bsd-mailx";
constexpr const char* kUudecode = "/usr/bin/uudecode";
const std::string kFixtures = PW_SOURCE_DIR "/tests/fixtures";
using namespace message_helpers;

// What capture-sendmail wrote: its words and its standard input.
struct Capture {
    std::vector<std::string> words;
    std::string input;
};

std::optional<Capture> readCapture(const std::string& path) {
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

void record(pid_t, int status, void* context) {
    static_cast<Statuses*>(context)->push_back(status);
}

// Random bytes with runs of zeros and of 0xFF among them.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 generator(seed);
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) {
        size_t run = (i / 700) % 6;
        s[i] = run == 0 ? 0 : run == 1 ? '\xFF' : static_cast<char>(generator() & 0xFF);
    }
    return s;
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
        for (const char* name : {"PATH", "HOME", "MAILRC", "PW_CAPTURE"}) {
            const char* value = std::getenv(name);
            saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        setenv("PATH", bin.c_str(), 1);
        setenv("HOME", scratch.c_str(), 1);
        setenv("PW_CAPTURE", captured.c_str(), 1);
        // mailx hands the message to the capture.
        writeFile(scratch + "/mailrc", "set sendmail=" + kFixtures + "/capture-sendmail\n");
        setenv("MAILRC", (scratch + "/mailrc").c_str(), 1);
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
        for (auto& [name, value] : saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    void install(const std::string& name, const std::string& target, const std::string& dir = "") {
        std::string link = (dir.empty() ? bin : dir) + "/" + name;
        fs::remove(link);
        fs::create_symlink(target, link);
    }

    int send(const char* to, const char* cc, const char* bcc, const char* subject,
             const char* body, const char* attachment = nullptr,
             const char* customPath = nullptr) {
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
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    struct stat inputAtStart {};
    int descriptorsAtStart = 0;
};

// The words and the input as the program named "mailx" gets them: the
// capture itself stands in for it.
class SystemMail : public SystemMailBase {
protected:
    void SetUp() override {
        SystemMailBase::SetUp();
        install("mailx", kFixtures + "/capture-sendmail");
    }
};

TEST_F(SystemMail, TheWordsAndTheMessage) {
    const std::string attachment = scratch + "/cat.pdf";
    writeFile(attachment, "Cat", 0640);
    struct Case {
        const char* what;
        const char *to, *cc, *bcc, *subject, *body, *attachment;
        std::vector<std::string> words;
        std::string input;
    } cases[] = {
        {"everything", "ann@example.org", "cy@example.org", "bo@example.org", "Report",
         "See attached.", attachment.c_str(),
         {"-s", "Report", "-c", "cy@example.org", "-b", "bo@example.org", "--", "ann@example.org"},
         "See attached.\nbegin 640 cat.pdf\n#0V%T\n \nend\n"},
        {"no cc, bcc or subject: empty words", "ann@example.org", nullptr, nullptr, nullptr,
         "Hello", nullptr, {"-s", "", "-c", "", "-b", "", "--", "ann@example.org"}, "Hello\n"},
        {"an attachment alone", "ann@example.org", nullptr, nullptr, "Doc", nullptr,
         attachment.c_str(), {"-s", "Doc", "-c", "", "-b", "", "--", "ann@example.org"},
         "begin 640 cat.pdf\n#0V%T\n \nend\n"},
        {"'|' is a space in the recipients only", "ann@example.org|bo@example.org",
         "|cy@example.org", "a|b|c", "a|b", "x|y", nullptr,
         {"-s", "a|b", "-c", " cy@example.org", "-b", "a b c", "--",
          "ann@example.org bo@example.org"},
         "x|y\n"},
        {"control characters are spaces", "ann@example.org\nCc: evil@example.org",
         "cy@example.org\r\nX-Injected: yes", "bo@example.org\tb\x7f", "Hi\r\nBcc: evil@example.org\x01",
         "Line one\r\nLine two\n", nullptr,
         {"-s", "Hi  Bcc: evil@example.org ", "-c", "cy@example.org  X-Injected: yes", "-b",
          "bo@example.org b ", "--", "ann@example.org Cc: evil@example.org"},
         "Line one\r\nLine two\n\n"},
        {"recipients beginning with '-' stay arguments", "-fevil@example.org", "-oQ/tmp", "-",
         "-s", "Hello", nullptr,
         {"-s", "-s", "-c", "-oQ/tmp", "-b", "-", "--", "-fevil@example.org"}, "Hello\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(send(c.to, c.cc, c.bcc, c.subject, c.body, c.attachment), 0);
        std::optional<Capture> got = awaitCapture();
        ASSERT_TRUE(got);
        EXPECT_EQ(got->words, c.words);
        EXPECT_EQ(got->input, c.input);
        Statuses statuses = endedStatuses();
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
        // Kept until the program has ended well, then gone.
        EXPECT_TRUE(messageFiles().empty());
    }
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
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
    setenv("PATH", (":" + scratch + "/plain::" + scratch + "/found:" + scratch + "/later").c_str(), 1);
    int result = send("ann@example.org", nullptr, nullptr, "Found", "Hello");
    ASSERT_EQ(chdir(cwd), 0);
    ASSERT_EQ(result, 0);
    std::optional<Capture> got = awaitCapture();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->input, "Hello\n");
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
    EXPECT_EQ(got->words, (std::vector<std::string>{"-s", "Custom", "-c", "", "-b", "", "--",
                                                    "ann@example.org"}));
    endedStatuses();

    for (const char* mark : {"from-current-folder", "from-later-entry", "from-plain-file"})
        EXPECT_FALSE(fs::exists(scratch + "/" + mark)) << mark;
}

// A custom path that cannot be executed is a failed start: no child, the
// user told why, and the message kept where the user is told it is.
TEST_F(SystemMail, AProgramThatCannotRunIsAFailedStartAndTheMessageIsKept) {
    writeFile(scratch + "/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    const std::string data = scratch + "/data";
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    EXPECT_EQ(send("ann@example.org", nullptr, nullptr, "S", "Hello", nullptr,
                   (scratch + "/not-executable").c_str()),
              -1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(pwStartedProcessCount(), 0u);
    EXPECT_TRUE(messageFiles().empty());
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(data + "/Postwick/unsent")) kept.push_back(e.path());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(contents(kept[0]), "To: ann@example.org\nSubject: S\n\nHello\n");
    EXPECT_EQ(fs::status(kept[0]).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(data + "/Postwick/unsent").permissions(), fs::perms::owner_all);
    EXPECT_EQ(alerts(), std::vector<std::string>{scratch + "/not-executable could not be started: "
                                                 "Permission denied.\n\nThe message was not sent. "
                                                 "It has been kept in " + kept[0] + "."});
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
    EXPECT_EQ(got->input, "Hello\n");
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
    EXPECT_EQ(got->input, "Without one\n");
    EXPECT_TRUE(stillClosed);
    EXPECT_TRUE(messageFiles().empty());
}

// The child reads the message on its standard input and holds it nowhere
// else; the programs it starts in turn do not get it either.
TEST_F(SystemMail, TheMessageIsTheChildsInputAlone) {
    const std::string listed = scratch + "/descriptors";
    writeFile(bin + "/mailx",
              "#!/bin/sh\n"
              "PATH=/usr/bin:/bin\n"
              "for f in /proc/$$/fd/*; do printf '%s %s\\n' \"${f##*/}\" \"$(readlink \"$f\")\"; done"
              " > " + listed + ".part\n"
              "/bin/cat > /dev/null\n"
              "/bin/mv " + listed + ".part " + listed + "\n",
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
        EXPECT_EQ(line.rfind("0 ", 0), 0u) << line;
    }
    EXPECT_EQ(onMessage, 1) << text;
}

// A message file made for a child that could not be made is removed.
TEST_F(SystemMail, NoChildLeavesNoMessageFile) {
    // Room for another user to write the message file.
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
    EXPECT_TRUE(messageFiles().empty());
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
        EXPECT_TRUE(messageFiles().empty());
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
    EXPECT_GT(failures, 0);
}

// Through the real mailx, delivering to the capture named in the test's
// own mailrc.
class SystemMailThroughMailx : public SystemMailBase {
protected:
    void SetUp() override {
        SystemMailBase::SetUp();
        ASSERT_EQ(access(kMailx, X_OK), 0) << kMailx << " (Debian package bsd-mailx) is needed";
        ASSERT_EQ(access(kUudecode, X_OK), 0) << kUudecode << " (Debian package sharutils) is needed";
    }
};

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
    Statuses statuses = endedStatuses();
    ASSERT_EQ(statuses.size(), 1u);
    EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
    EXPECT_TRUE(messageFiles().empty());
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
    EXPECT_EQ(message.substr(text + 2, std::strlen(body) + 1), body + "\n"s);

    writeFile(scratch + "/message", message);
    ASSERT_EQ(run({kUudecode, "-o", scratch + "/decoded", scratch + "/message"}), 0);
    EXPECT_TRUE(contents(scratch + "/decoded") == bytes) << "the attachment differs";
    struct stat st;
    ASSERT_EQ(stat((scratch + "/decoded").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_NE(message.find("\nbegin 640 Quarterly report.pdf\n"), std::string::npos);
}

// What a recipient or subject holds never becomes a header line or an
// option of mailx: each header says what its word said.
TEST_F(SystemMailThroughMailx, RecipientsAndSubjectStayWhatTheyAre) {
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
        Statuses statuses = endedStatuses();
        ASSERT_TRUE(got);
        ASSERT_EQ(statuses.size(), 1u);
        EXPECT_TRUE(WIFEXITED(statuses[0]) && WEXITSTATUS(statuses[0]) == 0) << statuses[0];
        const std::string& message = got->input;
        for (auto& [name, value] : headers(message)) EXPECT_NE(name, "X-Injected") << message;
        // mailx leaves out an empty Cc and writes an empty Bcc.
        auto header = [&](const char* name) {
            std::vector<std::string> values = headerValues(message, name);
            EXPECT_LE(values.size(), 1u) << name << " in\n" << message;
            return values.empty() ? "" : values[0];
        };
        EXPECT_EQ(header("To"), c.toHeader);
        EXPECT_EQ(header("Cc"), c.ccHeader);
        EXPECT_EQ(header("Bcc"), c.bccHeader);
        EXPECT_EQ(header("Subject"), c.subjectHeader);
        size_t text = message.find("\n\n");
        ASSERT_NE(text, std::string::npos);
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
        {"no folder for the message", "ann@example.org", "Hello", attachment, scratch + "/none", bin},
        {"no mailx in $PATH", "ann@example.org", "Hello", attachment, folder, scratch + "/empty-bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setenv("PATH", c.path.c_str(), 1);
        EXPECT_EQ(sendByUCBMail(c.to, nullptr, nullptr, nullptr,
                                c.attachment.empty() ? nullptr : c.attachment.c_str(), "S", c.body,
                                c.folder.c_str()),
                  -1);
        EXPECT_EQ(pwStartedProcessCount(), 0u);
        EXPECT_TRUE(messageFiles().empty());
        EXPECT_FALSE(fs::exists(captured));
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
}

// Many sends in one viewer: each gives back its host blocks, descriptors,
// child and message file.
TEST_F(SystemMailThroughMailx, ThousandSendsLeaveNothingBehind) {
    writeFile(scratch + "/mailrc", "set sendmail=" + kFixtures + "/discard-sendmail\n");
    const std::string delivered = scratch + "/delivered";
    setenv("PW_DELIVERED", delivered.c_str(), 1);
    const std::string attachment = scratch + "/doc.pdf";
    writeFile(attachment, randomBytes(3000, 2));
    constexpr int kSends = 1000;
    int started = 0, failed = 0;
    for (int i = 0; i < kSends; ++i) {
        if (send("ann@example.org", "cy@example.org", "bo@example.org", "Report", "Hello",
                 attachment.c_str()) == 0)
            ++started;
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
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child was left";
    EXPECT_TRUE(messageFiles().empty());
    // Every message reached sendmail, which mailx does not wait for.
    auto deadline = Clock::now() + kPatience;
    auto count = [&] {
        std::string lines = contents(delivered);
        return static_cast<int>(std::count(lines.begin(), lines.end(), '\n'));
    };
    while (count() < kSends && Clock::now() < deadline) nap();
    EXPECT_EQ(count(), kSends);
}

}  // namespace
