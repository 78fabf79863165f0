// SPDX-License-Identifier: MIT
// The plug-in's temporary folder, message-body files and private copies of
// attachments.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>

#include "host/files/file_system.h"
#include "unix/temp_path.h"
#include "tests/unit/bound_plugin.h"
#include "unix/temp_files.h"
#include "tests/unit/file_helpers.h"

namespace {

namespace fs = std::filesystem;

// Counts the entries of /proc/self/fd. The descriptor that the walk itself opens is counted too,
// so the number is one too high each time and only good for comparing with another such count.
int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A folder that is missing or cannot be read gives an empty set instead of an exception, so an
// empty answer does not prove that the folder is there.
std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename());
    return names;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// The pattern repeats every 251 bytes, which does not divide 4096, so blocks that are swapped,
// repeated or lost show up in a comparison: byte 0 is 7, byte 4096 is 196.
std::string bytes(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + 7) % 251);
    return s;
}

mode_t modeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

// Makes writes past limit bytes fail with EFBIG instead of killing.
void limitFileSize(rlim_t limit) {
    signal(SIGXFSZ, SIG_IGN);
    // The hard limit goes down with the soft one, and an ordinary process cannot raise it again,
    // so the tests call this only within inChild.
    rlimit r{limit, limit};
    setrlimit(RLIMIT_FSIZE, &r);
}

