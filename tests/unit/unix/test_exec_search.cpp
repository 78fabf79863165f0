// SPDX-License-Identifier: MIT
// Finding mail programs: the read-and-execute rule for configured paths and
// the search in $PATH.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/mimemory.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/saved_environment.h"
#include "unix/exec_search.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a folder of its own under /tmp and may change $PATH and the current folder
// freely, since TearDown puts both back. Tests fill the folder through file() and folder(), call
// the search, and compare the host's outstanding blocks with blocksAtStart where the search uses
// or hands out memory.
class ExecSearch : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        char dir[] = "/tmp/pwexec.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        chmod(dir, 0755);      // reachable by the other user of the permission test
        env.remember("PATH");  // the cases set it as they need
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd = cwd;
    }
    // The current folder may still lie inside scratch when a test ends, so the process leaves it
    // before the tree is removed. Otherwise getcwd() in the next test's SetUp would fail, the
    // folder it stood in being gone.
    void TearDown() override {
        env.restore();
        EXPECT_EQ(chdir(savedCwd.c_str()), 0);
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // Makes a small shell script below scratch, with the folders its name asks for, and returns
    // its full path. The mode is set by chmod after the writing because the mode given to open()
    // is cut by the umask: under 077 a 0711 would become 0700.
    std::string file(const std::string& name, mode_t mode) {
        std::string p = scratch + "/" + name;
        fs::create_directories(fs::path(p).parent_path());
        int fd = open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_GE(fd, 0) << p;
        EXPECT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
        close(fd);
        chmod(p.c_str(), mode);
        return p;
    }
    std::string folder(const std::string& name, mode_t mode) {
        std::string p = scratch + "/" + name;
        fs::create_directories(p);
        chmod(p.c_str(), mode);
        return p;
    }

    std::string scratch, savedCwd;
    SavedEnvironment env;
};

