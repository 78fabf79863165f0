// SPDX-License-Identifier: MIT
// The stand-in's file systems, paths and the private per-user folder, as
// the plug-in reaches them through its bound tables.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gmock/gmock.h>

#include "host/files/file_system.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/saved_environment.h"

namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// Gives a test a scratch folder of its own under /tmp and points FOLVHOST_TMPDIR at a folder
// "user" inside it, which SetUp names but does not make. SetUp notes how many paths are live and
// TearDown expects the same number again, so a test must release each path it was handed, also
// those it got from specialFolder.
class FileSystem : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char dir[] = "/tmp/pwfs.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        scratch = dir;
        userFolder = scratch + "/user";
        setenv("FOLVHOST_TMPDIR", userFolder.c_str(), 1);
        pathsAtStart = fh::livePaths(host);
    }
    void TearDown() override {
        // Both counts are compared while the host is still up, before the base class takes its
        // part down.
        EXPECT_EQ(fh::livePaths(host), pathsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        unsetenv("FOLVHOST_TMPDIR");
        fs::remove_all(scratch);
        BoundPlugin::TearDown();
    }

    // Starts with a code that is not 0 and with null handles, so an out parameter that the call
    // never wrote cannot pass for a success.
    struct Answer {
        int32_t code = -1;
        HSFileSys fs = nullptr;
        HSPathName path = nullptr;
    };
    // On code 0 the caller owns the path in the answer and releases it with the file system that
    // came with it.
    Answer specialFolder(bool create) {
        Answer a;
        a.code = Viewer::GetSpecialFolder(0, 11, HSBool(create), &a.fs, &a.path);
        return a;
    }

    // The string comes back in a host block. It is copied and freed here, or TearDown would find
    // one block too many.
    std::string platform(HSFileSys fsys, HSPathName path) {
        char* s = Support::PathToPlatformString(fsys, path, nullptr);
        std::string out = s;
        Support::MemFree(s);
        return out;
    }

    // The text is copied into a std::string before the local buffer goes. A null answer becomes an
    // empty string, so a HasSubstr check fails in the usual way and does not read through null.
    std::string message(HSErrorCode code) {
        char buffer[512];
        const char* m = Support::GetErrorString(code, buffer, sizeof buffer);
        return m ? m : "";
    }

    HSAtom kind(const char* name) { return Core::AtomFromString(name); }

    // With exactly that mode, whatever the umask.
    static void makeFolder(const std::string& path, mode_t mode) {
        // A failing ASSERT here leaves only this helper; the calling test goes on and meets the
        // missing folder itself.
        ASSERT_EQ(mkdir(path.c_str(), mode), 0) << path;
        ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
    }

    std::string scratch, userFolder;
    size_t pathsAtStart = 0;
};