// Each test gets a private place for the viewer's per-user folder through FOLVHOST_TMPDIR, and
// TearDown fails it if a path, a host block or a descriptor is left over. userFolder is only named
// in SetUp, not made: the code under test makes it, or refuseUserFolder() puts an unfit one there
// first.
class TempFiles : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        char dir[] = "/tmp/pwtemp.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        userFolder = scratch + "/user";
        ours = userFolder + "/Postwick";
        setenv("FOLVHOST_TMPDIR", userFolder.c_str(), 1);
        pathsAtStart = fh::livePaths(host);
        descriptorsAtStart = openDescriptors();
    }
    void TearDown() override {
        EXPECT_EQ(fh::livePaths(host), pathsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        EXPECT_EQ(openDescriptors(), descriptorsAtStart);
        unsetenv("FOLVHOST_TMPDIR");
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // The string, freed with the host.
    std::string take(char* hostString) {
        if (!hostString) return "(null)";
        std::string s = hostString;
        Support::MemFree(hostString);
        return s;
    }

    std::string platform(HSPathName path) {
        return take(Support::PathToPlatformString(Support::GetDefaultFileSys(), path, nullptr));
    }

    // A per-user folder that others may read, which the viewer refuses.
    void refuseUserFolder() {
        ASSERT_EQ(mkdir(userFolder.c_str(), 0755), 0);
        ASSERT_EQ(chmod(userFolder.c_str(), 0755), 0);
    }

    // Makes the plug-in's folder exist, as after a first send.
    void prepareOurFolder() {
        HSPathName p = GetTempPath();
        ASSERT_NE(p, nullptr);
        Support::ReleasePath(Support::GetDefaultFileSys(), p);
        ASSERT_TRUE(fs::is_directory(ours));
    }

    std::string scratch, userFolder, ours;
    size_t pathsAtStart = 0;
    int descriptorsAtStart = 0;
};

// "tmpar" and the six characters that made the name unique.
bool isTempName(const std::string& name) {
    // Five letters and six characters make 11. The unchanged pattern "XXXXXX" is alphanumeric as
    // well, so it has to be ruled out by itself.
    if (name.size() != 11 || name.compare(0, 5, "tmpar") != 0) return false;
    for (char c : name.substr(5))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return name.substr(5) != "XXXXXX";
}

TEST_F(TempFiles, TempPathNamesOurFolderAndMakesIt) {
    for (int send = 0; send < 2; ++send) {  // the second finds it made
        HSPathName p = GetTempPath();
        ASSERT_NE(p, nullptr) << "send " << send;
        EXPECT_EQ(platform(p), ours);
        Support::ReleasePath(Support::GetDefaultFileSys(), p);
    }
    EXPECT_TRUE(fs::is_directory(ours));
    EXPECT_EQ(modeOf(userFolder) & 07777, 0700u);
}

TEST_F(TempFiles, TempPathFailsQuietlyAndReleasesWhatItMade) {
    struct Case {
        const char* label;
        std::function<void()> arrange;
        bool found;
    };
    const Case cases[] = {
        {"viewer folder open to others", [&] { refuseUserFolder(); }, false},
        {"viewer has no folder", [&] { fh::failFileOperation(host, "GetSpecialFolder"); }, false},
        {"entry path not made", [&] { fh::failFileOperation(host, "CreatePathName"); }, false},
        // The folder's creation answer is not looked at.
        {"folder creation refused", [&] { fh::failFileOperation(host, "CreateFolder"); }, true},
    };
    for (const Case& c : cases) {
        // Each case starts without the per-user folder: refuseUserFolder() needs its mkdir to
        // succeed, and a folder left by an earlier case would change what this one meets.
        fs::remove_all(userFolder);
        c.arrange();
        HSPathName p = GetTempPath();
        EXPECT_EQ(p != nullptr, c.found) << c.label;
        if (p) {
            EXPECT_EQ(platform(p), ours) << c.label;
            Support::ReleasePath(Support::GetDefaultFileSys(), p);
        }
        EXPECT_EQ(fh::livePaths(host), pathsAtStart) << c.label;
        EXPECT_EQ(host.framesPushed(), 0u) << c.label;
    }
}

TEST_F(TempFiles, TextIsWrittenWholeToANewPrivateFile) {
    // The third text holds a zero byte within its four, so a writer that stopped at the end of a C
    // string would keep only "a".
    const std::string cases[] = {"To: someone\nHello.\n", "", std::string("a\0b\n", 4),
                                 bytes(10000)};
    std::set<std::string> made;
    for (const std::string& text : cases) {
        std::string path = take(pwUnixSaveTextInTempFile(text.data(), text.size()));
        ASSERT_EQ(fs::path(path).parent_path(), ours);
        EXPECT_TRUE(isTempName(fs::path(path).filename())) << path;
        EXPECT_TRUE(made.insert(path).second) << "name used twice: " << path;
        EXPECT_TRUE(S_ISREG(modeOf(path)));
        EXPECT_EQ(modeOf(path) & 07777, 0600u);
        EXPECT_EQ(contents(path), text);
    }
}

TEST_F(TempFiles, TextWithoutTextOrFolderGivesNull) {
    EXPECT_EQ(pwUnixSaveTextInTempFile(nullptr, 3), nullptr);
    refuseUserFolder();
    EXPECT_EQ(pwUnixSaveTextInTempFile("abc", 3), nullptr);
}

TEST_F(TempFiles, TextThatCannotBeWrittenWholeLeavesNoFile) {
    prepareOurFolder();
    struct Case {
        rlim_t limit;
        size_t length;
    };
    // 0: the first write fails; 4096: a short write, then a failing one.
    const Case cases[] = {{0, 100}, {4096, 10000}};
    for (const Case& c : cases) {
        // The report is empty when the call answered null. The child shares the file system, so
        // anything it left behind is seen by the check of the folder below.
        std::string report = inChild([&] {
            limitFileSize(c.limit);
            std::string text = bytes(c.length);
            char* path = pwUnixSaveTextInTempFile(text.data(), text.size());
            return path ? std::string("returned ") + path : std::string();
        });
        EXPECT_EQ(report, "") << "limit " << c.limit;
        EXPECT_EQ(entries(ours), std::set<std::string>{}) << "limit " << c.limit;
    }
}

TEST_F(TempFiles, CopyLiesInANewFolderUnderTheSameName) {
    std::string src = scratch + "/src";
    fs::create_directory(src);
    struct Case {
        const char* label;
        std::string name;
        size_t size;
        bool relative;  // given without a folder, from the current one
    };
    // 10000 bytes are two blocks of 4096 and a tail of 1808. Four of the five rows share the name
    // Doc.pdf, so only the new folder around each copy keeps them apart.
    const Case cases[] = {
        {"empty", "Doc.pdf", 0, false},
        {"one block", "Doc.pdf", 4096, false},
        {"blocks and a tail", "Doc.pdf", 10000, false},
        {"UTF-8 name",
         "Gr\xc3\xbc\xc3\x9f"
         "e.pdf",
         10, false},
        {"no folder in the path", "Doc.pdf", 10, true},
    };
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string source = src + "/" + c.name;
        std::string data = bytes(c.size);
        writeFile(source, data);
        ASSERT_EQ(chdir(src.c_str()), 0);
        std::string copy =
            take(pwUnixSaveCopyOfFileInTempSubfolder(c.relative ? c.name.c_str() : source.c_str()));
        // TearDown does not put the current folder back, so the test does it before the checks.
        ASSERT_EQ(chdir(cwd), 0);
        fs::path folder = fs::path(copy).parent_path();
        EXPECT_EQ(folder.parent_path(), ours) << copy;
        EXPECT_TRUE(isTempName(folder.filename())) << copy;
        EXPECT_EQ(fs::path(copy).filename(), c.name);
        EXPECT_EQ(modeOf(folder) & 07777, 0755u);
        EXPECT_EQ(modeOf(copy) & 07777, 0600u);
        EXPECT_EQ(contents(copy), data);
        EXPECT_EQ(contents(source), data);
    }
    EXPECT_EQ(entries(ours).size(), std::size(cases));  // one folder each
}

