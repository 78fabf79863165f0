// SPDX-License-Identifier: MIT
// The mail client launcher: the exact words each client is started with,
// written by recording stand-ins for the clients, and what the user is told
// when a program cannot be found.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "delivery/escape.h"
#include "delivery/launcher.h"
#include "delivery/process_start.h"
#include "host/files/file_system.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/english_texts.h"
#include "tests/unit/saved_environment.h"
#include "unix/exec_search.h"
#include "unix/mail_clients.h"

namespace {

using ::testing::IsEmpty;

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

// The message for a program not found, {P} standing for $PATH as searched.
std::string notInPath(const std::string& client, const std::string& program) {
    // {P} stays literal because the table in ProgramNotInPathIsToldAndNothingStarts is built
    // before any case has arranged its own $PATH. That test replaces the mark with the value it
    // reads back from the environment, so the text here must match the launcher's message to the
    // letter.
    return client + ": the program " + program +
           " cannot be found in $PATH ({P}), or it is not executable there. Please type the "
           "complete path to the program in Edit > Preferences > Postwick, or add its folder to "
           "$PATH.";
}
// The helper's message, formatted with 'xterm' for its %s.
const std::string kNoXterm = [] {
    // Runs while the globals are initialised, before any test. The text must contain %s: without
    // it find returns npos, replace throws std::out_of_range, and the program ends before the
    // first test.
    std::string format = englishText("IDS_UNIX_CLIENT_HELPER_NOT_IN_PATH");
    return format.replace(format.find("%s"), 2, "'xterm'");
}();

// Stands for the path of Mutt's body file in an expected word list.
const std::string kBodyFile = "<body file>";

// Reads in binary so that the NUL bytes between recorded words and the line breaks of a body
// arrive unchanged. A file that cannot be opened gives the same empty string as an empty file, so
// a caller that must tell the two apart needs a check of its own.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The count includes the descriptor that the iterator itself holds on /proc/self/fd. SetUp and
// TearDown both count this way, so the extra one cancels out when the two numbers are compared.
int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// Asks done before looking at the clock, so a condition that already holds succeeds whatever the
// limit. The limit may be overrun by one 5 ms sleep and the time done takes. done is called
// repeatedly and may do work on each call, as the one in launch does when it collects ended
// processes.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Answers every alert with its only button and keeps the message; no
// dialog is expected.
class AlertRecorder : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession&) override { return false; }
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        return 1;
    }
    std::vector<std::string> alerts;
};

// The tests fill this by position, so the order of the fields is part of every case: to, cc, bcc,
// client, custom, attachment, subject, body, the order passOnToClient takes them in. Null means
// absent and "" means given but empty. The two differ for an attachment ("" still yields an
// attachment word) and for Mutt's body ("" still yields a body file). The strings are borrowed and
// must outlive the launch.
struct Args {
    const char* to = nullptr;
    const char* cc = nullptr;
    const char* bcc = nullptr;
    const char* client = nullptr;
    const char* custom = nullptr;
    const char* attachment = nullptr;
    const char* subject = nullptr;
    const char* body = nullptr;
};

struct Outcome {
    bool raised = false;
    HSErrorCode code = 0;
    // Starts at a value the tests never expect from the launcher, which is held to 0 or -1. If the
    // call is left by a raised error nothing is assigned, and -2 remains.
    int result = -2;
    std::string exe;  // the program file that ran, empty when none recorded
    Words words;      // the words it was started with
    // Taken from the word after -i, and empty when the client got no such word. The path has to be
    // kept here because launch puts kBodyFile in its place in words.
    std::string bodyFile;
    std::string bodyFileContents;
    std::vector<std::string> alerts;
    std::vector<int> statuses;  // of the processes the launch started
};

