// SPDX-License-Identifier: MIT
// Starting programs: words and standard input handed over, the viewer's own
// descriptors, signals and children left alone, ours collected.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "delivery/process_start.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/saved_environment.h"

namespace {

using ::testing::StartsWith;

namespace fs = std::filesystem;
using namespace std::string_literals;

void writeFile(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

// The state letter of a process ('Z' for one that ended and was not
// collected), or 0 when there is no such process.
char processState(pid_t pid) {
    std::string stat = contents("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// Blocks until the child has ended, leaving it to be collected. A child
// that sends no SIGCHLD is seen with __WALL only.
bool waitUntilEnded(pid_t pid) {
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT | __WALL) == 0;
}

using Statuses = std::map<pid_t, int>;

void record(pid_t pid, int status, void* context) {
    static_cast<Statuses*>(context)->emplace(pid, status);
}

Statuses collect() {
    Statuses statuses;
    size_t n = pwCollectEndedProcesses(record, &statuses);
    EXPECT_EQ(n, statuses.size());
    return statuses;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) result.push_back(line);
    return result;
}

// The shell's own command line is the word list as the program got it;
// the script then copies its standard input and names what its
// descriptors lead to.
constexpr const char* kRecorder =
    "out=$1\n"
    "{\n"
    "  cat /proc/$$/cmdline\n"
    "  printf '\\n--- input\\n'\n"
    "  cat\n"
    "  printf '\\n--- descriptors\\n'\n"
    "  for f in /proc/$$/fd/*; do readlink \"$f\" || :; done\n"
    "} > \"$out.part\" && mv \"$out.part\" \"$out\"\n";

class ProcessStart : public BoundPlugin {
protected:
    // Bound: a handler of a child's end runs in a host exception frame.
    void SetUp() override {
        BoundPlugin::SetUp();
        char dir[] = "/tmp/pwstart.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        recorder = scratch + "/recorder.sh";
        recorded = scratch + "/recorded";
        writeFile(recorder, kRecorder, 0644);
        // A program of the first word's name in $PATH that must never run:
        // the program given is the one started.
        fs::create_directory(scratch + "/bin");
        writeFile(scratch + "/bin/mailx", "#!/bin/sh\n: > " + scratch + "/decoy-ran\n", 0755);
        env.set("PATH", scratch + "/bin:" + env.before("PATH"));

        // A standard input to compare with, should the test run without one.
        if (fcntl(0, F_GETFD) < 0) {
            ASSERT_EQ(open("/dev/null", O_RDONLY), 0);
        }
        descriptorsAtStart = openDescriptors();
        ASSERT_EQ(fstat(0, &inputAtStart), 0);
        ASSERT_EQ(sigprocmask(SIG_BLOCK, nullptr, &maskAtStart), 0);
        ASSERT_EQ(sigaction(SIGCHLD, nullptr, &childActionAtStart), 0);
    }
    void TearDown() override {
        pwProcessStartTerm();
        // The host's standard input, signal handling and descriptors are
        // as they were.
        struct stat input;
        EXPECT_EQ(fstat(0, &input), 0);
        EXPECT_EQ(input.st_dev, inputAtStart.st_dev);
        EXPECT_EQ(input.st_ino, inputAtStart.st_ino);
        EXPECT_EQ(input.st_rdev, inputAtStart.st_rdev);
        sigset_t mask;
        EXPECT_EQ(sigprocmask(SIG_BLOCK, nullptr, &mask), 0);
        for (int s = 1; s < NSIG; ++s)
            EXPECT_EQ(sigismember(&mask, s), sigismember(&maskAtStart, s)) << s;
        struct sigaction childAction;
        EXPECT_EQ(sigaction(SIGCHLD, nullptr, &childAction), 0);
        EXPECT_EQ(childAction.sa_handler, childActionAtStart.sa_handler);
        // glibc adds its own restorer to every action it sets.
        constexpr int kRestorer = 0x04000000;
        EXPECT_EQ(childAction.sa_flags & ~kRestorer, childActionAtStart.sa_flags & ~kRestorer);
        EXPECT_EQ(openDescriptors(), descriptorsAtStart);
        EXPECT_FALSE(fs::exists(scratch + "/decoy-ran"));

        env.restore();
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // Starts the recorder as "mailx" with words, reading standardInput.
    pid_t startRecorder(const std::vector<std::string>& words, int standardInput) {
        std::vector<const char*> argv{"mailx", recorder.c_str(), recorded.c_str()};
        for (const std::string& w : words) argv.push_back(w.c_str());
        argv.push_back(nullptr);
        return pwStartProcess("/bin/sh", argv.data(), standardInput);
    }
    std::string scratch, recorder, recorded;
    SavedEnvironment env;
    int descriptorsAtStart = 0;
    struct stat inputAtStart {};
    sigset_t maskAtStart{};
    struct sigaction childActionAtStart {};
};

TEST_F(ProcessStart, TheChildGetsItsWordsAndReadsTheGivenInput) {
    const std::string message = scratch + "/tmparAbCdEf";
    writeFile(message, "Body line\nbegin 644 doc.pdf\n \nend\n", 0600);
    // As the plug-in opens its files: close-on-exec, and not on 0.
    int fd = open(message.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GT(fd, 2);
    pid_t pid =
        startRecorder({"-s", "A subject", "-c", "", "--", "a@example.org b@example.org"}, fd);
    close(fd);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilEnded(pid));
    EXPECT_EQ(processState(pid), 'Z');

    Statuses statuses = collect();
    ASSERT_EQ(statuses.count(pid), 1u);
    EXPECT_TRUE(WIFEXITED(statuses[pid]) && WEXITSTATUS(statuses[pid]) == 0) << statuses[pid];
    EXPECT_EQ(processState(pid), 0) << "left as a zombie";
    EXPECT_EQ(pwStartedProcessCount(), 0u);

    std::string got = contents(recorded);
    size_t input = got.find("\n--- input\n");
    size_t descriptors = got.find("\n--- descriptors\n");
    ASSERT_NE(input, std::string::npos) << got;
    ASSERT_NE(descriptors, std::string::npos) << got;
    EXPECT_EQ(got.substr(0, input), "mailx\0"s + recorder + '\0' + recorded + '\0' +
                                        "-s\0A subject\0-c\0\0--\0a@example.org b@example.org\0"s);
    EXPECT_EQ(got.substr(input + 11, descriptors - input - 11),
              "Body line\nbegin 644 doc.pdf\n \nend\n");
    // The message reaches the child on 0 and nowhere else.
    int onMessage = 0;
    for (const std::string& target : lines(got.substr(descriptors + 17)))
        if (target == message) ++onMessage;
    EXPECT_EQ(onMessage, 1) << got.substr(descriptors);
}

TEST_F(ProcessStart, WithoutAGivenInputTheChildReadsTheHosts) {
    char own[4096] = {};
    ASSERT_GT(readlink("/proc/self/fd/0", own, sizeof own - 1), 0);
    std::string out = scratch + "/input";
    std::vector<const char*> words{"sh", "-c", "readlink /proc/$$/fd/0 > \"$0\"", out.c_str(),
                                   nullptr};
    pid_t pid = pwStartProcess("/bin/sh", words.data(), -1);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilEnded(pid));
    EXPECT_EQ(collect().size(), 1u);
    EXPECT_EQ(contents(out), std::string(own) + "\n");
}

// A program that cannot run is a failed start with the system's reason,
// learnt before the start returns: no child is left to collect, and the
// program does not run with the wrong input.
TEST_F(ProcessStart, AProgramThatCannotRunIsAFailedStartWithItsReason) {
    fs::create_directory(scratch + "/folder");
    writeFile(scratch + "/not-executable", "#!/bin/sh\nexit 0\n", 0644);
    writeFile(scratch + "/no-format", "\x01\x02 neither a script nor a program\n", 0755);
    // More than the system takes in one exec.
    std::string huge(256 * 1024, 's');
    struct Case {
        const char* what;
        std::string program;
        int standardInput;
        const char* extra;
        int reason;
    } cases[] = {
        {"no such file", scratch + "/missing/mailx", -1, nullptr, ENOENT},
        {"not executable", scratch + "/not-executable", -1, nullptr, EACCES},
        {"a folder", scratch + "/folder", -1, nullptr, EACCES},
        {"no format the system runs", scratch + "/no-format", -1, nullptr, ENOEXEC},
        {"the input is no descriptor", "/bin/sh", 1000, nullptr, EBADF},
        {"words too long", "/bin/sh", -1, huge.c_str(), E2BIG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> argv{"mailx", recorder.c_str(), recorded.c_str()};
        if (c.extra) argv.push_back(c.extra);
        argv.push_back(nullptr);
        int reason = 0;
        EXPECT_EQ(pwStartProcess(c.program.c_str(), argv.data(), c.standardInput, &reason), -1);
        EXPECT_EQ(reason, c.reason) << strerror(reason);
        EXPECT_EQ(pwStartedProcessCount(), 0u);
        int status = 0;
        EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1) << "a child was left to collect";
        EXPECT_FALSE(fs::exists(recorded));
    }
}

// What a client writes to its standard error is its own: it goes to a
// pipe of the plug-in's, not to the viewer's terminal.
TEST_F(ProcessStart, TheChildsErrorOutputIsNotTheViewers) {
    std::string out = scratch + "/error-target";
    std::vector<const char*> words{"sh", "-c", "readlink /proc/$$/fd/2 > \"$0\"; echo oops >&2",
                                   out.c_str(), nullptr};
    char own[4096] = {};
    ASSERT_GT(readlink("/proc/self/fd/2", own, sizeof own - 1), 0);
    pid_t pid = pwStartProcess("/bin/sh", words.data(), -1);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(waitUntilEnded(pid));
    EXPECT_EQ(collect().size(), 1u);
    std::string target = contents(out);
    EXPECT_NE(target, std::string(own) + "\n");
    EXPECT_THAT(target, StartsWith("pipe:"));
}

TEST_F(ProcessStart, EndedChildrenAreCollectedAtTheNextStartAndAtTerm) {
    std::vector<const char*> quick{"sh", "-c", "exit 3", nullptr};
    pid_t first = pwStartProcess("/bin/sh", quick.data(), -1);
    ASSERT_GT(first, 0);
    ASSERT_TRUE(waitUntilEnded(first));
    EXPECT_EQ(processState(first), 'Z');

    // A child that runs until the test closes its input.
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    std::vector<const char*> reader{"cat", nullptr};
    pid_t running = pwStartProcess("/bin/cat", reader.data(), pipeFds[0]);
    close(pipeFds[0]);
    ASSERT_GT(running, 0);
    EXPECT_EQ(processState(first), 0) << "not collected by the next start";
    // Its bad end (status 3) waits to be told of; one that ended well goes.
    EXPECT_EQ(pwStartedProcessCount(), 2u);
    std::vector<const char*> well{"sh", "-c", "exit 0", nullptr};
    pid_t fine = pwStartProcess("/bin/sh", well.data(), -1);
    ASSERT_GT(fine, 0);
    ASSERT_TRUE(waitUntilEnded(fine));
    Statuses ended = collect();
    EXPECT_EQ(ended.size(), 2u);
    EXPECT_EQ(WEXITSTATUS(ended[first]), 3);
    EXPECT_EQ(WEXITSTATUS(ended[fine]), 0);
    EXPECT_EQ(pwStartedProcessCount(), 1u);

    pid_t second = pwStartProcess("/bin/sh", quick.data(), -1);
    ASSERT_GT(second, 0);
    ASSERT_TRUE(waitUntilEnded(second));
    // Term must not wait for the running child: should it, the alarm ends
    // the test.
    alarm(20);
    pwProcessStartTerm();
    alarm(0);
    EXPECT_EQ(processState(second), 0) << "not collected at term";
    EXPECT_EQ(pwStartedProcessCount(), 0u);
    char state = processState(running);
    EXPECT_TRUE(state != 0 && state != 'Z') << state;

    // Forgotten, not collected: only a wait for clone children finds it.
    close(pipeFds[1]);
    int status = 0;
    EXPECT_EQ(waitpid(running, &status, __WALL), running);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    // Starting again after term works, and a second term is harmless.
    pid_t again = pwStartProcess("/bin/sh", quick.data(), -1);
    ASSERT_GT(again, 0);
    ASSERT_TRUE(waitUntilEnded(again));
    Statuses statuses = collect();
    ASSERT_EQ(statuses.count(again), 1u);
    EXPECT_EQ(WEXITSTATUS(statuses[again]), 3);
    pwProcessStartTerm();
}

// The viewer waits for its own children; collecting ours must not take
// the status of one of theirs.
TEST_F(ProcessStart, TheHostsOwnChildrenAreLeftToIt) {
    pid_t hosts = fork();
    if (hosts == 0) _exit(7);
    ASSERT_GT(hosts, 0);
    ASSERT_TRUE(waitUntilEnded(hosts));

    std::vector<const char*> quick{"sh", "-c", "exit 0", nullptr};
    pid_t ours = pwStartProcess("/bin/sh", quick.data(), -1);
    ASSERT_GT(ours, 0);
    ASSERT_TRUE(waitUntilEnded(ours));
    Statuses statuses = collect();
    EXPECT_EQ(statuses.size(), 1u);
    EXPECT_EQ(statuses.count(ours), 1u);
    pid_t forgotten = pwStartProcess("/bin/sh", quick.data(), -1);
    pwProcessStartTerm();

    EXPECT_EQ(processState(hosts), 'Z');
    int status = 0;
    EXPECT_EQ(waitpid(hosts, &status, 0), hosts);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    // The plug-in forgot it at term; the test program collects it, so that
    // no later test in the program finds a child of this one.
    if (forgotten > 0) waitpid(forgotten, nullptr, __WALL);
}

TEST_F(ProcessStart, NothingStartedIsReported) {
    std::vector<const char*> quick{"sh", "-c", "exit 0", nullptr};
    std::vector<const char*> empty{nullptr};
    EXPECT_EQ(pwStartProcess(nullptr, quick.data(), -1), -1);
    EXPECT_EQ(pwStartProcess("", quick.data(), -1), -1);
    EXPECT_EQ(pwStartProcess("/bin/sh", nullptr, -1), -1);
    EXPECT_EQ(pwStartProcess("/bin/sh", empty.data(), -1), -1);
    EXPECT_EQ(pwStartedProcessCount(), 0u);

    // No process can be made: too many processes for the user.
    std::string report = inChild([&]() -> std::string {
        if (getuid() == 0 && setuid(65534) != 0) return "cannot leave root";
        rlimit none{0, 0};
        if (setrlimit(RLIMIT_NPROC, &none) != 0) return "no limit";
        pid_t pid = pwStartProcess("/bin/sh", quick.data(), -1);
        if (pid != -1) return "started " + std::to_string(pid);
        if (pwStartedProcessCount() != 0) return "a failed start was recorded";
        return "";
    });
    EXPECT_EQ(report, "");
}

// Waits for each of ours to end, collecting as the idle procedure does;
// the statuses of those collected, by pid.
Statuses collectUntilNoneLeft(int seconds = 30) {
    Statuses statuses;
    for (int rounds = seconds * 200; pwStartedProcessCount() > 0 && rounds > 0; --rounds) {
        pwCollectEndedProcesses(record, &statuses);
        usleep(5000);
    }
    EXPECT_EQ(pwStartedProcessCount(), 0u) << "still running";
    return statuses;
}

// What an ended handler was told, by pid.
struct End {
    int status = -1;
    std::string output, errors;
    bool overflowed = false;
};
using Ends = std::map<pid_t, End>;

void keepEnd(const PWChildEnd& end, void* context) {
    (*static_cast<Ends*>(context))[end.pid] =
        End{end.status, std::string(end.output, end.outputSize),
            std::string(end.errors, end.errorsSize), end.outputOverflowed};
}

// How the host has SIGCHLD set does not change what we learn of ours:
// ignored, children are reaped by the kernel unless they send no SIGCHLD.
TEST_F(ProcessStart, AHostThatIgnoresSigchldStillLearnsOfAFailure) {
    struct Case {
        const char* what;
        void (*handler)(int);
        int flags;
    } cases[] = {{"SIG_IGN", SIG_IGN, 0}, {"SA_NOCLDWAIT", SIG_DFL, SA_NOCLDWAIT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct sigaction host {
        }, saved{};
        host.sa_handler = c.handler;
        host.sa_flags = c.flags;
        ASSERT_EQ(sigaction(SIGCHLD, &host, &saved), 0);
        std::vector<const char*> failing{"sh", "-c", "exit 4", nullptr};
        pid_t pid = pwStartProcess("/bin/sh", failing.data(), -1);
        Statuses statuses = collectUntilNoneLeft();
        sigaction(SIGCHLD, &saved, nullptr);
        ASSERT_GT(pid, 0);
        ASSERT_EQ(statuses.count(pid), 1u);
        EXPECT_TRUE(WIFEXITED(statuses[pid]) && WEXITSTATUS(statuses[pid]) == 4) << statuses[pid];
    }
}

// A host that waits for any child, as a viewer's loop or another
// plug-in's thread does, may take ours (the kernel makes every program a
// child that sends SIGCHLD): its own keep their statuses, and ours is
// still told, from its pidfd.
TEST_F(ProcessStart, AHostWaitingForAnyChildNeitherTakesOursNorLosesItsOwn) {
    pid_t hosts = fork();
    if (hosts == 0) _exit(7);
    ASSERT_GT(hosts, 0);
    std::vector<const char*> failing{"sh", "-c", "exit 5", nullptr};
    pid_t ours = pwStartProcess("/bin/sh", failing.data(), -1);
    ASSERT_GT(ours, 0);
    ASSERT_TRUE(waitUntilEnded(ours));
    ASSERT_TRUE(waitUntilEnded(hosts));
    std::map<pid_t, int> hostSaw;
    for (int status = 0;;) {
        pid_t got = waitpid(-1, &status, WNOHANG | __WALL);
        if (got <= 0) break;
        hostSaw[got] = status;
    }
    ASSERT_EQ(hostSaw.count(hosts), 1u);
    EXPECT_TRUE(WIFEXITED(hostSaw[hosts]) && WEXITSTATUS(hostSaw[hosts]) == 7);
    Statuses statuses = collect();
    ASSERT_EQ(statuses.count(ours), 1u);
    EXPECT_TRUE(WIFEXITED(statuses[ours]) && WEXITSTATUS(statuses[ours]) == 5) << statuses[ours];
}

// Once someone else collected ours, its pid may name a stranger: ours is
// told as it ended, not as the stranger did, and the stranger stays the
// host's to collect. In a pid namespace of its own the test can make the
// pid come back at once.
TEST_F(ProcessStart, AReusedPidDoesNotTellAStrangersEndAsOurs) {
    std::string report = inChild([]() -> std::string {
        if (unshare(CLONE_NEWUSER | CLONE_NEWPID) != 0) return "skip: no namespaces";
        return inChild([]() -> std::string {
            std::vector<const char*> quick{"sh", "-c", "exit 5", nullptr};
            pid_t ours = pwStartProcess("/bin/sh", quick.data(), -1);
            if (ours <= 0) return "not started";
            int status = 0;
            if (!waitUntilEnded(ours) || waitpid(ours, &status, __WALL) != ours)
                return "could not take ours";
            std::ofstream("/proc/sys/kernel/ns_last_pid") << ours - 1;
            pid_t stranger = fork();
            if (stranger == 0) _exit(9);
            if (stranger != ours) {
                waitpid(stranger, nullptr, 0);
                return "skip: the pid did not come back";
            }
            waitUntilEnded(stranger);
            std::string found;
            Statuses statuses;
            pwCollectEndedProcesses(record, &statuses);
            if (statuses.count(ours) != 1 || statuses[ours] != 5 << 8)
                found += "told status " + std::to_string(statuses[ours]) + " as ours; ";
            if (waitpid(stranger, &status, 0) != stranger || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 9)
                found += "the stranger's status was taken";
            pwProcessStartTerm();
            return found;
        });
    });
    if (report.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << report;
    }
    EXPECT_EQ(report, "");
}

// Whatever a child writes to its standard error, the plug-in holds a
// bounded part of it: no file of ours grows with it, nor our memory.
TEST_F(ProcessStart, HalfAGigabyteOfErrorOutputIsHeldBounded) {
    long residentBefore = residentKiB();
    std::vector<const char*> chatty{
        "sh", "-c", "yes 'a line of noise' | head -c 500000000 >&2; echo last words >&2; exit 1",
        nullptr};
    Ends ends;
    PWStartOptions options;
    options.ended = keepEnd;
    options.context = &ends;
    pid_t pid = pwStartProcess("/bin/sh", chatty.data(), options, nullptr);
    ASSERT_GT(pid, 0);
    off_t largest = 0;
    for (int rounds = 0; pwStartedProcessCount() > 0 && rounds < 60000; ++rounds) {
        for (auto& e : fs::directory_iterator("/proc/self/fd")) {
            struct stat st;
            if (stat(e.path().c_str(), &st) == 0 && st.st_size > largest) largest = st.st_size;
        }
        pwCollectEndedProcesses(nullptr, nullptr);
        usleep(1000);
    }
    ASSERT_EQ(ends.count(pid), 1u);
    EXPECT_EQ(WEXITSTATUS(ends[pid].status), 1);
    EXPECT_EQ(ends[pid].errors.size(), 64u * 1024);
    EXPECT_THAT(ends[pid].errors, ::testing::EndsWith("a line of noise\nlast words\n"));
    EXPECT_LT(largest, 1 << 20) << "a descriptor of ours held that much";
    if (kResidentSlackKiB >= 0) {
        EXPECT_LT(residentKiB() - residentBefore, 8 * 1024);
    }
}

// The viewer's file-size limit is inherited; a child writing errors past
// it writes to a pipe, which no such limit ends.
TEST_F(ProcessStart, AChattyChildIsNotKilledByTheHostsFileSizeLimit) {
    std::string report = inChild([]() -> std::string {
        rlimit limit{1 << 20, 1 << 20};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return "no limit";
        std::vector<const char*> chatty{
            "sh", "-c", "yes 'chatter' | head -c 4000000 >&2 && exit 0; exit 1", nullptr};
        pid_t pid = pwStartProcess("/bin/sh", chatty.data(), -1);
        if (pid <= 0) return "not started";
        Statuses statuses = collectUntilNoneLeft();
        if (!statuses.count(pid)) return "not collected";
        if (statuses[pid] != 0) return "ended with status " + std::to_string(statuses[pid]);
        return "";
    });
    EXPECT_EQ(report, "");
}

// The request on 0 through a socket, the attachment on 3, the outcome on
// 1 captured and the errors kept: as the courier has them.
TEST_F(ProcessStart, InputGivenOutputCapturedAndADescriptorOnThree) {
    std::string attachment = scratch + "/attachment";
    writeFile(attachment, "%PDF-1.4 bytes", 0600);
    int fd = open(attachment.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string request(700 << 10, 'r');  // more than a socket holds
    request += "\nend of request";
    std::vector<const char*> courier{
        "sh", "-c", "cat; cat <&3; echo; echo said >&2; readlink /proc/$$/fd/0", nullptr};
    Ends ends;
    PWStartOptions options;
    options.captureOutput = true;
    options.extraDescriptor = fd;
    options.input = request.data();
    options.inputSize = request.size();
    options.ended = keepEnd;
    options.context = &ends;
    pid_t pid = pwStartProcess("/bin/sh", courier.data(), options, nullptr);
    close(fd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(collectUntilNoneLeft().count(pid), 1u);
    ASSERT_EQ(ends.count(pid), 1u);
    EXPECT_EQ(ends[pid].status, 0);
    EXPECT_EQ(ends[pid].errors, "said\n");
    EXPECT_THAT(ends[pid].output, StartsWith(request + "%PDF-1.4 bytes\nsocket:"));
    EXPECT_FALSE(ends[pid].overflowed);
}

// A child that never reads its input is killed, and the start fails; one
// that ends without reading it has started. Neither sends the viewer
// SIGPIPE, which would end this test.
TEST_F(ProcessStart, InputNotTakenNeverSendsTheViewerSigpipe) {
    struct sigaction fatal {
    }, saved{};
    fatal.sa_handler = SIG_DFL;
    ASSERT_EQ(sigaction(SIGPIPE, &fatal, &saved), 0);
    std::string request(8 << 20, 'r');
    PWStartOptions options;
    options.input = request.data();
    options.inputSize = request.size();
    options.inputTimeoutMs = 300;

    std::vector<const char*> deaf{"sleep", "30", nullptr};
    int why = 0;
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(pwStartProcess("/bin/sleep", deaf.data(), options, &why), -1);
    EXPECT_EQ(why, ETIMEDOUT) << strerror(why);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    EXPECT_EQ(pwStartedProcessCount(), 0u);

    std::vector<const char*> gone{"sh", "-c", "exit 6", nullptr};
    pid_t pid = pwStartProcess("/bin/sh", gone.data(), options, &why);
    EXPECT_GT(pid, 0) << strerror(why);
    Statuses statuses = collectUntilNoneLeft();
    EXPECT_EQ(WEXITSTATUS(statuses[pid]), 6);
    sigaction(SIGPIPE, &saved, nullptr);
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG | __WALL), -1) << "a child was left";
}

// A client that daemonizes leaves a grandchild holding its error pipe: it
// goes on writing after its parent was collected, and is not killed.
TEST_F(ProcessStart, AGrandchildKeepsWritingAfterItsParentWasCollected) {
    std::string done = scratch + "/done";
    std::vector<const char*> daemonizing{
        "sh", "-c",
        "(sleep 0.3; yes grandchild | head -c 3000000 >&2 && echo written > \"$0\") & exit 0",
        done.c_str(), nullptr};
    pid_t pid = pwStartProcess("/bin/sh", daemonizing.data(), -1);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(collectUntilNoneLeft().count(pid), 1u);
    for (int rounds = 0; !fs::exists(done) && rounds < 2000; ++rounds) {
        pwCollectEndedProcesses(nullptr, nullptr);
        usleep(5000);
    }
    EXPECT_EQ(contents(done), "written\n") << "the grandchild did not finish";
}

// The viewer's handlers cannot run in a program, and an ignored SIGPIPE
// would keep a client from dying of a closed reader; other ignored
// signals stay ignored, as a shell leaves them.
TEST_F(ProcessStart, AProgramStartsWithSigpipeAtItsDefault) {
    struct sigaction ignore {
    }, savedPipe{}, savedUsr2{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGPIPE, &ignore, &savedPipe), 0);
    ASSERT_EQ(sigaction(SIGUSR2, &ignore, &savedUsr2), 0);
    std::vector<const char*> show{"sh", "-c", "grep SigIgn /proc/$$/status", nullptr};
    PWRunResult run;
    int why = 0;
    int result = pwRunToEnd("/bin/sh", show.data(), PWStartOptions{}, 5000, &run, &why);
    sigaction(SIGPIPE, &savedPipe, nullptr);
    sigaction(SIGUSR2, &savedUsr2, nullptr);
    ASSERT_EQ(result, 0) << strerror(why);
    std::string line(run.output, run.outputSize);
    pwReleaseRunResult(&run);
    ASSERT_THAT(line, StartsWith("SigIgn:"));
    unsigned long long ignored = std::stoull(line.substr(7), nullptr, 16);
    EXPECT_FALSE(ignored & (1ull << (SIGPIPE - 1))) << line;
    EXPECT_TRUE(ignored & (1ull << (SIGUSR2 - 1))) << line;
}

// A short helper run: its answer, or its end within the time given.
TEST_F(ProcessStart, RunToEndAnswersOrEndsWithinItsTime) {
    std::vector<const char*> echo{"sh", "-c", "cat; echo err >&2; exit 3", nullptr};
    std::string request = "check\nto 3\nann\n";
    PWStartOptions options;
    options.input = request.data();
    options.inputSize = request.size();
    PWRunResult run;
    int why = 0;
    ASSERT_EQ(pwRunToEnd("/bin/sh", echo.data(), options, 5000, &run, &why), 0) << strerror(why);
    EXPECT_EQ(std::string(run.output, run.outputSize), request);
    EXPECT_EQ(std::string(run.errors, run.errorsSize), "err\n");
    EXPECT_EQ(WEXITSTATUS(run.status), 3);
    pwReleaseRunResult(&run);

    struct Case {
        const char* what;
        const char* script;
        int reason;
    } cases[] = {{"too slow", "sleep 10", ETIMEDOUT},
                 {"silent but holding its output", "exec sleep 10 </dev/null", ETIMEDOUT},
                 {"too much output", "yes", EMSGSIZE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<const char*> words{"sh", "-c", c.script, nullptr};
        auto before = std::chrono::steady_clock::now();
        EXPECT_EQ(pwRunToEnd("/bin/sh", words.data(), PWStartOptions{}, 300, &run, &why), -1);
        EXPECT_EQ(why, c.reason) << strerror(why);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(3));
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << run.status;
        pwReleaseRunResult(&run);
        EXPECT_EQ(waitpid(-1, nullptr, WNOHANG | __WALL), -1) << "a child was left";
    }
}

}  // namespace