TEST_F(TempFiles, FailedCopyLeavesNothingBehind) {
    prepareOurFolder();
    std::string dir = scratch + "/adir";
    fs::create_directory(dir);
    std::string missing = scratch + "/missing.pdf";
    std::string dirWithSlash = dir + "/";
    struct Case {
        const char* label;
        const char* path;
    };
    const Case cases[] = {
        {"null path", nullptr},
        {"missing source", missing.c_str()},
        {"source that cannot be read (a folder)", dir.c_str()},
        {"no file name (the destination is the folder)", dirWithSlash.c_str()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pwUnixSaveCopyOfFileInTempSubfolder(c.path), nullptr) << c.label;
        EXPECT_EQ(entries(ours), std::set<std::string>{}) << c.label;
    }
    fs::remove_all(userFolder);
    refuseUserFolder();
    EXPECT_EQ(pwUnixSaveCopyOfFileInTempSubfolder(missing.c_str()), nullptr);
}

TEST_F(TempFiles, CopyCutShortByAWriteErrorIsRemoved) {
    prepareOurFolder();
    std::string source = scratch + "/Doc.pdf";
    // 4196 bytes against a limit of 4146: the first block fits, the second gets 50 of its 100
    // bytes written, and the attempt at the other 50 fails.
    writeFile(source, bytes(4096 + 100));
    // 0: nothing can be written; 4096 + 50: the second block is written
    // short and its rest fails.
    for (rlim_t limit : {rlim_t{0}, rlim_t{4096 + 50}}) {
        std::string report = inChild([&] {
            limitFileSize(limit);
            char* copy = pwUnixSaveCopyOfFileInTempSubfolder(source.c_str());
            return copy ? std::string("returned ") + copy : std::string();
        });
        EXPECT_EQ(report, "") << "limit " << limit;
        EXPECT_EQ(entries(ours), std::set<std::string>{}) << "limit " << limit;
    }
}

TEST_F(TempFiles, CopyWhoseDestinationCannotBeCreatedIsRemoved) {
    prepareOurFolder();
    std::string source = scratch + "/Doc.pdf";
    writeFile(source, "%PDF-1.4\n");
    std::string report = inChild([&] {
        // No descriptor left: the folder can be made, its file cannot.
        int lowestFree = open("/dev/null", O_RDONLY | O_CLOEXEC);
        // open() gives the lowest free number. If that is 5, then 0 to 4 are taken and a limit of
        // 5 allows no others, so the next open() fails, while mkdir() needs no descriptor.
        close(lowestFree);
        rlimit r{rlim_t(lowestFree), rlim_t(lowestFree)};
        // A text here makes the report differ from the empty one expected, so the test cannot pass
        // without the limit in force.
        if (setrlimit(RLIMIT_NOFILE, &r) != 0) return std::string("no limit");
        char* copy = pwUnixSaveCopyOfFileInTempSubfolder(source.c_str());
        return copy ? std::string("returned ") + copy : std::string();
    });
    EXPECT_EQ(report, "");
    EXPECT_EQ(entries(ours), std::set<std::string>{});
}

}  // namespace