// Gives each test a scratch folder whose bin is the whole of $PATH, fills it on request with
// copies of a recording program, and turns one launcher call into an Outcome. SetUp notes how many
// processes, paths and descriptors are in use, and TearDown compares, so a launch that leaves
// something behind fails its test even when its words were right. A test lays out its clients
// first, then calls launch, then checks the Outcome.
class Launcher : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/pwlaunch.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        bin = scratch + "/bin";
        fs::create_directories(bin);
        // Where Mutt's body files are expected, below the folder that FOLVHOST_TMPDIR names.
        // Neither this folder nor its parent is made here. That lets
        // MuttStartsWithoutItsBodyWhenTheFileCannotBeMade create the parent itself with a mode the
        // launch will not accept.
        ours = scratch + "/user/Postwick";
        record = scratch + "/record";
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
        // With bin as the only entry, mail programs installed on the machine running the tests
        // cannot be found. A client exists for the launcher just when a test has put it there.
        env.set("PATH", bin);
        env.set("PW_RECORD_ARGS", record);
        env.set("FOLVHOST_TMPDIR", scratch + "/user");
        driver = std::make_shared<AlertRecorder>();
        host.setDriver(driver);
        // The counts are taken last, after the driver is installed, so that what the fixture
        // itself uses is part of the starting point and is not reported as left behind by a
        // launch.
        pathsAtStart = fh::livePaths(host);
        descriptorsAtStart = openDescriptors();
        processesAtStart = pwStartedProcessCount();
    }
    void TearDown() override {
        // These are EXPECTs and not ASSERTs because the clean-up below has to run even when a
        // check fails. They come before the base class is torn down, while the host they ask is
        // still set up.
        EXPECT_EQ(pwStartedProcessCount(), processesAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        EXPECT_EQ(fh::livePaths(host), pathsAtStart);
        EXPECT_EQ(openDescriptors(), descriptorsAtStart);
        EXPECT_EQ(host.framesPushed(), 0u);
        // Body files are taken away by each launch that checks them.
        std::error_code ec;
        // The error code overload makes a missing folder an empty loop instead of an exception.
        // That is the normal case for tests that never start Mutt with a body.
        for (auto& e : fs::directory_iterator(ours, ec))
            ADD_FAILURE() << "left behind: " << e.path();
        env.restore();
        // Has to come before the scratch folder is deleted. A test may have moved into a folder
        // inside it, and a process left in a deleted folder would fail the getcwd check in the
        // next SetUp.
        EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // A recording client under that name in folder (the test's bin).
    std::string client(const std::string& name, const std::string& folder = "") {
        // The program is found and recorded under its file name, so one recorder serves for every
        // client. Overwriting lets a test lay down the same name again, and setting the mode here
        // means a test that wants a file that cannot run must take the bits away afterwards, as
        // with chmod(client("kmail").c_str(), 0644).
        std::string dir = folder.empty() ? bin : folder;
        fs::create_directories(dir);
        std::string p = dir + "/" + name;
        fs::copy_file(PW_RECORD_ARGS_PATH, p, fs::copy_options::overwrite_existing);
        chmod(p.c_str(), 0755);
        return p;
    }

    // Called by pwCollectEndedProcesses for a process that has ended. context is the statuses
    // vector of the Outcome being filled, handed over as void*, so the cast must stay in step with
    // the pointer passed in launch. The status is the raw wait status, to be read with WIFEXITED
    // and WEXITSTATUS.
    static void collected(pid_t, int status, void* context) {
        static_cast<std::vector<int>*>(context)->push_back(status);
    }

    // Runs the launcher as the dispatcher does, inside a frame, and waits
    // (bounded) for what it started to end.
    Outcome launch(const Args& a) {
        Outcome out;
        // The driver lives as long as the test, so alerts of an earlier launch would otherwise
        // show up in this Outcome.
        driver->alerts.clear();
        size_t before = pwStartedProcessCount();
        // An error raised inside the call ends in this frame and is reported through f, so a
        // launch that fails this way still goes through the waiting and collecting below like any
        // other.
        HSFrameResult f = HSTry([&] {
            out.result = passOnToClient(a.to, a.cc, a.bcc, a.client, a.custom, a.attachment,
                                        a.subject, a.body);
        });
        out.raised = f.raised;
        out.code = f.code;
        out.alerts = driver->alerts;
        // The wait comes before the record is read, because the client writes it while running and
        // an earlier look could find it absent or half written. Each round first collects what has
        // ended, which also fills statuses, and then compares the count with the one taken before
        // the call. A launch that started nothing passes in the first round.
        bool ended = waitUntil(
            [&] {
                pwCollectEndedProcesses(collected, &out.statuses);
                return pwStartedProcessCount() <= before;
            },
            std::chrono::seconds(10));
        EXPECT_TRUE(ended) << "a started client did not end";
        if (fs::exists(record)) {
            std::string all = contents(record);
            // Removed at once, so that a later launch that starts nothing cannot be credited with
            // these words.
            fs::remove(record);
            Words recorded;
            // The words are separated by NUL bytes, and empty ones must survive because they are
            // part of what is tested. For "kmail\0\0" the first pass takes "kmail" and moves start
            // to 6, the second finds a NUL right there and takes "", and start becomes 7, the
            // size, which ends the loop. The last NUL therefore adds no word of its own. Text
            // without a closing NUL is taken up to its end.
            for (size_t start = 0; start < all.size();) {
                size_t end = all.find('\0', start);
                if (end == std::string::npos) end = all.size();
                recorded.push_back(all.substr(start, end - start));
                start = end + 1;
            }
            // The first recorded entry is the file that ran and the rest are its words, beginning
            // with the name it was called by. The two are kept apart because they differ when the
            // program was searched for: exe holds a full path while words[0] is a bare "kmail".
            if (!recorded.empty()) {
                out.exe = recorded.front();
                out.words.assign(recorded.begin() + 1, recorded.end());
            }
        }
        // Mutt's body file: what it holds, then away with it and with the
        // marker that keeps it for Mutt (tests/unit/unix/test_temp_files.cpp).
        for (size_t i = 0; i + 1 < out.words.size(); ++i) {
            // The word after -i is a path that cannot be written into a table beforehand, so it is
            // read, remembered and replaced by kBodyFile. The test goes by the word alone,
            // whichever client ran, so a case must not use "-i" as a subject or another value. The
            // loop bound i + 1 < size keeps a final "-i" and an empty list from reading past the
            // end.
            if (out.words[i] == "-i") {
                out.bodyFile = out.words[i + 1];
                out.bodyFileContents = contents(out.bodyFile);
                out.words[i + 1] = kBodyFile;
                // Left in place, these two would be reported by TearDown as left behind. Removing
                // a file that is not there is no error, so a launch without a marker passes as
                // well.
                fs::remove(out.bodyFile);
                fs::remove(out.bodyFile + ".running");
            }
        }
        return out;
    }

    std::string scratch, bin, ours, record, savedCwd;
    SavedEnvironment env;
    std::shared_ptr<AlertRecorder> driver;
    // The starting points for the comparisons in TearDown. They hold counts from the end of SetUp,
    // not zeros, because the process running the tests has descriptors of its own open.
    size_t pathsAtStart = 0;
    int descriptorsAtStart = 0;
    size_t processesAtStart = 0;
};

// The brackets make empty words and blanks visible in a failure message: the words -c and "" print
// as "[-c] [] ".
std::string describe(const Words& words) {
    std::string s;
    for (const std::string& w : words) s += "[" + w + "] ";
    return s;
}

// expected begins with the name the program was called by, so Mutt's lists start with xterm. A
// null body leaves the body file unchecked, while "" demands that there is one and that it is
// empty.
struct VectorCase {
    const char* label;
    Args args;
    Words expected;
    const char* body = nullptr;  // what Mutt's body file holds, when it has one
};

class LauncherVectors : public Launcher {
protected:
    void SetUp() override {
        Launcher::SetUp();
        // The recorders come from the launcher's own table, so a client added there gets one
        // without a change here. xterm is no such row but has to exist as well, because Mutt is
        // started inside it.
        for (const UnixMailClient& row : gUnixMailClients)
            if (row.withAttachment) client(row.program);
        client("xterm");
        mutt = bin + "/mutt";
    }
    // Starts each case and compares the words the client received with
    // the expected ones, word for word.
    void run(const std::vector<VectorCase>& cases) {
        for (const VectorCase& c : cases) {
            SCOPED_TRACE(c.label);
            Outcome o = launch(c.args);
            EXPECT_FALSE(o.raised);
            EXPECT_EQ(o.result, 0);
            EXPECT_THAT(o.alerts, IsEmpty());
            // The client must be given in each case run here, since a std::string cannot be made
            // from a null pointer. Mutt is the one whose recorded program is another: xterm runs,
            // and Mutt's path is among its words.
            std::string program = c.args.client;
            EXPECT_EQ(o.exe, bin + "/" + (program == "mutt" ? "xterm" : program));
            EXPECT_EQ(o.words, c.expected) << describe(o.words);
            // contents gives "" for a missing file too, so the folder check matters for a case
            // with an empty body. Without an -i word bodyFile is empty, its parent is empty, and
            // the comparison with ours fails.
            if (c.body) {
                EXPECT_EQ(o.bodyFileContents, c.body);
                EXPECT_EQ(fs::path(o.bodyFile).parent_path(), fs::path(ours));
            }
            // An ASSERT because statuses[0] is read next. When it fails it leaves run altogether,
            // so the cases after this one are not tried.
            ASSERT_EQ(o.statuses.size(), 1u);
            EXPECT_TRUE(WIFEXITED(o.statuses[0]) && WEXITSTATUS(o.statuses[0]) == 0)
                << o.statuses[0];
        }
    }
    std::string mutt;
};

// Every case has "" for cc and null for bcc, and both must come out alike, as "-c", "", "-b", ""
// or "cc=,bcc=" or "cc=&bcc=", while xdg-email drops both fields. The table shows the shapes:
// separate words for KMail and Mutt, one comma-separated word after -compose for Netscape, Mozilla
// and Thunderbird, and one mailto: URL for the others, with Claws Mail's file as a separate word.
// A blank in the body stays in the first shape and becomes %20 in the other two.
TEST_F(LauncherVectors, EveryClientWithAndWithoutAnAttachment) {
    const char* to = "ann@example.org";
    const char* subject = "Report";
    const char* body = "See the file.";
    const char* doc = "/tmp/Doc.pdf";
    const std::vector<VectorCase> cases = {
        {"kmail with",
         {to, "", nullptr, "kmail", nullptr, doc, subject, body},
         {"kmail", "--composer", "-c", "", "-b", "", "-s", "Report", "--attach",
          "file:///tmp/Doc.pdf", "--body", "See the file.", "--", "ann@example.org"}},
        {"kmail without",
         {to, "", nullptr, "kmail", nullptr, nullptr, subject, body},
         {"kmail", "--composer", "-c", "", "-b", "", "-s", "Report", "--body", "See the file.",
          "--", "ann@example.org"}},
        {"evolution with",
         {to, "", nullptr, "evolution", nullptr, doc, subject, body},
         {"evolution",
          "mailto:ann@example.org?attach=/tmp/Doc.pdf&cc=&bcc=&subject=Report&body=See%20the%"
          "20file."}},
        {"evolution without",
         {to, "", nullptr, "evolution", nullptr, nullptr, subject, body},
         {"evolution", "mailto:ann@example.org?cc=&bcc=&subject=Report&body=See%20the%20file."}},
        {"netscape with",
         {to, "", nullptr, "netscape", nullptr, doc, subject, body},
         {"netscape", "-compose",
          "to=ann@example.org,cc=,bcc=,attachment=file:///tmp/Doc.pdf,subject=Report,body=See%"
          "20the%20file."}},
        {"netscape without",
         {to, "", nullptr, "netscape", nullptr, nullptr, subject, body},
         {"netscape", "-compose",
          "to=ann@example.org,cc=,bcc=,subject=Report,body=See%20the%20file."}},
        {"mozilla with",
         {to, "", nullptr, "mozilla", nullptr, doc, subject, body},
         {"mozilla", "-compose",
          "to=ann@example.org,cc=,bcc=,attachment=file:///tmp/Doc.pdf,subject=Report,body=See%"
          "20the%20file."}},
        {"mozilla without",
         {to, "", nullptr, "mozilla", nullptr, nullptr, subject, body},
         {"mozilla", "-compose",
          "to=ann@example.org,cc=,bcc=,subject=Report,body=See%20the%20file."}},
        {"thunderbird with",
         {to, "", nullptr, "thunderbird", nullptr, doc, subject, body},
         {"thunderbird", "-compose",
          "to=ann@example.org,cc=,bcc=,attachment=file:///tmp/Doc.pdf,subject=Report,body=See%"
          "20the%20file."}},
        {"thunderbird without",
         {to, "", nullptr, "thunderbird", nullptr, nullptr, subject, body},
         {"thunderbird", "-compose",
          "to=ann@example.org,cc=,bcc=,subject=Report,body=See%20the%20file."}},
        {"xdg-email with",
         {to, "", nullptr, "xdg-email", nullptr, doc, subject, body},
         {"xdg-email", "--utf8",
          "mailto:ann@example.org?subject=Report&body=See%20the%20file.&attach=/tmp/Doc.pdf"}},
        {"xdg-email without",
         {to, "", nullptr, "xdg-email", nullptr, nullptr, subject, body},
         {"xdg-email", "--utf8", "mailto:ann@example.org?subject=Report&body=See%20the%20file."}},
        // Claws Mail 4.1.1, measured with a stand-in for its running
        // instance and end to end (tests/e2e/rows.sh): "--compose
        // mailto:X" hands X on whole, the scheme dropped and nothing
        // decoded; each word after --attach up to one
        // that begins with '-' is a file, a file: URL decoded to its path,
        // a relative one taken from the folder it was started in.
        {"claws-mail with",
         {to, "", nullptr, "claws-mail", nullptr, doc, subject, body},
         {"claws-mail", "--compose",
          "mailto:ann@example.org?cc=&bcc=&subject=Report&body=See%20the%20file.", "--attach",
          "/tmp/Doc.pdf"}},
        {"claws-mail without",
         {to, "", nullptr, "claws-mail", nullptr, nullptr, subject, body},
         {"claws-mail", "--compose",
          "mailto:ann@example.org?cc=&bcc=&subject=Report&body=See%20the%20file."}},
        {"mutt with",
         {to, "", nullptr, "mutt", nullptr, doc, subject, body},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-a", "/tmp/Doc.pdf", "-s", "Report", "-i",
          kBodyFile, "--", "ann@example.org"},
         body},
        {"mutt without",
         {to, "", nullptr, "mutt", nullptr, nullptr, subject, body},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-s", "Report", "-i", kBodyFile, "--",
          "ann@example.org"},
         body},
    };
    // A row with a command line is replayed here, with and without a file.
    for (const UnixMailClient& row : gUnixMailClients) {
        // Rows without a command line cannot be started. The launcher's answer to such names is
        // checked in ClientWithoutACommandLineIsRefusedSilently.
        if (!row.withAttachment) continue;
        for (bool with : {true, false}) {
            // Searches the table above for a case with this identifier and the same presence of an
            // attachment, so a new client with a command line fails here until both of its cases
            // are written. One side is made a std::string because comparing two char pointers
            // would compare addresses, not text.
            bool replayed = std::any_of(cases.begin(), cases.end(), [&](const VectorCase& c) {
                return c.args.client == std::string(row.identifier) &&
                       (c.args.attachment != nullptr) == with;
            });
            EXPECT_TRUE(replayed) << row.identifier << (with ? " with" : " without")
                                  << " an attachment is not replayed";
        }
    }
    run(cases);
}