// Null and the empty string hold no entry, so they count 0 and not 1. Any other list has one entry
// more than it has colons, empty ones included: "/a::/c" has two colons and three entries.
TEST(NumDirsInPath, CountsEntriesAsColonsPlusOne) {
    struct Case {
        const char* list;
        int count;
    };
    const Case cases[] = {
        {nullptr, 0}, {"", 0},   {"/bin", 1},     {"/bin:", 2},  {":/bin", 2},
        {":", 2},     {"::", 3}, {"/a:/b:/c", 3}, {"/a::/c", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numDirsInPath(c.list), c.count) << (c.list ? c.list : "(null)");
}

TEST_F(ExecSearch, FillDirnamesCutsTheCopyIntoEntries) {
    struct Case {
        const char* list;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {"/usr/bin", {"/usr/bin"}},
        {"/a::/b:", {"/a", "", "/b", ""}},
        {":", {"", ""}},
    };
    // The list is cut in place, so each case works on a writable copy, counted before it is cut.
    // "/a::/b:" has three colons and gives four entries, the second and the last of them empty.
    for (const Case& c : cases) {
        std::string copy = c.list;
        int count = numDirsInPath(copy.c_str());
        char** dirs = fillDirnamesIntoArray(copy.data(), count);
        ASSERT_NE(dirs, nullptr) << c.list;
        std::vector<std::string> got(dirs, dirs + count);
        EXPECT_EQ(got, c.entries) << c.list;
        Support::MemFree(dirs);
    }
    char empty[] = "";
    EXPECT_EQ(fillDirnamesIntoArray(empty, 0), nullptr);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

TEST_F(ExecSearch, PathIsSearchedLikeAShellWouldButNeverTheCurrentFolderByDefault) {
    std::string b1 = folder("b1", 0755), b2 = folder("b2", 0755);
    file("b1/prog", 0755);
    file("b1/data", 0644);
    folder("b1/tool", 0755);
    file("b1/sub/prog", 0755);
    file("b2/other", 0755);
    std::string here = folder("here", 0755);
    file("here/local", 0755);

    struct Case {
        const char* label;
        const char* path;  // %1 and %2 stand for b1 and b2; null: unset
        const char* name;  // %1 likewise; %h: the folder "here" from the root, no leading '/'
        const char* cwd;   // "here" or "/"
        bool found;
    };
    // An empty entry must neither name the current folder, as in a shell,
    // nor be joined into "/NAME": from the root both reach "here/local"
    // under the relative name %h/local.
    const Case cases[] = {
        {"in the only entry", "%1", "prog", "here", true},
        {"in a later entry", "%2:%1", "prog", "here", true},
        {"nowhere", "%2:%1", "absent", "here", false},
        {"empty entry between two is skipped", "%2::%1", "local", "here", false},
        {"empty entry between two, from the root", "%2::%1", "%h/local", "/", false},
        {"empty entry does not stop the search", "%2::%1", "prog", "here", true},
        {"leading empty entry", ":%1", "local", "here", false},
        {"leading empty entry, from the root", ":%1", "%h/local", "/", false},
        {"trailing ':'", "%1:", "local", "here", false},
        {"trailing ':', from the root", "%1:", "%h/local", "/", false},
        {"trailing ':' still searches the rest", "%1:", "prog", "here", true},
        {"only colons, from the root", "::", "%h/local", "/", false},
        {"'.' names the current folder", ".", "local", "here", true},
        {"'.' from the root", ".", "%h/local", "/", true},
        {"unset PATH", nullptr, "sh", "here", false},
        {"empty PATH", "", "local", "here", false},
        {"only colons", "::", "local", "here", false},
        {"a searchable folder counts", "%1", "tool", "here", true},
        {"no execute permission", "%1", "data", "here", false},
        {"name with '/' below an entry", "%1", "sub/prog", "here", true},
        {"absolute name is not taken as it is", "%2", "%1/prog", "here", false},
        {"absolute name below the root entry", "/", "%1/prog", "here", true},
        {"null name", "%1", nullptr, "here", false},
        {"empty name", "%1", "", "here", false},
    };
    // %h drops the leading '/', so from the root "%h/local" becomes a relative name such as
    // "tmp/pwexec.ab12cd/here/local" that exists there. Each loop runs until its mark is gone,
    // which ends because the folder names put in hold no '%'.
    auto expand = [&](std::string s) {
        for (size_t at; (at = s.find("%1")) != std::string::npos;) s.replace(at, 2, b1);
        for (size_t at; (at = s.find("%2")) != std::string::npos;) s.replace(at, 2, b2);
        for (size_t at; (at = s.find("%h")) != std::string::npos;) s.replace(at, 2, here.substr(1));
        return s;
    };
    // Names are looked for below an entry even when they begin with '/': with $PATH set to b2, the
    // absolute name of b1's prog becomes a path under b2 that does not exist, while below the
    // entry "/" the same name leads back to the real file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(chdir(std::string(c.cwd) == "/" ? "/" : here.c_str()), 0);
        std::string path = c.path ? expand(c.path) : "";
        if (c.path) setenv("PATH", path.c_str(), 1);
        else unsetenv("PATH");
        std::string name = c.name ? expand(c.name) : "";
        EXPECT_EQ(fileExistsInPathAndIsExecutable(c.name ? name.c_str() : nullptr), c.found);
        // The list was split in a copy, not in the environment.
        const char* after = std::getenv("PATH");
        if (c.path) EXPECT_STREQ(after, path.c_str());
        else EXPECT_EQ(after, nullptr);
        // Checked in each round, so a block left behind is reported under the label of the case
        // that left it.
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    }
}

TEST_F(ExecSearch, ConfiguredPathMustBeAReadableExecutableRegularFile) {
    std::string exe = file("exe", 0755);
    std::string ownerOnly = file("owner", 0500);
    std::string plain = file("plain", 0644);
    std::string dir = folder("dir", 0755);
    std::string link = scratch + "/link", dangling = scratch + "/dangling";
    std::string missing = scratch + "/gone";
    ASSERT_EQ(symlink(exe.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink(missing.c_str(), dangling.c_str()), 0);
    struct Case {
        const char* label;
        const char* path;
        bool ok;
    };
    // A folder of mode 0755 grants reading and execution alike, so only its type can refuse it.
    // Links are judged by what they lead to: the one to exe passes, the one to a file that is not
    // there fails.
    const Case cases[] = {
        {"executable file", exe.c_str(), true},
        {"readable and executable by its owner", ownerOnly.c_str(), true},
        {"not executable", plain.c_str(), false},
        {"folder with read and search permission", dir.c_str(), false},
        {"missing", missing.c_str(), false},
        {"link to an executable file", link.c_str(), true},
        {"dangling link", dangling.c_str(), false},
        {"device", "/dev/null", false},
        {"empty", "", false},
        {"null", nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckExistenceAndReadExecutePermissionsOfPath(c.path), c.ok) << c.label;
}

// Runs the check as the unprivileged user 65534 in a child process:
// 1 true, 0 false, 2 when the child could not become that user.
int checkAsOtherUser(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        // Groups go first and the user last: once the user id is no longer root's, the process may
        // not change its groups. Real, effective and saved ids all change, so the check answers
        // for the other user whichever of them it is judged by.
        if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
            setresuid(65534, 65534, 65534) != 0)
            _exit(2);
        _exit(CheckExistenceAndReadExecutePermissionsOfPath(path.c_str()) ? 1 : 0);
    }
    int status = 0;
    // -1 stands for a child that could not be started or awaited, or that did not exit by itself,
    // so a crash is not read as a refusal.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(ExecSearch, ExecuteOnlyScriptIsRefusedForAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "seeing a file as another user needs root to switch users";
    // 0711 lets others execute but not read. For a script that is not enough, because its
    // interpreter has to open the file as that user.
    std::string script = file("script", 0711);
    std::string readable = file("readable", 0755);
    EXPECT_TRUE(CheckExistenceAndReadExecutePermissionsOfPath(script.c_str()));  // owner
    // The control file has the same contents and folder but may be read by everyone. Were it
    // refused too, the 0 expected for the script below would prove nothing, since the path itself
    // might be out of reach.
    int control = checkAsOtherUser(readable);
    if (control == 2) GTEST_SKIP() << "could not switch to user 65534";
    EXPECT_EQ(control, 1) << "the other user cannot reach the scratch folder";
    EXPECT_EQ(checkAsOtherUser(script), 0);
}

}  // namespace

