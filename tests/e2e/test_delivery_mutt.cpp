// SPDX-License-Identifier: MIT
// Mutt, for real, started by the launcher inside a terminal: tmux stands in
// for xterm, a muttrc of the test's own sends through a capture sendmail,
// and the test answers Mutt's screens as a user would.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "delivery/launcher.h"
#include "delivery/process_start.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/saved_environment.h"

// Carries one message from passOnToClient through Mutt in a tmux session to a capture sendmail,
// then checks the files that sendmail leaves. SetUp builds a scratch tree and points the
// environment at it; TearDown stops the tmux server first, then waits for the started process, and
// only then removes the tree. The test reaches the session through the socket path: screen() reads
// the pane, and answer() polls it for a prompt before it types. Nothing is read from the capture
// until the message file exists.
extern char** environ;

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kFixtures = PW_SOURCE_DIR "/tests/fixtures";

std::string contents(const std::string& path) {
    // A file that cannot be opened reads as an empty string, so a missing capture shows up as a
    // failed comparison.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first executable of that name in a ':'-separated list.
std::string findIn(const std::string& list, const std::string& name) {
    std::stringstream s(list);
    for (std::string dir; std::getline(s, dir, ':');) {
        std::string p = dir + "/" + name;
        // An empty entry, as between the colons of "a::b", is passed over; otherwise it would
        // yield "/mutt" in the root directory.
        if (!dir.empty() && access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

// Runs a program to its end and returns what it wrote on its output.
std::string runProgram(const std::vector<std::string>& words) {
    int out[2];
    if (pipe(out) != 0) return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Errors are dropped, and so is the exit status below: a caller sees a failed program only as
    // missing output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, so the first word must be a path. The child gets the
    // environment as it stands now, with whatever SetUp has put there.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go before the loop below, or read would never report
    // the end of the output.
    close(out[1]);
    std::string text;
    char buffer[4096];
    // The output is drained before the wait, since a child that fills the pipe would block and
    // never end.
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    close(out[0]);
    // Waiting for this pid alone leaves the launcher's own child to pwCollectEndedProcesses. After
    // a failed spawn there is no child to wait for.
    if (failed == 0) waitpid(pid, nullptr, 0);
    return text;
}

class DeliveryMutt : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        mutt = findIn(env.before("PATH"), "mutt");
        tmux = findIn(env.before("PATH"), "tmux");
        ASSERT_FALSE(mutt.empty()) << "mutt is not installed (tools/install-packages)";
        ASSERT_FALSE(tmux.empty()) << "tmux is not installed (tools/install-packages)";

        char dir[] = "/tmp/pwmutt.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        // From here on scratch is not empty, which is how TearDown knows that there is a tree to
        // remove and a server to stop.
        scratch = dir;
        std::string bin = scratch + "/bin", home = scratch + "/home";
        capture = scratch + "/capture";
        socket = scratch + "/tmux.socket";
        for (const std::string& d : {bin, home, capture, scratch + "/mutt-tmp", scratch + "/docs"})
            fs::create_directories(d);
        fs::create_symlink(kFixtures + "/tmux-xterm", bin + "/xterm");
        fs::create_symlink(mutt, bin + "/mutt");
        // Mutt reads this home's .muttrc and no user configuration.
        fs::copy_file(kFixtures + "/launcher-muttrc", home + "/.muttrc");
        // PATH now holds only the two links made above, so a search for a terminal finds the tmux
        // fixture. tmux itself is out of reach by name, hence its full path in PW_TMUX.
        env.set("PATH", bin);
        env.set("HOME", home);
        env.set("XDG_CONFIG_HOME", home + "/.config");
        env.set("PW_SENDMAIL", kFixtures + "/launcher-sendmail");
        env.set("PW_CAPTURE_DIR", capture);
        env.set("PW_MUTT_TMPDIR", scratch + "/mutt-tmp");
        env.set("PW_TMUX", tmux);
        env.set("PW_TMUX_SOCKET", socket);
        env.set("FOLVHOST_TMPDIR", scratch + "/user");
        env.set("TERM", "xterm");
    }
    void TearDown() override {
        if (scratch.empty()) return;  // the set-up ended early
        runProgram({tmux, "-S", socket, "kill-server"});
        bool reaped = waitFor([] {
            pwCollectEndedProcesses(nullptr, nullptr);
            return pwStartedProcessCount() == 0;
        });
        // This is no ASSERT, so the environment is restored and the tree removed even when a
        // process is still running.
        EXPECT_TRUE(reaped);
        env.restore();
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    static bool waitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(5)) {
        auto end = Clock::now() + limit;
        // The condition is tested before the clock, so it gets at least one try however short the
        // limit is.
        while (!done()) {
            if (Clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    std::string screen() {
        // Until the session exists tmux prints nothing on its output, so the result is empty and
        // answer() goes on polling.
        return runProgram({tmux, "-S", socket, "capture-pane", "-p", "-t", "mail"});
    }

    // Waits until Mutt shows text, then types keys.
    void answer(const std::string& text, const std::string& keys) {
        std::string shown;
        bool seen = waitFor([&] {
            shown = screen();
            return shown.find(text) != std::string::npos;
        });
        // A failure here leaves only answer(), not the test that called it: the next answer still
        // runs and waits for its own limit.
        ASSERT_TRUE(seen) << "Mutt never showed \"" << text << "\"; the screen was:\n" << shown;
        runProgram({tmux, "-S", socket, "send-keys", "-t", "mail", keys});
    }

    std::string mutt, tmux, scratch, capture, socket;
    SavedEnvironment env;
};

// A set drops order and repeats, so the comparison asks only which lines occur.
std::set<std::string> lines(const std::string& text) {
    std::set<std::string> out;
    std::stringstream s(text);
    for (std::string line; std::getline(s, line);) out.insert(line);
    return out;
}

std::string header(const std::string& message, const std::string& name) {
    std::stringstream s(message);
    // The empty line that ends the header stops the search, so body text cannot match. For "Cc"
    // the first 4 characters are compared with "Cc: " and the value starts at index 4.
    for (std::string line; std::getline(s, line) && !line.empty();)
        if (line.compare(0, name.size() + 2, name + ": ") == 0) return line.substr(name.size() + 2);
    return "<absent>";
}

TEST_F(DeliveryMutt, SendsWhatTheLauncherGaveIt) {
    std::string document = scratch + "/docs/Q3 report@home.pdf";
    // The temporary stream closes at the end of this statement, so the document is complete on
    // disk before the launcher is called.
    std::ofstream(document) << "PDF-attachment-sent-by-the-launcher";
    const char* subject = "--\"draft\" 100% #1 & more";
    const char* body = "Hello,\nthe report is attached.\n";
    // The first recipient would be a URL adding a Cc for Mutt.
    const char* to =
        "mailto:carol@example.org?cc=mallory@example.org, ann@example.org, bob@example.org";
    // No expected outcome is -2, so it shows when passOnToClient raised before it could return a
    // value.
    int result = -2;
    HSFrameResult f = HSTry([&] {
        result = passOnToClient(to, "dave@example.org", "erin@example.org", "mutt", nullptr,
                                document.c_str(), subject, body);
    });
    ASSERT_FALSE(f.raised);
    ASSERT_EQ(result, 0);

    // The prompts come in this order, each already filled in by the launcher; Enter accepts the
    // value as it is.
    answer("To: ", "Enter");
    answer("Subject: ", "Enter");
    answer("y:Send", "y");
    bool sent = waitFor([&] { return fs::exists(capture + "/message"); });
    ASSERT_TRUE(sent) << "nothing reached sendmail; the screen was:\n" << screen();

    std::string message = contents(capture + "/message");
    // Neither carol nor mallory may appear: the whole mailto word is dropped, not just its Cc. The
    // "--" stands among the words the capture recorded.
    EXPECT_EQ(lines(contents(capture + "/recipients")),
              (std::set<std::string>{"--", "ann@example.org", "bob@example.org", "dave@example.org",
                                     "erin@example.org"}));
    EXPECT_EQ(header(message, "To"), "ann@example.org, bob@example.org");
    EXPECT_EQ(header(message, "Cc"), "dave@example.org");
    EXPECT_EQ(header(message, "Subject"), subject);
    EXPECT_THAT(message, Not(HasSubstr("mallory")));
    EXPECT_THAT(message, HasSubstr("\n\nHello,\nthe report is attached.\n"));
    EXPECT_THAT(message, HasSubstr("filename=\"Q3 report@home.pdf\""));
    EXPECT_THAT(message, HasSubstr("\nPDF-attachment-sent-by-the-launcher\n"));
}

}  // namespace