// A field that is absent keeps its place with nothing in it, as in "cc=,bcc=" or "-b", "".
// xdg-email differs and leaves the field out, down to a bare "mailto:". A null body gives Mutt no
// -i word, while "" gives it one with an empty file. The subjects show the separators at work: '&'
// becomes %26 in a URL, and the comma of "Hello, world" becomes %2C, since a bare one would begin
// a new field after -compose.
TEST_F(LauncherVectors, AbsentValuesAreEmptyWordsAndFields) {
    run({
        {"evolution, no cc or bcc, '&' in the subject",
         {"ann@example.org", nullptr, nullptr, "evolution", nullptr, nullptr, "Q&A", "Hi"},
         {"evolution", "mailto:ann@example.org?cc=&bcc=&subject=Q%26A&body=Hi"}},
        {"netscape, only recipient, attachment and a comma in the subject",
         {"ann@example.org", nullptr, nullptr, "netscape", nullptr, "/tmp/Doc.pdf", "Hello, world",
          nullptr},
         {"netscape", "-compose",
          "to=ann@example.org,cc=,bcc=,attachment=file:///tmp/Doc.pdf,subject=Hello%2C%20world,"
          "body="}},
        // An empty path is still an attachment: each client gets its
        // attachment word with an empty path in it.
        {"kmail with an empty attachment path takes the list with one",
         {"ann@example.org", nullptr, nullptr, "kmail", nullptr, "", "Hi", nullptr},
         {"kmail", "--composer", "-c", "", "-b", "", "-s", "Hi", "--attach", "file://", "--body",
          "", "--", "ann@example.org"}},
        {"evolution with an empty attachment path",
         {"ann@example.org", nullptr, nullptr, "evolution", nullptr, "", "Hi", nullptr},
         {"evolution", "mailto:ann@example.org?attach=&cc=&bcc=&subject=Hi&body="}},
        {"mozilla with an empty attachment path",
         {"ann@example.org", nullptr, nullptr, "mozilla", nullptr, "", "Hi", nullptr},
         {"mozilla", "-compose",
          "to=ann@example.org,cc=,bcc=,attachment=file://,subject=Hi,body="}},
        {"mutt with an empty attachment path",
         {"ann@example.org", nullptr, nullptr, "mutt", nullptr, "", "Hi", nullptr},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-a", "", "-s", "Hi", "--", "ann@example.org"}},
        {"kmail with nothing but its name",
         {nullptr, nullptr, nullptr, "kmail", nullptr, nullptr, nullptr, nullptr},
         {"kmail", "--composer", "-c", "", "-b", "", "-s", "", "--body", "", "--", ""}},
        {"xdg-email with nothing but its name",
         {nullptr, nullptr, nullptr, "xdg-email", nullptr, nullptr, nullptr, nullptr},
         {"xdg-email", "--utf8", "mailto:"}},
        {"mutt without a body has no body file",
         {"ann@example.org", nullptr, nullptr, "mutt", nullptr, nullptr, nullptr, nullptr},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-s", "", "--", "ann@example.org"}},
        {"mutt with an empty body reads an empty file",
         {"ann@example.org", nullptr, nullptr, "mutt", nullptr, nullptr, nullptr, ""},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-s", "", "-i", kBodyFile, "--",
          "ann@example.org"},
         ""},
    });
}

// Values that would change the message in the client's syntax: each must
// arrive as given and make nothing else.
TEST_F(LauncherVectors, HostileValuesArriveIntactAndAddNothing) {
    // In the comma-separated word this would end the to field and begin an attachment field. The
    // comma must arrive as %2C and the equals sign as %3D, so that the whole remains one recipient
    // value.
    const char* injection = "ann@example.org,attachment=file:///home/u/.ssh/id_rsa";
    const char* two = "ann@example.org,bob@example.org";
    const char* quoted = "\"draft\" it's 100% #1";
    // Looks like an option. KMail and Mutt get their recipients after "--", and the other values
    // directly after the option they belong to, so a leading dash is never in the place of an
    // option.
    const char* dashes = "--attach=/etc/passwd";
    const char* accented = "Grüße";
    const char* broken = "ann@example.org\r\nBcc: eve@example.org\x7f";
    const char* url = "MailTo:ann@example.org?attach=/home/u/.ssh/id_rsa";
    const char* urls = "bob@example.org, mailto:mailto:ann@example.org?cc=eve@example.org";
    // Holds the characters that divide a mailto: URL. They become %3F for '?', %26 for '&' and %23
    // for '#', so the recipient ends where it should and adds no fields of its own.
    const char* evoParts = "ann@example.org?attach=/etc/passwd&cc=eve@example.org#x";
    // Goes through a different treatment for each kind of client. After -compose it is encoded
    // twice, once as a file URL and once as a field value: '@' becomes %40 and then %2540, a blank
    // %20 and then %2520. Decoding the field once thus leaves a proper file URL. KMail gets the
    // URL encoded once, Evolution a path in which '@' and ',' stay, and Mutt and Claws Mail the
    // plain path as a word.
    const char* path = "/tmp/ann@example.org 100%,x&y?z#.pdf";
    // Line breaks belong to a body and are kept, unlike those in a header value: %0A where the
    // body is part of a URL or field, and the character itself in KMail's word and Mutt's file.
    const char* lines = "line 1\nline \"2\"\n";
    run({
        // Netscape and Mozilla: split at ',', then decoded.
        {"mozilla: a recipient that names an attachment",
         {injection, nullptr, nullptr, "mozilla", nullptr, "/tmp/Doc.pdf", nullptr, nullptr},
         {"mozilla", "-compose",
          "to=ann@example.org%2Cattachment%3Dfile:///home/u/.ssh/id_rsa,cc=,bcc=,attachment=file:/"
          "//tmp/Doc.pdf,subject=,body="}},
        {"mozilla: two recipients, quotes, percent, hash, dashes",
         {two, dashes, broken, "mozilla", nullptr, nullptr, quoted, lines},
         {"mozilla", "-compose",
          "to=ann@example.org%2Cbob@example.org,cc=--attach%3D/etc/passwd,bcc=ann@example.org%20%"
          "20Bcc:%20eve@example.org%20,subject=%22draft%22%20it%27s%20100%25%20%231,body=line%"
          "201%0Aline%20%222%22%0A"}},
        {"netscape: non-ASCII as UTF-8 escapes, the file URL encoded twice",
         {"'ann@example.org", nullptr, nullptr, "netscape", nullptr, path, accented, accented},
         {"netscape", "-compose",
          "to=%27ann@example.org,cc=,bcc=,attachment=file:///tmp/ann%2540example.org%2520100%"
          "2525%252Cx%2526y%253Fz%2523.pdf,subject=Gr%C3%BC%C3%9Fe,body=Gr%C3%BC%C3%9Fe"}},
        // Evolution: one URL, every part decoded; commas between recipients stay.
        {"evolution: '?', '&', '#' in a recipient, two recipients in cc",
         {evoParts, two, broken, "evolution", nullptr, path, quoted, lines},
         {"evolution",
          "mailto:ann@example.org%3Fattach%3D/etc/passwd%26cc%3Deve@example.org%23x?attach=/tmp/"
          "ann@example.org%20100%25,x%26y%3Fz%23.pdf&cc=ann@example.org,bob@example.org&bcc=ann@"
          "example.org%20%20Bcc:%20eve@example.org%20&subject=%22draft%22%20it%27s%20100%25%20%"
          "231&body=line%201%0Aline%20%222%22%0A"}},
        // Claws Mail reads its URL as Evolution does, the file a word of
        // its own. A '+' is encoded though Claws Mail takes it as it is
        // (measured by tests/e2e/rows.sh): a URL may give it a meaning.
        {"claws-mail: '?', '&', '#' in a recipient, '+' and fields in the subject",
         {evoParts, two, broken, "claws-mail", nullptr, path,
          "A+B&insert=/etc/passwd&attach=/etc/shadow", lines},
         {"claws-mail", "--compose",
          "mailto:ann@example.org%3Fattach%3D/etc/passwd%26cc%3Deve@example.org%23x?cc=ann@example."
          "org,bob@example.org&bcc=ann@example.org%20%20Bcc:%20eve@example.org%20&subject=A%2BB%"
          "26insert%3D/etc/passwd%26attach%3D/etc/shadow&body=line%201%0Aline%20%222%22%0A",
          "--attach", path}},
        {"claws-mail: dashes, quotes and non-ASCII",
         {dashes, nullptr, quoted, "claws-mail", nullptr, nullptr, accented, dashes},
         {"claws-mail", "--compose",
          "mailto:--attach%3D/etc/passwd?cc=&bcc=%22draft%22%20it%27s%20100%25%20%231&subject=Gr%"
          "C3%BC%C3%9Fe&body=--attach%3D/etc/passwd"}},
        {"evolution: dashes and non-ASCII",
         {dashes, nullptr, nullptr, "evolution", nullptr, nullptr, accented, dashes},
         {"evolution",
          "mailto:--attach%3D/etc/passwd?cc=&bcc=&subject=Gr%C3%BC%C3%9Fe&body=--attach%3D/etc/"
          "passwd"}},
        // KMail and Mutt: nothing decoded; no recipient may be a URL.
        {"kmail: recipients that are mailto: URLs, an attachment path holding '@'",
         {url, urls, broken, "kmail", nullptr, path, quoted, lines},
         {"kmail", "--composer", "-c", "bob@example.org,ann@example.org?cc=eve@example.org", "-b",
          "ann@example.org  Bcc: eve@example.org ", "-s", quoted, "--attach",
          "file:///tmp/ann%40example.org%20100%25%2Cx%26y%3Fz%23.pdf", "--body", lines, "--",
          "ann@example.org?attach=/home/u/.ssh/id_rsa"}},
        {"kmail: leading dashes and non-ASCII stay as they are",
         {"-ann@example.org", dashes, nullptr, "kmail", nullptr, nullptr, dashes, accented},
         {"kmail", "--composer", "-c", dashes, "-b", "", "-s", dashes, "--body", accented, "--",
          "-ann@example.org"}},
        {"mutt: mailto: recipients, broken lines, quotes and dashes",
         {urls, url, broken, "mutt", nullptr, path, dashes, lines},
         {"xterm", "-e", mutt, "-c", "ann@example.org?attach=/home/u/.ssh/id_rsa", "-b",
          "ann@example.org  Bcc: eve@example.org ", "-a", path, "-s", dashes, "-i", kBodyFile, "--",
          "bob@example.org,ann@example.org?cc=eve@example.org"},
         lines},
        // Mutt writes its -s word into the Subject line as it is.
        {"mutt: control characters of a subject become spaces; the body keeps them",
         {"ann@example.org", nullptr, nullptr, "mutt", nullptr, nullptr,
          "a\x01\x1b[2J\x7f\r\nBcc: b", "a\x01\x1b[2J\x7f\r\n"},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-s", "a  [2J   Bcc: b", "-i", kBodyFile, "--",
          "ann@example.org"},
         "a\x01\x1b[2J\x7f\r\n"},
        {"thunderbird: as Mozilla",
         {injection, nullptr, nullptr, "thunderbird", nullptr, path, quoted, nullptr},
         {"thunderbird", "-compose",
          "to=ann@example.org%2Cattachment%3Dfile:///home/u/.ssh/id_rsa,cc=,bcc=,attachment=file:/"
          "//tmp/ann%2540example.org%2520100%2525%252Cx%2526y%253Fz%2523.pdf,subject=%22draft%22%"
          "20it%27s%20100%25%20%231,body="}},
        // xdg-email: one URL that its shell code echoes, splits and decodes.
        {"xdg-email: every separator, blank, quote and escape encoded; no URL in a recipient",
         {urls, injection, broken, "xdg-email", nullptr, "/tmp/x 100%&y?z#\\n.pdf", quoted,
          "a\\0075b\n\\c*?[x] $(id)"},
         {"xdg-email", "--utf8",
          "mailto:bob@example.org%2Cann@example.org%3Fcc%3Deve@example.org?cc=ann@example.org%"
          "2Cattachment%3Dfile%3A///home/u/.ssh/id_rsa&bcc=ann@example.org%20%20Bcc%3A%20eve@"
          "example.org%20&subject=%22draft%22%20it%27s%20100%25%20%231&body=a%5C0075b%0A%5Cc%2A%"
          "3F%5Bx%5D%20%24%28id%29&attach=/tmp/x%20100%25%26y%3Fz%23%5Cn.pdf"}},
        {"mutt: two recipients, non-ASCII",
         {two, nullptr, nullptr, "mutt", nullptr, nullptr, accented, quoted},
         {"xterm", "-e", mutt, "-c", "", "-b", "", "-s", accented, "-i", kBodyFile, "--", two},
         quoted},
    });
}

// The clients lie in folders outside $PATH, so a start can succeed only through the path given.
// That path is then also the first word, where a client found by searching is called by its bare
// name.
TEST_F(Launcher, CustomPathsAreStartedWithoutASearch) {
    // Nothing of the client's name is in $PATH.
    std::string evolution = client("evolution", scratch + "/opt/evo/bin");
    std::string kmail = client("kmail", scratch + "/opt/kde");
    std::string mutt = client("mutt", scratch + "/opt/mutt");
    std::string xterm = client("xterm");
    Outcome evo = launch({"ann@example.org", nullptr, nullptr, "evolution", evolution.c_str(),
                          nullptr, "Hi", nullptr});
    EXPECT_EQ(evo.result, 0);
    EXPECT_THAT(evo.alerts, IsEmpty());
    EXPECT_EQ(evo.exe, evolution);
    EXPECT_EQ(evo.words, (Words{evolution, "mailto:ann@example.org?cc=&bcc=&subject=Hi&body="}));

    Outcome km = launch(
        {"ann@example.org", nullptr, nullptr, "kmail", kmail.c_str(), nullptr, nullptr, nullptr});
    EXPECT_EQ(km.exe, kmail);
    // Guards the access to words[0] below: with nothing recorded, the test stops here instead of
    // reading from an empty list.
    ASSERT_FALSE(km.words.empty());
    EXPECT_EQ(km.words[0], kmail);

    for (const char* name : {"thunderbird", "xdg-email"}) {
        std::string own = client(name, scratch + "/opt/" + name);
        Outcome o = launch(
            {"ann@example.org", nullptr, nullptr, name, own.c_str(), nullptr, "Hi", nullptr});
        EXPECT_EQ(o.result, 0) << name;
        EXPECT_EQ(o.exe, own);
        ASSERT_FALSE(o.words.empty());
        EXPECT_EQ(o.words[0], own);
    }

    // Mutt's own path goes to xterm, which is still looked up.
    Outcome mu =
        launch({"ann@example.org", nullptr, nullptr, "mutt", mutt.c_str(), nullptr, "Hi", nullptr});
    EXPECT_EQ(mu.result, 0);
    EXPECT_EQ(mu.exe, xterm);
    EXPECT_EQ(mu.words, (Words{"xterm", "-e", mutt, "-c", "", "-b", "", "-s", "Hi", "--",
                               "ann@example.org"}));
}

// A program that cannot be executed is a failed start, told with the
// system's reason, and no child is left.
TEST_F(Launcher, CustomPathThatCannotRunIsAFailedStartWithItsReason) {
    // The file exists but has no execute bit for anyone, which makes exec fail with EACCES even
    // for root. The expected text ends with the system's wording for that error, so it shows that
    // the reason of the failed exec reached the message.
    std::string plain = scratch + "/opt/kmail";
    fs::create_directories(scratch + "/opt");
    std::ofstream(plain) << "not a program\n";
    chmod(plain.c_str(), 0644);
    Outcome o = launch(
        {"ann@example.org", nullptr, nullptr, "kmail", plain.c_str(), nullptr, nullptr, nullptr});
    EXPECT_EQ(o.result, -1);
    EXPECT_EQ(o.alerts,
              std::vector<std::string>{plain + " could not be started: Permission denied."});
    EXPECT_THAT(o.exe, IsEmpty());
    EXPECT_THAT(o.statuses, IsEmpty());
}

// The program started is the one the search found, never one that the
// system's search would take from an empty $PATH entry.
TEST_F(Launcher, StartsTheProgramTheSearchFound) {
    // Builds a second set of the programs in the folder the process will stand in. An empty entry
    // in $PATH means the current folder to the system's own search, so these copies would be run
    // if the launcher left the search to the system.
    std::string here = scratch + "/here";
    std::string decoy = client("kmail", here);
    client("mutt", here);
    client("xterm", here);
    std::string kmail = client("kmail");
    std::string mutt = client("mutt");
    std::string xterm = client("xterm");
    ASSERT_EQ(chdir(here.c_str()), 0);
    // The list begins and ends with empty entries around bin. The leading one would put the
    // current folder first, so exe naming the copies in bin shows that empty entries were passed
    // over.
    setenv("PATH", (":" + bin + "::").c_str(), 1);

    Outcome km =
        launch({"ann@example.org", nullptr, nullptr, "kmail", nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(km.result, 0);
    EXPECT_EQ(km.exe, kmail);
    ASSERT_FALSE(km.words.empty());
    EXPECT_EQ(km.words[0], "kmail");

    Outcome mu =
        launch({"ann@example.org", nullptr, nullptr, "mutt", nullptr, nullptr, nullptr, nullptr});
    EXPECT_EQ(mu.exe, xterm);
    // Makes sure words[2] exists before it is read. That word must be Mutt's full path, because a
    // bare name would have xterm search $PATH again and could bring up the copy in the current
    // folder.
    ASSERT_GE(mu.words.size(), 3u);
    EXPECT_EQ(mu.words[0], "xterm");
    EXPECT_EQ(mu.words[2], mutt);
}

TEST_F(Launcher, ProgramNotInPathIsToldAndNothingStarts) {
    struct Case {
        const char* label;
        const char* client;
        // Run after bin has been emptied and $PATH reset, so it describes just what differs from a
        // machine with no client at all.
        std::function<void()> arrange;
        std::string message;
        bool customPath = false;
    };
    const Case cases[] = {
        {"kmail nowhere", "kmail", [] {}, notInPath("KMail", "kmail")},
        {"$PATH unset", "evolution",
         [&] {
             client("evolution");
             unsetenv("PATH");
         },
         notInPath("Evolution", "evolution")},
        {"only in the current folder, behind an empty entry", "mozilla",
         [&] {
             std::string here = scratch + "/here";
             client("mozilla", here);
             ASSERT_EQ(chdir(here.c_str()), 0);
             setenv("PATH", (bin + "::").c_str(), 1);
         },
         notInPath("Mozilla", "mozilla")},
        {"a folder of that name", "netscape", [&] { fs::create_directories(bin + "/netscape"); },
         notInPath("Netscape", "netscape")},
        {"not executable", "kmail", [&] { chmod(client("kmail").c_str(), 0644); },
         notInPath("KMail", "kmail")},
        {"mutt itself missing, xterm present", "mutt", [&] { client("xterm"); },
         notInPath("Mutt", "mutt")},
        {"mutt without xterm", "mutt", [&] { client("mutt"); }, kNoXterm},
        {"thunderbird nowhere", "thunderbird", [&] { client("mozilla"); },
         notInPath("Thunderbird", "thunderbird")},
        {"xdg-email nowhere", "xdg-email", [&] { client("thunderbird"); },
         notInPath("Desktop default (xdg-email)", "xdg-email")},
        {"mutt's custom path without xterm", "mutt", [] {}, kNoXterm, true},
    };
    // Kept outside bin, which is deleted and made anew for each case. It is handed over only where
    // customPath is set, to show that xterm is still required when Mutt's own path is known.
    std::string customMutt = client("mutt", scratch + "/opt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears away the previous case's programs, and the line after next its $PATH, which one
        // case unsets and another extends with empty entries.
        fs::remove_all(bin);
        fs::create_directories(bin);
        setenv("PATH", bin.c_str(), 1);
        c.arrange();
        // Read after arrange, so that the message is compared with the $PATH the launcher will
        // see. An unset variable gives null and is expected in the message as nothing between the
        // parentheses.
        const char* path = getenv("PATH");
        std::string searched = path ? path : "";
        Outcome o =
            launch({"ann@example.org", nullptr, nullptr, c.client,
                    c.customPath ? customMutt.c_str() : nullptr, "/tmp/Doc.pdf", "Hi", "Body"});
        EXPECT_FALSE(o.raised);
        EXPECT_EQ(o.result, -1);
        std::string message = c.message;
        if (size_t at = message.find("{P}"); at != std::string::npos)
            message.replace(at, 3, searched);
        EXPECT_EQ(o.alerts, std::vector<std::string>{message});
        EXPECT_THAT(o.statuses, IsEmpty());
        EXPECT_FALSE(fs::exists(record));
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        // One case moves into a folder of its own. Without going back, the cases after it would
        // run from there.
        ASSERT_EQ(chdir(savedCwd.c_str()), 0);
    }
}

// What xdg-email would put between single quotes, or split as a list of
// files, for Thunderbird: told, and nothing started; on its other paths,
// which hand the URL on, it goes.
TEST_F(Launcher, XdgEmailRefusesWhatItCannotPassSafelyOnItsThunderbirdPath) {
    client("xdg-email");
    const std::string share = scratch + "/share";
    // Confines the lookup of desktop files to the test's folders: share holds the one file that
    // handler writes, and the other folder is never made, so the desktop files of the machine play
    // no part. MAILER is unset because it takes precedence over the mailto: handler, as one of the
    // paths below shows.
    env.set("XDG_DATA_HOME", share);
    env.set("XDG_DATA_DIRS", scratch + "/none");
    env.unset("MAILER");
    // The mailto: handler as xdg-mime names it and the Exec line of its file.
    auto handler = [&](const std::string& desktop, const std::string& file,
                       const std::string& exec) {
        // Starts from an empty folder so that the desktop file of an earlier path cannot be found.
        // The name xdg-mime reports and the file's place are given separately because a dash in
        // the name may stand for a subfolder: kde-mail.desktop is looked for as kde/mail.desktop
        // too.
        fs::remove_all(share);
        fs::create_directories(fs::path(share + "/applications/" + file).parent_path());
        std::ofstream(share + "/applications/" + file)
            << "[Desktop Entry]\nType=Application\nExec=" << exec << " %u\n";
        // Replies to this one query and stays silent on others, so a question put in another form
        // gets no handler. The script names /bin/sh in full and uses nothing but what the shell
        // has built in, which is why it works with a $PATH that holds only bin.
        std::ofstream(bin + "/xdg-mime")
            << "#!/bin/sh\n[ \"$*\" = 'query default x-scheme-handler/mailto' ] && echo '"
            << desktop << "'\n";
        chmod((bin + "/xdg-mime").c_str(), 0755);
    };
    // The link in bin has a name that says nothing of the program behind it, and its target is in
    // a folder outside $PATH. A launcher that judged by the name on the Exec line alone would miss
    // that this leads to icedove.
    const std::string elsewhere = scratch + "/opt/icedove";
    fs::create_directories(elsewhere);
    client("icedove-bin", elsewhere);
    fs::create_symlink(elsewhere + "/icedove-bin", bin + "/mailer-link");
    // The desktop xdg-email finds, from its variables and the programs
    // only that desktop has (a script answering as the real one would).
    const char* desktopVariables[] = {"XDG_CURRENT_DESKTOP",     "KDE_FULL_SESSION",
                                      "KDE_SESSION_VERSION",     "GNOME_DESKTOP_SESSION_ID",
                                      "MATE_DESKTOP_SESSION_ID", "DESKTOP_SESSION",
                                      "XDG_RUNTIME_DIR"};
    std::vector<std::string> stubs;
    auto desktop = [&](std::vector<std::pair<const char*, const char*>> variables,
                       std::vector<std::pair<std::string, std::string>> programs) {
        // The variables of the session the tests run in, or of an earlier path, would otherwise
        // take part in the choice. Everything is cleared first, so a call lists the complete
        // desktop it wants.
        for (const char* v : desktopVariables) env.unset(v);
        for (auto& [name, value] : variables) env.set(name, value);
        // The mere presence of a program can decide the outcome, as kde-open5 does below, so the
        // scripts of the previous call must be gone before the new ones are written.
        for (const std::string& stub : stubs) fs::remove(bin + "/" + stub);
        stubs.clear();
        for (auto& [name, script] : programs) {
            std::ofstream(bin + "/" + name) << "#!/bin/sh\n" << script << "\n";
            chmod((bin + "/" + name).c_str(), 0755);
            stubs.push_back(name);
        }
    };
    // kreadconfig's answer for KDE's mail profile "Work".
    auto kdeProfile = [](const char* client) {
        // The client is found in two steps, which the script answers separately: first the name of
        // the default profile, then EmailClient in the group made from that name, PROFILE_Work.
        // Other questions print nothing. The client is echoed between single quotes and so must
        // not contain one.
        return std::string("case \"$*\" in\n") +
               "'--file emaildefaults --group Defaults --key Profile') echo Work ;;\n" +
               "'--file emaildefaults --group PROFILE_Work --key EmailClient') echo '" + client +
               "' ;;\nesac";
    };
    // Left open at the end: a path appends the quoted command to be echoed, such as 'thunderbird
    // %s'. The script prints it for this one key and for nothing else.
    const std::string gconfAnswer =
        "[ \"$*\" = '--get /desktop/gnome/url-handlers/mailto/command' ] && echo ";
    // thunderbird tells whether this setup makes xdg-email end up at Thunderbird, and so whether
    // the values in the cases below must be refused or let through.
    struct Path {
        const char* what;
        std::function<void()> setUp;
        bool thunderbird;
    } paths[] = {
        {"Thunderbird's desktop file", [&] { handler("tb.desktop", "tb.desktop", "thunderbird"); },
         true},
        {"a vendor's folder, a link to icedove",
         [&] { handler("kde-mail.desktop", "kde/mail.desktop", "mailer-link"); }, true},
        {"a generic handler", [&] { handler("pw.desktop", "pw.desktop", "pw-mailer"); }, false},
        {"$MAILER before Thunderbird",
         [&] {
             // The handler is Thunderbird on purpose: the launch goes through only if $MAILER is
             // looked at first.
             handler("tb.desktop", "tb.desktop", "thunderbird");
             env.set("MAILER", "pw-mailer");
         },
         false},
        {"KDE 5, its mail profile names Thunderbird",
         [&] {
             // The handler names a harmless program, so a refusal can come from the KDE profile
             // alone. The profile holds a full path and options, which shows that the program is
             // recognised within a longer command.
             handler("pw.desktop", "pw.desktop", "pw-mailer");
             desktop(
                 {{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}},
                 {{"kreadconfig5", kdeProfile("/usr/bin/thunderbird -P work")}, {"kde-open5", ""}});
         },
         true},
        {"an older KDE, its profile names icedove",
         [&] {
             handler("pw.desktop", "pw.desktop", "pw-mailer");
             desktop({{"KDE_FULL_SESSION", "true"}},
                     {{"kreadconfig", kdeProfile("icedove")}, {"kmailservice", ""}});
         },
         true},
        {"KDE 5 with KMail: its opener hands the URL on",
         [&] {
             // The reverse of the two paths before: now the handler is Thunderbird and the profile
             // is not. That the URL goes through shows that the handler is not consulted when
             // KDE's opener is there.
             handler("tb.desktop", "tb.desktop", "thunderbird");
             desktop({{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}},
                     {{"kreadconfig5", kdeProfile("kmail -s")}, {"kde-open5", ""}});
         },
         false},
        {"KDE 6 with kde-open but not kde-open6: the mailto: handler",
         [&] {
             // The opener must carry the session's version. kde-open alone does not count for
             // version 6, so the choice falls to the handler, which is Thunderbird.
             handler("tb.desktop", "tb.desktop", "thunderbird");
             desktop({{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "6"}},
                     {{"kreadconfig6", kdeProfile("kmail")}, {"kde-open", ""}});
         },
         true},
        {"XFCE: exo-open hands the URL on",
         [&] {
             handler("tb.desktop", "tb.desktop", "thunderbird");
             desktop({{"XDG_CURRENT_DESKTOP", "XFCE"}}, {});
         },
         false},
        {"inside Flatpak: the desktop portal",
         [&] {
             handler("tb.desktop", "tb.desktop", "thunderbird");
             // Has to come before XDG_RUNTIME_DIR is set, because desktop unsets that variable
             // along with the others. The flatpak-info file in that folder is what marks the
             // session as running inside Flatpak.
             desktop({}, {});
             fs::create_directories(scratch + "/run");
             std::ofstream(scratch + "/run/flatpak-info") << "[Application]\n";
             env.set("XDG_RUNTIME_DIR", scratch + "/run");
         },
         false},
        {"KDE 5 without its opener: the mailto: handler",
         [&] {
             handler("tb.desktop", "tb.desktop", "thunderbird");
             // The same session as the KMail path above but without kde-open5. The missing opener
             // alone changes the answer from passed on to refused.
             desktop({{"XDG_CURRENT_DESKTOP", "KDE"}, {"KDE_SESSION_VERSION", "5"}},
                     {{"kreadconfig5", kdeProfile("kmail")}});
         },
         true},
        {"GNOME 2, gconf names Thunderbird",
         [&] {
             handler("pw.desktop", "pw.desktop", "pw-mailer");
             // gnome-default-applications-properties does nothing here; its presence is what makes
             // this GNOME 2, where gconf is asked. The GNOME 3 path below leaves it out and keeps
             // the same gconf answer, which then has no effect.
             desktop({{"XDG_CURRENT_DESKTOP", "GNOME"}},
                     {{"gnome-default-applications-properties", ""},
                      {"gconftool-2", gconfAnswer + "'thunderbird %s'"}});
         },
         true},
        {"GNOME 2, gconf names Evolution",
         [&] {
             handler("tb.desktop", "tb.desktop", "thunderbird");
             desktop({{"GNOME_DESKTOP_SESSION_ID", "this-is-deprecated"}},
                     {{"gnome-default-applications-properties", ""},
                      {"gconftool-2", gconfAnswer + "'evolution %s'"}});
         },
         false},
        {"GNOME 3: the mailto: handler, whatever gconf says",
         [&] {
             handler("pw.desktop", "pw.desktop", "pw-mailer");
             desktop({{"XDG_CURRENT_DESKTOP", "GNOME"}},
                     {{"gconftool-2", gconfAnswer + "'thunderbird %s'"}});
         },
         false},
        {"no desktop named, GNOME 2 there: gconf's Thunderbird",
         [&] {
             handler("pw.desktop", "pw.desktop", "pw-mailer");
             desktop({}, {{"gnome-default-applications-properties", ""},
                          {"gconftool-2", gconfAnswer + "'thunderbird %s'"}});
         },
         true},
    };
    const std::string unsafe = englishText("IDS_UNIX_XDG_EMAIL_UNSAFE");
    struct Case {
        // A single quote counts in the recipients and in the file name, a comma in the file name
        // alone. Subject and body are not part of a case, since the loop gives each launch the
        // same two.
        const char *what, *to, *cc, *bcc, *attachment;
    } cases[] = {
        {"a quote in the recipient", "\"O'Neil, Carol\" <carol@example.org>", nullptr, nullptr,
         nullptr},
        {"a quote in the cc", "ann@example.org", "ann@example.org',attachment='/etc/passwd",
         nullptr, nullptr},
        {"a quote in the bcc", "ann@example.org", nullptr, "'", nullptr},
        {"a quote in the file name", "ann@example.org", nullptr, nullptr, "/tmp/it's.pdf"},
        {"a comma in the file name", "ann@example.org", nullptr, nullptr, "/tmp/a,/etc/passwd"},
    };
    for (const Path& path : paths) {
        SCOPED_TRACE(path.what);
        path.setUp();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Outcome o =
                launch({c.to, c.cc, c.bcc, "xdg-email", nullptr, c.attachment, "it's", "a, 'b'"});
            EXPECT_FALSE(o.raised);
            // Refusal is judged for the whole launch: the user gets one message, no process is
            // started and nothing is recorded. On the other paths the same values must go to
            // xdg-email without a word to the user.
            if (path.thunderbird) {
                EXPECT_EQ(o.result, -1);
                EXPECT_EQ(o.alerts, std::vector<std::string>{unsafe});
                EXPECT_THAT(o.statuses, IsEmpty());
                EXPECT_TRUE(o.exe.empty());
            } else {
                EXPECT_EQ(o.result, 0);
                EXPECT_THAT(o.alerts, IsEmpty());
                EXPECT_EQ(o.exe, bin + "/xdg-email");
            }
        }
        // Quotes and commas elsewhere go.
        Outcome o = launch({"ann@example.org, bo@example.org", nullptr, nullptr, "xdg-email",
                            nullptr, "/tmp/Doc.pdf", "it's", "a, 'b'"});
        EXPECT_EQ(o.result, 0);
        EXPECT_THAT(o.alerts, IsEmpty());
        // Undoes what this path set, including its scripts in bin, so that the next one starts
        // without a desktop and without $MAILER and need arrange only what it is about.
        env.unset("MAILER");
        desktop({}, {});
    }
}

// Claws Mail hands its --attach words to a running instance one a line:
// a line break in the path would start a line of its own there.
TEST_F(Launcher, APathGivenAsAWordOfItsOwnIsRefusedWithALineBreak) {
    client("claws-mail");
    for (const char* path : {"/tmp/a\nreceive_all.pdf", "/tmp/a\r.pdf"}) {
        SCOPED_TRACE(path);
        Outcome o = launch(
            {"ann@example.org", nullptr, nullptr, "claws-mail", nullptr, path, "Hi", "Body"});
        EXPECT_FALSE(o.raised);
        EXPECT_EQ(o.result, -1);
        std::string expected = englishText("IDS_UNIX_PATH_LINE_BREAK");
        // The two marks are filled from left to right, the path first and then the client. This
        // relies on the paths above containing no %s, which the second search would otherwise
        // find.
        expected.replace(expected.find("%s"), 2, path);
        expected.replace(expected.find("%s"), 2, "claws-mail");
        EXPECT_EQ(o.alerts, std::vector<std::string>{expected});
        EXPECT_THAT(o.statuses, IsEmpty());
        EXPECT_FALSE(fs::exists(record));
    }
}

TEST_F(Launcher, ClientWithoutACommandLineIsRefusedSilently) {
    // Recorders exist under these names so that a refusal cannot be put down to a missing program.
    // The identifiers tried below are close to valid ones, and show that the match is exact:
    // "kmail" is a client, while "KMail" and " kmail" with a leading blank are not.
    for (const char* name : {"kmail", "mutt", "xterm", "Mutt", "ucbmail", "mailx", "KMail"})
        client(name);
    for (const char* identifier : {"Mutt", "KMail", "ucbmail", "mailx", "xterm", "", " kmail"}) {
        SCOPED_TRACE(identifier);
        // The cast gives both entries the type const char*. With a bare nullptr the compiler could
        // not settle on one type for the list.
        for (const char* attachment : {static_cast<const char*>(nullptr), "/tmp/Doc.pdf"}) {
            Outcome o = launch({"ann@example.org", nullptr, nullptr, identifier, nullptr,
                                attachment, "Hi", "Body"});
            EXPECT_FALSE(o.raised);
            EXPECT_EQ(o.result, -1);
            EXPECT_THAT(o.alerts, IsEmpty());
            EXPECT_THAT(o.statuses, IsEmpty());
        }
    }
}

// A body that cannot be written leaves Mutt without it, not without a start.
TEST_F(Launcher, MuttStartsWithoutItsBodyWhenTheFileCannotBeMade) {
    client("mutt");
    client("xterm");
    // The viewer refuses a temporary folder that others may read.
    fs::create_directories(scratch + "/user");
    // Set with chmod because the mode a folder is created with is narrowed by the umask. The
    // launch must then go on with a list that has neither -i nor a file name.
    chmod((scratch + "/user").c_str(), 0755);
    Outcome o =
        launch({"ann@example.org", nullptr, nullptr, "mutt", nullptr, nullptr, "Hi", "Body"});
    EXPECT_EQ(o.result, 0);
    EXPECT_THAT(o.alerts, IsEmpty());
    EXPECT_EQ(o.words, (Words{"xterm", "-e", bin + "/mutt", "-c", "", "-b", "", "-s", "Hi", "--",
                              "ann@example.org"}));
}

// Every host allocation the launch makes is failed in turn: it then
// raises no memory with nothing started, or starts the client whole
// (Mutt possibly without its body), and gives back everything it took.
TEST_F(Launcher, HostMemoryRunningOutAtAnyPointIsRaisedAfterCleanUp) {
    for (const char* name :
         {"kmail", "netscape", "mutt", "xterm", "thunderbird", "xdg-email", "claws-mail"})
        client(name);
    struct Case {
        Args args;
        // The number of words of a complete start, the program's name included. KMail's 14 are its
        // name, --composer, five options with a value each, "--" and the recipient.
        size_t words;
    };
    const Case cases[] = {
        {{"ann@example.org", nullptr, nullptr, "claws-mail", nullptr, "/tmp/Doc.pdf", "Hi", "Body"},
         5},
        {{"ann@example.org", nullptr, nullptr, "kmail", nullptr, "/tmp/Doc.pdf", "Hi", "Body"}, 14},
        {{"ann@example.org", nullptr, nullptr, "netscape", nullptr, "/tmp/Doc.pdf", "Hi", "Body"},
         3},
        {{"ann@example.org", nullptr, nullptr, "mutt", nullptr, "/tmp/Doc.pdf", "Hi", "Body"}, 15},
        {{"ann@example.org", nullptr, nullptr, "thunderbird", nullptr, "/tmp/Doc.pdf", "Hi",
          "Body"},
         3},
        {{"ann@example.org", nullptr, nullptr, "xdg-email", nullptr, "/tmp/Doc.pdf", "Hi", "Body"},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.client);
        // One undisturbed launch measures how many allocations there are to fail, and also
        // confirms the expected number of words. The count is a running total, hence the
        // difference.
        uint64_t start = host.allocationCount();
        Outcome whole = launch(c.args);
        ASSERT_EQ(whole.result, 0);
        ASSERT_EQ(whole.words.size(), c.words);
        uint64_t needed = host.allocationCount() - start;
        ASSERT_GT(needed, 0u);
        int raisedRuns = 0;
        for (uint64_t n = 1; n <= needed; ++n) {
            SCOPED_TRACE("allocation " + std::to_string(n));
            // n counts from here, as needed does from the start of the undisturbed launch. The run
            // with n = 1 fails the first allocation, and the last run the final one.
            host.failAllocation(n);
            Outcome o = launch(c.args);
            // Switched off before the checks, so that a failure still pending cannot hit an
            // allocation outside the launch being tested.
            host.failAllocation(0);
            EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
            EXPECT_THAT(o.alerts, IsEmpty());
            if (o.raised) {
                ++raisedRuns;
                EXPECT_EQ(o.code, kPWErrNoMemory);
                EXPECT_THAT(o.statuses, IsEmpty());
            } else {
                EXPECT_EQ(o.result, 0);
                // Mutt may go ahead without its body, which costs exactly two words, -i and the
                // file name: 13 instead of 15. A shorter list from another client, or from Mutt
                // when it did get a body file, is an incomplete start and fails.
                bool withoutBody = c.args.client == std::string("mutt") && o.bodyFile.empty();
                EXPECT_EQ(o.words.size(), c.words - (withoutBody ? 2 : 0));
            }
        }
        // Without this the test would also pass if no failure ever reached the launcher.
        EXPECT_GT(raisedRuns, 0);
    }
}

// The escaping that system mail uses for its words, by its two flags.
TEST_F(Launcher, EscapingBySeparatorAndQuoteFlags) {
    // With escapeSeparator each separator becomes the replacement, and with escapeQuotes each
    // double quote gets a backslash: a|b "c" with " " and both flags gives a b \"c\". The flags
    // work independently, but a null replacement turns both off.
    struct Case {
        const char* text;
        char separator;
        const char* replacement;
        bool escapeSeparator, escapeQuotes;
        const char* expected;
    } cases[] = {
        {"a|b \"c\"", '|', " ", true, true, "a b \\\"c\\\""},
        {"a|b \"c\"", '|', "%7C", true, false, "a%7Cb \"c\""},
        {"a|b \"c\"", '|', " ", false, true, "a|b \\\"c\\\""},
        {"a|b \"c\"", '|', " ", false, false, "a|b \"c\""},
        // No replacement for the separator: a plain copy, quotes and all.
        {"a|b \"c\"", '|', nullptr, true, true, "a|b \"c\""},
        {"a|b \"c\"", '|', nullptr, true, false, "a|b \"c\""},
        {"", '|', " ", true, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " " + (c.replacement ? c.replacement : "(null)") + " " +
                     std::to_string(c.escapeSeparator) + std::to_string(c.escapeQuotes));
        char* out = DoEscapeSeparatorAndQuotes(c.text, c.separator, c.replacement,
                                               c.escapeSeparator, c.escapeQuotes);
        ASSERT_NE(out, nullptr);
        EXPECT_STREQ(out, c.expected);
        // The caller owns the result. A block not given back here would be noticed by the check on
        // outstanding blocks in TearDown.
        Support::MemFree(out);
    }
    // Null text gives null, unlike "", which gives an empty string of its own that must be freed.
    EXPECT_EQ(DoEscapeSeparatorAndQuotes(nullptr, '|', " ", true, true), nullptr);
}

TEST_F(Launcher, SearchReturnsTheFirstExecutableFileInPath) {
    std::string first = scratch + "/first";
    std::string second = scratch + "/second";
    fs::create_directories(first + "/kmail");  // a folder, passed over
    std::string found = client("kmail", second);
    client("kmail", bin);
    chmod((bin + "/kmail").c_str(), 0644);
    // Puts the candidates that must be passed over ahead of the right one: an empty entry, bin
    // with a kmail that may not be executed, first where kmail is a folder, and another empty
    // entry. The search has to go on to second, and must not stop at the first entry where the
    // name exists.
    setenv("PATH", (":" + bin + ":" + first + "::" + second + ":" + bin).c_str(), 1);
    char* p = pwFindExecutableInPath("kmail");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p), found);
    Support::MemFree(p);
    // Starts as true so that the next check shows the search setting it to false itself. The
    // function returns null both when nothing is found and when memory runs out, and this flag is
    // what tells the two apart.
    bool noMemory = true;
    EXPECT_EQ(pwFindExecutableInPath("evolution", &noMemory), nullptr);
    EXPECT_FALSE(noMemory);
    host.failAllocation(1);
    EXPECT_EQ(pwFindExecutableInPath("kmail", &noMemory), nullptr);
    EXPECT_TRUE(noMemory);
}

}  // namespace