namespace {

// How a typed path is read: what is used, what is searched and what is
// refused. A shell's characters are a file name's like any other, since
// no shell reads the path.
TEST(PathForm, AsAPersonTypesIt) {
    SavedEnvironment env;
    struct Case {
        const char* typed;
        const char* home;  // null: unset
        PWPathForm form;
    } cases[] = {
        {"", "/home/ann", PWPathForm::Empty},
        {" \t ", "/home/ann", PWPathForm::Empty},
        {"/opt/My Mail/bin/mutt", "/home/ann", PWPathForm::Absolute},
        {" /usr/bin/mutt ", "/home/ann", PWPathForm::Absolute},
        {"/usr/bin/a;`$<>|'[]{}*?&\"b", "/home/ann", PWPathForm::Absolute},
        {"~", "/home/ann", PWPathForm::Home},
        {"~/bin/mutt", "/home/ann", PWPathForm::Home},
        {"~/bin/mutt", nullptr, PWPathForm::NoHome},
        {"~/bin/mutt", "home/ann", PWPathForm::NoHome},
        {"~ann/bin/mutt", "/home/ann", PWPathForm::OtherHome},
        {"mailx", "/home/ann", PWPathForm::Name},
        {"s-nail", "/home/ann", PWPathForm::Name},
        {"bin/mailx", "/home/ann", PWPathForm::Relative},
        {"./mailx", "/home/ann", PWPathForm::Relative},
        {"../bin/mailx", "/home/ann", PWPathForm::Relative},
        {"/usr/bin/mu\ntt", "/home/ann", PWPathForm::Control},
        {"mu\ttt", "/home/ann", PWPathForm::Control},
    };
    // Blanks are dropped at both ends only: " \t " is Empty, while the tab inside "mu\ttt" makes
    // it Control. A HOME that does not begin with '/' counts as no home, just like one that is not
    // set.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        if (c.home) env.set("HOME", c.home);
        else env.unset("HOME");
        EXPECT_EQ(pwPathForm(c.typed), c.form);
    }
    EXPECT_EQ(pwPathForm(nullptr), PWPathForm::Empty);
    env.restore();
}

}  // namespace

// What the look-up finds for each form, and what it says it tried.
TEST_F(ExecSearch, ResolvingATypedPathFindsWhatTheSendStarts) {
    using R = PWProgramSearch::Result;
    std::string bin = scratch + "/bin";
    fs::create_directories(bin);
    // A name as long as a file's may be, and one longer that begins with it.
    const std::string longest(255, 'a'), longer = longest + "-other";
    for (const std::string& name : {std::string("mailx"), std::string("s-nail"), longest}) {
        std::string p = bin + "/" + name;
        int fd = open(p.c_str(), O_CREAT | O_WRONLY, 0755);
        ASSERT_GE(fd, 0);
        close(fd);
    }
    env.set("PATH", bin);
    env.set("HOME", scratch);
    // sought is the bare name looked for, empty when a path was typed; tried is the $PATH searched
    // or the one full path examined. A refused form leaves both empty. With nothing typed, the
    // default passed below, mailx, is sought.
    struct Case {
        const char* typed;
        R result;
        std::string found, sought, tried;
    } cases[] = {
        {nullptr, R::Found, bin + "/mailx", "mailx", bin},
        {"  ", R::Found, bin + "/mailx", "mailx", bin},
        {"s-nail", R::Found, bin + "/s-nail", "s-nail", bin},
        {"nail", R::NotInPath, "", "nail", bin},
        {"~/bin/s-nail", R::Found, bin + "/s-nail", "", bin + "/s-nail"},
        {"~/bin/none", R::NotRunnable, "", "", bin + "/none"},
        {"~", R::NotRunnable, "", "", scratch},
        {nullptr, R::Found, bin + "/../bin/mailx", "", bin + "/../bin/mailx"},
        {"bin/mailx", R::Refused, "", "", ""},
        {nullptr, R::Found, bin + "/" + longest, longest, bin},
        {nullptr, R::NotInPath, "", longest, bin},
    };
    // Rows 7, 9 and 10 hold texts built at run time and are filled in by index, so a row put in
    // before them moves these numbers too.
    cases[9].typed = longest.c_str();
    // The typed name has 261 characters and sought keeps its first 255, which spell a program that
    // is in bin. NotInPath is expected all the same, so the search must go by the whole name and
    // not by the shortened one.
    cases[10].typed = longer.c_str();
    std::string spaced = " " + bin + "/../bin/mailx ";
    cases[7].typed = spaced.c_str();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed ? c.typed : "(null)");
        PWProgramSearch search;
        char* found = pwResolveProgram(c.typed, "mailx", search);
        EXPECT_EQ(search.result, c.result);
        EXPECT_EQ(found ? std::string(found) : "", c.found);
        EXPECT_STREQ(search.sought, c.sought.c_str());
        EXPECT_STREQ(search.tried, c.tried.c_str());
        if (found) Support::MemFree(found);
    }
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}