TEST_F(FileSystem, SpecialFolderIsMadePrivateAndFoundAgain) {
    // Without create, a missing folder is an error, and asking for it must not bring it into
    // being.
    Answer none = specialFolder(false);
    EXPECT_NE(none.code, 0);
    EXPECT_EQ(none.path, nullptr);
    EXPECT_FALSE(fs::exists(userFolder));

    // Under this mask a plain mkdir with 0700 gives 0700 & ~0277 = 0500, a folder its owner cannot
    // write to. The check for 0700 below therefore fails unless the mode is set apart from the
    // umask.
    mode_t oldMask = umask(0277);  // must not leave the folder unusable
    Answer first = specialFolder(true);
    // The mask belongs to the whole process, so it is put back before the ASSERT that could leave
    // the test.
    umask(oldMask);
    ASSERT_EQ(first.code, 0) << message(first.code);
    EXPECT_EQ(first.fs, Support::GetDefaultFileSys());
    EXPECT_EQ(first.fs, fh::defaultFileSys(host));
    EXPECT_EQ(platform(first.fs, first.path), userFolder);
    struct stat st;
    // lstat does not follow links, so a link to a proper folder would fail the S_ISDIR check.
    ASSERT_EQ(lstat(userFolder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask 07777 takes in the setuid, setgid and sticky bits as well, so a stray one of those
    // would show too.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, geteuid());

    Answer again = specialFolder(false);
    ASSERT_EQ(again.code, 0) << message(again.code);
    EXPECT_NE(again.path, first.path);  // each answer is a path of its own
    // Two answers for one folder count as two live paths, and both need a release.
    EXPECT_EQ(fh::livePaths(host), pathsAtStart + 2);
    Support::ReleasePath(first.fs, first.path);
    Support::ReleasePath(again.fs, again.path);
}

TEST_F(FileSystem, SpecialFolderThatIsNotPrivateIsRefusedAndLeftAsItIs) {
    enum class Make { Folder, File, LinkToPrivateFolder };
    struct Case {
        const char* label;
        Make make;
        // For the link this is the mode of the folder it leads to, not of the link.
        mode_t mode;
        const char* reason;  // in the message
    };
    // The file and the link's target have the mode 0700 that a proper folder has, so nothing but
    // their type can be the reason for the refusal. 0701 shows that a single bit for others is
    // enough.
    const Case cases[] = {
        {"open to others", Make::Folder, 0755, "mode 0755"},
        {"searchable by others", Make::Folder, 0701, "mode 0701"},
        {"a file", Make::File, 0700, "not a folder"},
        {"a link to a private folder", Make::LinkToPrivateFolder, 0700, "not a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string real = scratch + "/real";
        // remove_all on a link removes the link and not what it leads to, so the real folder is
        // cleared separately. Without both, the mkdir of a later row would find something in its
        // way.
        fs::remove_all(userFolder);
        fs::remove_all(real);
        switch (c.make) {
        case Make::Folder: makeFolder(userFolder, c.mode); break;
        case Make::File: close(open(userFolder.c_str(), O_CREAT | O_WRONLY, c.mode)); break;
        case Make::LinkToPrivateFolder:
            makeFolder(real, c.mode);
            ASSERT_EQ(symlink(real.c_str(), userFolder.c_str()), 0);
            break;
        }
        struct stat before;
        ASSERT_EQ(lstat(userFolder.c_str(), &before), 0);
        Answer a = specialFolder(true);
        EXPECT_EQ(a.code, fh::kFHErrNotPrivate);
        EXPECT_EQ(a.path, nullptr);
        EXPECT_EQ(a.fs, nullptr);
        EXPECT_THAT(message(a.code), HasSubstr(c.reason));
        struct stat after;
        ASSERT_EQ(lstat(userFolder.c_str(), &after), 0);
        // Compares type and permission bits at once: a refused folder must be neither tightened to
        // 0700 nor replaced by a new one.
        EXPECT_EQ(after.st_mode, before.st_mode);
        // Reached with a path only when an expectation above has failed; releasing it keeps the
        // count in TearDown from failing as well.
        if (a.path) Support::ReleasePath(a.fs, a.path);
    }
}

TEST_F(FileSystem, SpecialFolderOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    // Type and mode are right here, which leaves the owner as the one thing to refuse.
    ASSERT_EQ(mkdir(userFolder.c_str(), 0700), 0);
    ASSERT_EQ(chown(userFolder.c_str(), 65534, 65534), 0);
    Answer a = specialFolder(true);
    EXPECT_EQ(a.code, fh::kFHErrNotPrivate);
    EXPECT_EQ(a.path, nullptr);
    EXPECT_THAT(message(a.code), HasSubstr("belongs to user 65534"));
    if (a.path) Support::ReleasePath(a.fs, a.path);
}

// The folder is named by an absolute path on which no one but root and the
// user can redirect a link; anything else is refused before anything is
// made, wherever the process runs.
TEST_F(FileSystem, SpecialFolderOnAWayOthersCanChangeIsRefused) {
    std::string real = scratch + "/real";
    // This folder only lies on the way to the chosen one, so it may be open to others: the row
    // through the user's own link is accepted although it passes through a folder of mode 0755.
    makeFolder(real, 0755);
    ASSERT_EQ(symlink(real.c_str(), (scratch + "/mine").c_str()), 0);
    ASSERT_EQ(symlink(real.c_str(), (scratch + "/theirs").c_str()), 0);
    bool root = geteuid() == 0;
    if (root) {
        // lchown changes the owner of the link itself; chown would follow it and give away the
        // real folder. The two links then differ in nothing but name and owner.
        ASSERT_EQ(lchown((scratch + "/theirs").c_str(), 65534, 65534), 0);
    }
    SavedEnvironment env;
    std::string work = scratch + "/work";
    makeFolder(work, 0700);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(work.c_str()), 0);  // where a relative folder would be made

    struct Case {
        const char* label;
        const char* chosen;  // FOLVHOST_TMPDIR; null: unset, TMPDIR decides
        std::string tmpdir;
        std::string reason;  // in the message; empty: accepted
        bool needsRoot;
    };
    const Case cases[] = {
        {"relative", "folvhost", "/tmp", "folvhost is not an absolute path; set FOLVHOST_TMPDIR",
         false},
        {"relative with dots", "./a/../b", "/tmp", "is not an absolute path", false},
        {"relative TMPDIR", nullptr, "tmp", "is not an absolute path; set TMPDIR", false},
        {"through the user's own link", "", "", "", false},
        {"through another user's link", "", "",
         scratch + "/theirs, on the way to the temporary folder " + scratch +
             "/theirs/user, is a symbolic link of user 65534",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.needsRoot && !root) continue;  // giving a link to another user needs root
        // Both links lead to the same folder, and needsRoot picks the one that was given to the
        // other user.
        std::string through = c.needsRoot ? scratch + "/theirs/user" : scratch + "/mine/user";
        // An empty chosen marks the rows that go through a link, and the path built above takes
        // its place. Null is passed on as null, so that TMPDIR decides.
        env.set("FOLVHOST_TMPDIR", c.chosen && !*c.chosen ? through.c_str() : c.chosen);
        env.set("TMPDIR", c.tmpdir);
        Answer a = specialFolder(true);
        if (c.reason.empty()) {
            ASSERT_EQ(a.code, 0) << message(a.code);
            // The answer keeps the path as it was chosen: .../mine/user, not .../real/user where
            // the link leads.
            EXPECT_EQ(platform(a.fs, a.path), through);
            Support::ReleasePath(a.fs, a.path);
        } else {
            EXPECT_EQ(a.code, fh::kFHErrNotPrivate);
            EXPECT_EQ(a.path, nullptr);
            EXPECT_THAT(message(a.code), HasSubstr(c.reason));
        }
        // Whichever link was used, the folder was made below real, so this one removal gives the
        // next row a clean start.
        fs::remove_all(real + "/user");
    }
    EXPECT_TRUE(fs::is_empty(work));  // nothing made where the process runs
    ASSERT_EQ(chdir(cwd), 0);
}

TEST(PrivateFolderLocation, FollowsTheEnvironment) {
    struct Case {
        const char* chosen;  // FOLVHOST_TMPDIR, null for unset
        const char* tmpdir;  // TMPDIR, null for unset
        std::string expected;
    };
    const std::string uid = std::to_string(geteuid());
    // A chosen folder is taken as it stands, while one derived from TMPDIR or /tmp gets the user
    // id added: with id 1000, TMPDIR=/y gives /y/folvhost-1000. An empty variable counts as unset,
    // for both of them.
    const Case cases[] = {
        {"/x/mine", "/y", "/x/mine"},
        {"", "/y", "/y/folvhost-" + uid},
        {nullptr, "/y", "/y/folvhost-" + uid},
        {nullptr, "", "/tmp/folvhost-" + uid},
        {nullptr, nullptr, "/tmp/folvhost-" + uid},
    };
    SavedEnvironment env;
    for (const Case& c : cases) {
        env.set("FOLVHOST_TMPDIR", c.chosen);
        env.set("TMPDIR", c.tmpdir);
        EXPECT_EQ(fh::privateFolderLocation(), c.expected)
            << (c.chosen ? c.chosen : "(unset)") << " / " << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST_F(FileSystem, PathsAreCountedNamedAndCopied) {
    Answer folder = specialFolder(true);
    ASSERT_EQ(folder.code, 0);
    HSFileSys posix = folder.fs;
    HSPathName entry =
        Support::CreatePathName(posix, kind("FolderPathName"), "Postwick", folder.path);
    // With a null folder the path must be absolute. The doubled and the trailing slash are
    // dropped, so /a//b/ reads back as /a/b.
    HSPathName absolute = Support::CreatePathName(posix, kind("POSIXPath"), "/a//b/", nullptr);
    HSPathName relative = Support::CreatePathName(posix, kind("POSIXPath"), "c/d", folder.path);
    HSPathName copy = Support::CopyPath(posix, entry);
    // The five are the folder, entry, absolute, relative and copy.
    EXPECT_EQ(fh::livePaths(host), pathsAtStart + 5);
    EXPECT_EQ(platform(posix, entry), userFolder + "/Postwick");
    EXPECT_EQ(platform(posix, absolute), "/a/b");
    EXPECT_EQ(platform(posix, relative), userFolder + "/c/d");
    EXPECT_NE(copy, entry);
    EXPECT_EQ(platform(posix, copy), userFolder + "/Postwick");
    Support::ReleasePath(posix, entry);
    EXPECT_EQ(platform(posix, copy), userFolder + "/Postwick");  // outlives its original
    for (HSPathName p : {absolute, relative, copy, folder.path}) Support::ReleasePath(posix, p);
    Support::ReleasePath(posix, nullptr);  // nothing to release
}

TEST_F(FileSystem, BadPathRequestsRaise) {
    Answer folder = specialFolder(true);
    ASSERT_EQ(folder.code, 0);
    HSFileSys posix = folder.fs;
    struct Case {
        const char* label;
        const char* kind;
        const char* pathSpec;
        bool inFolder;
    };
    // An entry has to be one plain name inside a given folder: a slash, "." or ".." would name
    // some other place. The name "a" is a good one, so in its row the missing folder is what
    // raises.
    const Case cases[] = {
        {"empty entry", "FolderPathName", "", true},
        {"entry with a slash", "FolderPathName", "a/b", true},
        {"dot entry", "FolderPathName", ".", true},
        {"dot-dot entry", "FolderPathName", "..", true},
        {"entry without its folder", "FolderPathName", "a", false},
        {"relative path without a folder", "POSIXPath", "a/b", false},
        {"no path", "POSIXPath", nullptr, false},
        {"unknown kind", "DOSPathName", "C:\\x", false},
    };
    for (const Case& c : cases) {
        // The atom is made outside HSTry, so a raise caught below can only come from
        // CreatePathName.
        HSAtom k = kind(c.kind);
        HSPathName base = c.inFolder ? folder.path : nullptr;
        HSPathName volatile made = nullptr;
        HSFrameResult r =
            HSTry([&] { made = Support::CreatePathName(posix, k, c.pathSpec, base); });
        EXPECT_EQ(r.code, kHSErrBadParameter) << c.label;
        EXPECT_EQ(made, nullptr) << c.label;
    }
    // The one path left is the folder's: a request that raised leaves no live path behind.
    EXPECT_EQ(fh::livePaths(host), pathsAtStart + 1);
    Support::ReleasePath(posix, folder.path);
}

TEST_F(FileSystem, UsingAReleasedPathAbortsLoudly) {
    HSFileSys posix = Support::GetDefaultFileSys();
    HSPathName p = Support::CreatePathName(posix, kind("POSIXPath"), "/x", nullptr);
    Support::ReleasePath(posix, p);
    // EXPECT_DEATH runs its statement in a child process. The abort ends the child, and the host
    // in this process stays as it was, which is why q below is still live and has to be released.
    EXPECT_DEATH(Support::ReleasePath(posix, p), "ReleasePath of .* not a live path");
    EXPECT_DEATH(Support::PathToPlatformString(posix, p, nullptr), "not a live path");
    HSPathName q = Support::CreatePathName(posix, kind("POSIXPath"), "/x", nullptr);
    // q is live, so it is the file system that is wrong here, and the message differs from that
    // for a released path.
    EXPECT_DEATH(Support::ReleasePath(fh::webCacheFileSys(host), q), "on another file system");
    Support::ReleasePath(posix, q);
}

TEST_F(FileSystem, WebCacheIsAFileSystemOfItsOwnInsideTheUserFolder) {
    HSFileSys cache = fh::webCacheFileSys(host);
    HSFileSys posix = Support::GetDefaultFileSys();
    ASSERT_NE(cache, posix);
    EXPECT_EQ(fh::webCacheRoot(), userFolder + "/webcache");

    // Paths of the cache start at its own root: "/docs" is the folder webcache/docs below the user
    // folder, not /docs on the disk.
    HSPathName docs = Support::CreatePathName(cache, kind("POSIXPath"), "/docs", nullptr);
    HSPathName doc = Support::CreatePathName(cache, kind("FolderPathName"), "a.pdf", docs);
    EXPECT_EQ(platform(cache, doc), userFolder + "/webcache/docs/a.pdf");
    // Recursive, since this test has made neither the user folder nor webcache by itself.
    EXPECT_EQ(Support::CreateFolder(cache, docs, HSBool{1}), 0) << message(fh::kFHErrFileSystem);
    struct stat st;
    ASSERT_EQ(lstat((userFolder + "/webcache").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_TRUE(fs::is_directory(userFolder + "/webcache/docs"));

    // A cache path is no path of the default file system, and a default
    // folder cannot hold a cache entry.
    HSPathName posixFolder = Support::CreatePathName(posix, kind("POSIXPath"), "/tmp", nullptr);
    HSFrameResult wrongFs = HSTry([&] { Support::PathToPlatformString(posix, doc, nullptr); });
    HSFrameResult mixed =
        HSTry([&] { Support::CreatePathName(cache, kind("FolderPathName"), "a", posixFolder); });
    // From /docs the first ".." leads to the cache's root and the second one above it, so the path
    // would leave the cache.
    HSFrameResult escape =
        HSTry([&] { Support::CreatePathName(cache, kind("POSIXPath"), "/docs/../../x", nullptr); });
    EXPECT_EQ(wrongFs.code, kHSErrBadParameter);
    EXPECT_EQ(mixed.code, kHSErrBadParameter);
    EXPECT_EQ(escape.code, kHSErrBadParameter);
    // CreateFolder answers a path of the wrong file system with a code and does not raise, so it
    // needs no HSTry.
    EXPECT_NE(Support::CreateFolder(posix, doc, HSBool{0}), 0);
    for (HSPathName p : {doc, docs}) Support::ReleasePath(cache, p);
    Support::ReleasePath(posix, posixFolder);
}

TEST_F(FileSystem, CreateFolderAnswersWithACode) {
    HSFileSys posix = Support::GetDefaultFileSys();
    auto path = [&](const std::string& p) {
        return Support::CreatePathName(posix, kind("POSIXPath"), p.c_str(), nullptr);
    };
    close(open((scratch + "/file").c_str(), O_CREAT | O_WRONLY, 0600));
    struct Case {
        const char* label;
        const char* below;  // below the scratch folder
        bool recursive;
        int32_t code;
    };
    // In order: each row sees what the rows before it made.
    const Case cases[] = {
        {"new folder", "/one", false, 0},
        {"existing folder", "/one", false, fh::kFHErrExists},
        {"missing parent", "/two/three", false, fh::kFHErrFileSystem},
        {"missing parents, recursive", "/two/three/four", true, 0},
        {"existing, recursive", "/two/three", true, 0},
        {"file in the way, recursive", "/file/five", true, fh::kFHErrExists},
    };
    for (const Case& c : cases) {
        HSPathName p = path(scratch + c.below);
        EXPECT_EQ(Support::CreateFolder(posix, p, HSBool(c.recursive)), c.code) << c.label;
        Support::ReleasePath(posix, p);
    }
    EXPECT_TRUE(fs::is_directory(scratch + "/two/three/four"));
}

TEST_F(FileSystem, InjectedFailuresHitTheNthCall) {
    HSFileSys posix = Support::GetDefaultFileSys();
    HSAtom k = kind("POSIXPath");
    // Counts from here and hits one call: the second raises and the third works again.
    fh::failFileOperation(host, "CreatePathName", 2);
    HSPathName volatile made[3] = {};
    HSErrorCode codes[3];
    for (int i = 0; i < 3; ++i)
        codes[i] = HSTry([&] { made[i] = Support::CreatePathName(posix, k, "/x", nullptr); }).code;
    EXPECT_EQ(codes[0], 0);
    EXPECT_EQ(codes[1], kHSErrInjected);
    EXPECT_EQ(codes[2], 0);
    EXPECT_EQ(made[1], nullptr);
    // The middle one is still null, which ReleasePath accepts.
    for (HSPathName p : made) Support::ReleasePath(posix, p);

    // Without a number the next call is hit. The failure comes back as a code here, where
    // CreatePathName raised it.
    fh::failFileOperation(host, "GetSpecialFolder");
    Answer a = specialFolder(true);
    EXPECT_EQ(a.code, kHSErrInjected);
    EXPECT_EQ(a.path, nullptr);
}

}  // namespace