namespace {

// A client that runs until its pipe is closed.
struct Client {
    pid_t pid = -1;
    int wake = -1;
    void start() {
        int p[2];
        ASSERT_EQ(pipe(p), 0);
        pid = fork();
        if (pid == 0) {
            char c;
            // The child gives up its own copy of the writing end. While it held one, its read()
            // would go on waiting after end() had closed the other.
            close(p[1]);
            ssize_t n = read(p[0], &c, 1);
            _exit(n < 0 ? 1 : 0);
        }
        close(p[0]);
        wake = p[1];
    }
    // Ended, not yet collected: as the viewer's idle moment finds it.
    void end() {
        close(wake);
        siginfo_t info{};
        // WNOWAIT leaves the ended child uncollected, so its pid still exists for the sweep to
        // find. The call is repeated until it reports this pid, as a signal may interrupt it; info
        // is cleared each time so that an old answer is not read.
        do info = {}, waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
        while (info.si_pid != pid);
    }
    void collect() { waitpid(pid, nullptr, 0); }
};

// Moves the time back from where it stands, not from now, so calls add up: the grace less 60
// seconds, then 120 more, makes a marker 60 seconds older than the grace.
void ageBy(const std::string& path, time_t seconds) {
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << path;
    timespec times[2] = {{st.st_mtime - seconds, 0}, {st.st_mtime - seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A send's copy and a body file handed to a client stay while it runs and
// for an hour after its end was seen, and go at the next sweep after that;
// a copy nobody noted as a send's (entry 7's, the caller's) stays.
TEST_F(TempFiles, WhatAClientWasHandedGoesAnHourAfterItsEnd) {
    prepareOurFolder();
    std::string send = ours + "/tmparSEND01", callers = ours + "/tmparMINE01";
    for (const std::string& f : {send, callers}) {
        ASSERT_EQ(mkdir(f.c_str(), 0700), 0);
        writeFile(f + "/Doc.pdf", "%PDF-1.4\n");
    }
    // Only this folder is noted as a send's. The other copy is handed over below in the same way,
    // yet the count of held files stays at 2 and the last sweep leaves that copy alone.
    pwNoteSendFolder(send.c_str());
    std::string body = take(pwUnixSaveTextInTempFile("Hello", 5));
    Client client;
    client.start();
    pwHoldForClient(client.pid, body.c_str(), (send + "/Doc.pdf").c_str());
    pwHoldForClient(client.pid, nullptr, (callers + "/Doc.pdf").c_str());
    EXPECT_EQ(pwHeldFileCount(), 2u);
    const std::string held[] = {send, body};
    // For an attachment the marker stands beside its folder, not beside the file:
    // tmparSEND01.running, then tmparSEND01.ended.
    auto allThere = [&](const char* marker) {
        for (const std::string& h : held) {
            EXPECT_TRUE(fs::exists(h)) << h;
            EXPECT_TRUE(fs::exists(h + marker)) << h << marker;
        }
    };
    EXPECT_EQ(contents(body + ".running"), std::to_string(client.pid) + "\n");

    pwSweepHeldFiles();  // running
    allThere(".running");
    client.end();
    // The client is not collected yet, so its pid still exists; the sweep must see all the same
    // that it ended. From here on the age of the .ended marker decides when the files go.
    pwSweepHeldFiles();  // ended just now
    allThere(".ended");
    for (const std::string& h : held) ageBy(h + ".ended", kPWHeldFileGrace - 60);
    pwSweepHeldFiles();  // ended 59 minutes ago
    allThere(".ended");
    for (const std::string& h : held) ageBy(h + ".ended", 120);
    pwSweepHeldFiles();  // 61 minutes
    EXPECT_EQ(entries(ours), (std::set<std::string>{"tmparMINE01"}));
    EXPECT_EQ(pwHeldFileCount(), 0u);
    client.collect();
}

// What an earlier run's client was handed: its marker is taken over at
// start; a client whose pid is gone has ended, one whose pid lives has not.
TEST_F(TempFiles, AStartTakesOverWhatEarlierRunsHeld) {
    prepareOurFolder();
    // Started, ended and collected, so that its pid belonged to a real process but no longer names
    // one.
    Client gone;
    gone.start();
    gone.end();
    gone.collect();
    // The test's own pid stands for a client still running. 0 names no client, and an item with
    // such a marker is kept, not taken for ended.
    struct Case {
        const char* item;
        pid_t pid;
        bool goes;  // once marked ended an hour ago
    } cases[] = {
        {"tmparGONE01", gone.pid, true},
        {"tmparLIVE01", getpid(), false},
        {"tmparNOPID1", 0, false},
    };
    for (const Case& c : cases) {
        writeFile(ours + "/" + c.item, "body");
        writeFile(ours + "/" + c.item + ".running", std::to_string(c.pid) + "\n");
    }
    std::string old = ours + "/tmparOLD001";  // marked ended by a run long ago
    ASSERT_EQ(mkdir(old.c_str(), 0700), 0);
    writeFile(old + "/Doc.pdf", "%PDF-1.4\n");
    writeFile(old + ".ended", "");
    ageBy(old + ".ended", kPWHeldFileGrace + 1);

    // Start-up removes what was marked ended longer ago than the grace. The item of the vanished
    // client is just marked now, since its end is first seen here, and so it still has the whole
    // grace before it.
    pwSweepHeldFilesAtStartUp(ours.c_str());
    EXPECT_FALSE(fs::exists(old));
    EXPECT_FALSE(fs::exists(old + ".ended"));
    for (const Case& c : cases) {
        std::string item = ours + "/" + c.item;
        EXPECT_TRUE(fs::exists(item)) << c.item;
        EXPECT_EQ(fs::exists(item + ".ended"), c.goes) << c.item;
        if (c.goes) ageBy(item + ".ended", kPWHeldFileGrace + 1);
    }
    pwSweepHeldFiles();
    for (const Case& c : cases) EXPECT_EQ(fs::exists(ours + "/" + c.item), !c.goes) << c.item;
    // The live client's item and the one without a pid are still held. What is held is remembered
    // beyond a single call, so pwHeldFilesTerm() empties it before the test ends.
    EXPECT_EQ(pwHeldFileCount(), 2u);
    pwHeldFilesTerm();
    EXPECT_EQ(pwHeldFileCount(), 0u);
}

}  // namespace
