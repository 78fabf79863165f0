// SPDX-License-Identifier: MIT
// File systems, paths and special folders.
#include "host/files/file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "host/state.h"

namespace fh {
namespace {

// Turns opaque file system and path handles into POSIX paths and makes or removes what they name.
// A path is a file system plus a place inside it, and becomes a real path only when an operation
// needs one; both file systems, the live paths and the pending injected failures sit in one
// per-host record. Operations look their handles up there before acting: a bad argument or failed
// system call becomes a recorded error code, while a path that is not live ends in a broken
// contract. Creation in the web cache first goes through the checks on the per-user folder.
struct FileSys {
    const char* name;
    bool cache;  // rooted inside the per-user folder
};

// A location on one file system, written as an absolute POSIX path inside
// that file system ("/" is its root).
struct Path {
    // Points at one of the two members of Files, so comparing these pointers is enough to tell
    // whether two paths share a file system.
    const FileSys* fs;
    // Kept with no doubled or trailing slash: makers normalize it, or add one slash-free entry to
    // a place that already is. join and pathDisplayName count on this.
    std::string where;
};

// The addresses of posix and webCache are the handles given out, so this record must not move
// while a plug-in holds one.
struct Files {
    FileSys posix{"POSIX", false};
    FileSys webCache{"web cache", true};
    // Owns the live paths. The key is the object's own address, so a handle can be looked up
    // without being dereferenced, even after its release.
    std::unordered_map<const Path*, std::unique_ptr<Path>> paths;
    std::map<std::string, uint64_t> faults;  // operation -> calls up to the failing one
};

Files& F(Host::State& s) { return s.part<Files>(); }
Files& F() { return F(S()); }

HSFileSys handle(const FileSys& fs) {
    return reinterpret_cast<HSFileSys>(const_cast<FileSys*>(&fs));
}
HSPathName handle(const Path* p) { return reinterpret_cast<HSPathName>(const_cast<Path*>(p)); }

// Compares the handle with the two known addresses and never reads through it, so a foreign or
// null value just gives null, which callers turn into an error.
const FileSys* fileSys(HSFileSys fs) {
    Files& f = F();
    if (fs == handle(f.posix)) return &f.posix;
    if (fs == handle(f.webCache)) return &f.webCache;
    return nullptr;
}

// Using a path after its release is a plug-in fault that must not pass
// quietly, as with a block given twice to MemFree.
[[noreturn]] void misuse(const char* op, const void* path, const char* what) {
    contractBroken("%s of %p, %s", op, path, what);
}

// The default operation name is evaluated at the call, so messages name the operation then
// running. The pointer returned holds until the path is released; other paths coming and going do
// not move it.
Path* livePath(HSPathName path, const char* op = runningOperation()) {
    Files& f = F();
    auto it = f.paths.find(reinterpret_cast<const Path*>(path));
    if (it == f.paths.end()) misuse(op, path, "which is not a live path");
    return it->second.get();
}

// Counts a call against a pending failure. With a count of 3, two calls lower it to 2 and 1 and go
// on; the third reaches 0, fails and removes the entry, so later calls succeed again. Calling this
// twice in one operation would use up two counts.
bool injected(const char* op = runningOperation()) {
    Files& f = F();
    auto it = f.faults.find(op);
    if (it == f.faults.end() || --it->second != 0) return false;
    f.faults.erase(it);
    failWith(kHSErrInjected, std::string("injected failure of ") + op);
    return true;
}

// Collapses repeated slashes and drops a trailing one.
std::string normalize(const std::string& path) {
    std::string out;
    // A slash is dropped only after another slash: "//a///b/" becomes "/a/b/" here and "/a/b"
    // below. "." and ".." entries stay as they are.
    for (char c : path)
        if (c != '/' || out.empty() || out.back() != '/') out += c;
    // The size test keeps the root, "/", from becoming an empty string.
    if (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Looks for an entry that is exactly "..", without resolving it: "/a/../b" counts as leaving
// although it would end inside, while "/..a" does not.
bool leavesRoot(const std::string& where) {
    size_t start = 0;
    while (start < where.size()) {
        size_t end = where.find('/', start);
        if (end == std::string::npos) end = where.size();
        if (where.compare(start, end - start, "..") == 0) return true;
        start = end + 1;
    }
    return false;
}

// The root already ends in its slash, so "/" and "a" give "/a" and not "//a".
std::string join(const std::string& folder, const std::string& entry) {
    return folder == "/" ? "/" + entry : folder + "/" + entry;
}

std::string platform(const Path& p) {
    if (!p.fs->cache) return p.where;
    // The place starts with its own slash, so "/a.pdf" is simply appended to the cache root. The
    // root itself is answered without a trailing slash, which the others lack too.
    return p.where == "/" ? webCacheRoot() : webCacheRoot() + p.where;
}

// The per-user folder must be ours alone: a folder, not a link to one,
// owned by this user and closed to everyone else.
HSErrorCode checkPrivate(const std::string& dir, const struct stat& st) {
    // The callers fill st with lstat, so a symbolic link shows up as a link and fails this test
    // even when it leads to a folder.
    if (!S_ISDIR(st.st_mode)) return failWith(kFHErrNotPrivate, dir + " is not a folder");
    if (st.st_uid != geteuid())
        return failWith(kFHErrNotPrivate, dir + " belongs to user " + std::to_string(st.st_uid) +
                                              ", not to user " + std::to_string(geteuid()));
    // The mask takes in the set-id and sticky bits as well as the permissions, so 01700 is refused
    // just as 0755 is.
    if ((st.st_mode & 07777) != 0700) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "0%o", static_cast<unsigned>(st.st_mode & 07777));
        return failWith(kFHErrNotPrivate, dir + " has mode " + mode + ", not 0700");
    }
    return 0;
}

// The folder must be named by an absolute path, and every folder on the
// way to it must stay where it is: a symbolic link on the way is trusted
// only when root or the user own it, since its owner can point it
// elsewhere at any time. The last component is checkPrivate's.
HSErrorCode checkWayTo(const std::string& dir) {
    if (dir.empty() || dir[0] != '/') {
        // Finds the variable that privateFolderLocation took the path from, so that the message
        // names the one to change.
        const char* chosen = std::getenv("FOLVHOST_TMPDIR");
        std::string variable = chosen && *chosen ? "FOLVHOST_TMPDIR" : "TMPDIR";
        return failWith(kFHErrNotPrivate, "the temporary folder " + dir +
                                              " is not an absolute path; set " + variable +
                                              " to one");
    }
    // Starts past the leading slash and stops before the last component: for "/tmp/x/y" it looks
    // at "/tmp" and "/tmp/x". The path must be normalized, as privateFolder does, or steps would
    // end in stray slashes.
    for (size_t end = dir.find('/', 1); end != std::string::npos; end = dir.find('/', end + 1)) {
        std::string step = dir.substr(0, end);
        struct stat st;
        // A folder that is not there is reported when the folder is made.
        if (lstat(step.c_str(), &st) != 0) return 0;
        if (S_ISLNK(st.st_mode) && st.st_uid != 0 && st.st_uid != geteuid())
            return failWith(kFHErrNotPrivate, step + ", on the way to the temporary folder " + dir +
                                                  ", is a symbolic link of user " +
                                                  std::to_string(st.st_uid) +
                                                  ", who can point it elsewhere");
    }
    return 0;
}

// Finds the per-user folder, makes it if create is set, and checks it in either case. Without
// create, a missing folder is a file system error. out is written only on success.
HSErrorCode privateFolder(bool create, std::string* out) {
    std::string dir = normalize(privateFolderLocation());
    if (HSErrorCode c = checkWayTo(dir)) return c;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno != ENOENT || !create) return failWith(kFHErrFileSystem, systemError(dir, errno));
        // Only a folder made by this call gets its mode set; one that was already there must pass
        // the check as it stands.
        if (mkdir(dir.c_str(), 0700) == 0) {
            // The umask may have taken bits that the check below expects.
            if (chmod(dir.c_str(), 0700) != 0)
                return failWith(kFHErrFileSystem, systemError(dir, errno));
        } else if (errno != EEXIST) {
            return failWith(kFHErrFileSystem, systemError(dir, errno));
        }
        // EEXIST means that something appeared after the first lstat. It is read afresh and
        // checked like any existing folder, not assumed to be ours.
        if (lstat(dir.c_str(), &st) != 0)
            return failWith(kFHErrFileSystem, systemError(dir, errno));
    }
    if (HSErrorCode c = checkPrivate(dir, st)) return c;
    *out = dir;
    return 0;
}

// Makes both levels, since the cache root lies inside the per-user folder and mkdir makes one
// level only. An existing root is accepted but goes through the same owner and mode check.
HSErrorCode prepareWebCache() {
    std::string dir;
    if (HSErrorCode c = privateFolder(true, &dir)) return c;
    std::string root = webCacheRoot();
    if (mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        return failWith(kFHErrFileSystem, systemError(root, errno));
    struct stat st;
    if (lstat(root.c_str(), &st) != 0) return failWith(kFHErrFileSystem, systemError(root, errno));
    return checkPrivate(root, st);
}

// Does not ask allocationRefused itself: callers do so first, so that a refused allocation leaves
// no path registered.
HSPathName newPath(const FileSys* fs, std::string where) {
    auto p = std::make_unique<Path>(Path{fs, std::move(where)});
    HSPathName h = handle(p.get());
    // std::move is only a cast here, so p.get() still yields the address for the key whichever
    // argument is evaluated first.
    F().paths.emplace(p.get(), std::move(p));
    return h;
}

// The operations that raise do their work in a function that answers with a
// code, so that every object with a destructor is gone before the raise.

HSErrorCode createPathName(HSFileSys fsHandle, HSAtom kind, const void* pathSpec,
                           HSPathName relativeTo, HSPathName* out) {
    // Comes before the arguments are looked at, so a call with bad arguments also counts towards
    // an injected failure.
    if (injected()) return kHSErrInjected;
    const FileSys* fs = fileSys(fsHandle);
    if (!fs) return failWithReason(kHSErrBadParameter, "not a file system of this viewer");
    // A null relativeTo means no folder and is allowed; a non-null one that is not live does not
    // come back from livePath.
    const Path* base = relativeTo ? livePath(relativeTo) : nullptr;
    if (base && base->fs != fs)
        return failWithReason(kHSErrBadParameter, "the folder is on another file system");
    if (!pathSpec) return failWithReason(kHSErrBadParameter, "no path given");
    const char* text = static_cast<const char*>(pathSpec);
    const char* kindText = atomText(kind);
    std::string kindName = kindText ? kindText : "";
    std::string where;
    if (kindName == kFolderPathKind) {
        if (!base) return failWithReason(kHSErrBadParameter, "a folder entry needs its folder");
        // The entry must be a single name, so the result lies directly in the folder and needs no
        // normalizing.
        if (!*text || std::strchr(text, '/') || !std::strcmp(text, ".") || !std::strcmp(text, ".."))
            return failWithReason(kHSErrBadParameter,
                                  std::string("\"") + text + "\" is not an entry name");
        where = join(base->where, text);
    } else if (kindName == kPosixPathKind) {
        // An empty text is relative too. With the folder "/a" it joins to "/a/", which normalizes
        // to "/a", the folder itself.
        if (text[0] != '/' && !base)
            return failWithReason(kHSErrBadParameter, "a relative POSIX path needs a folder");
        where = normalize(text[0] == '/' ? std::string(text) : join(base->where, text));
        // Only the cache needs this, because its places are appended to a root: "/../x" would name
        // something beside the cache. On the POSIX file system ".." is left for the system to
        // resolve.
        if (fs->cache && leavesRoot(where))
            return failWithReason(kHSErrBadParameter, std::string(text) + " leaves the web cache");
    } else {
        return failWithReason(kHSErrBadParameter, "unknown path kind \"" + kindName + "\"");
    }
    if (allocationRefused("a path")) return kHSErrNoMemory;
    *out = newPath(fs, std::move(where));
    return 0;
}

HSErrorCode platformString(HSFileSys fsHandle, HSPathName path, char** out) {
    if (injected()) return kHSErrInjected;
    const FileSys* fs = fileSys(fsHandle);
    if (!fs || !path) return failWithReason(kHSErrBadParameter, "no file system or path");
    const Path* p = livePath(path);
    if (p->fs != fs)
        return failWithReason(kHSErrBadParameter, "the path is on another file system");
    std::string full = platform(*p);
    // The extra byte holds the terminating zero, which the copy below includes. The plug-in gets
    // its own block, independent of the path's lifetime.
    auto* copy = static_cast<char*>(hostAlloc(static_cast<uint32_t>(full.size() + 1)));
    if (!copy) return failWithReason(kHSErrNoMemory, "out of memory");
    std::memcpy(copy, full.c_str(), full.size() + 1);
    *out = copy;
    return 0;
}

// Named CopyPath whatever operation copies: a cabinet copies its paths
// through it, and a failure made for CopyPath fails those copies too.
HSErrorCode copyPath(HSFileSys fsHandle, HSPathName path, HSPathName* out) {
    // The name is given outright because duplicatePath also comes here while another operation is
    // running.
    if (injected("CopyPath")) return kHSErrInjected;
    const FileSys* fs = fileSys(fsHandle);
    if (!fs || !path) return failWith(kHSErrBadParameter, "CopyPath: no file system or path");
    const Path* p = livePath(path, "CopyPath");
    if (p->fs != fs)
        return failWith(kHSErrBadParameter, "CopyPath: the path is on another file system");
    if (allocationRefused("a path")) return kHSErrNoMemory;
    *out = newPath(fs, p->where);
    return 0;
}

HSFileSys GetDefaultFileSys() { return handle(F().posix); }

int32_t FileSysRemove(HSFileSys fsHandle, HSPathName path) {
    if (injected()) return kHSErrInjected;
    const FileSys* fs = fileSys(fsHandle);
    if (!fs || !path) return failWithReason(kHSErrBadParameter, "no file system or path");
    const Path* p = livePath(path);
    if (p->fs != fs)
        return failWithReason(kHSErrBadParameter, "the path is on another file system");
    std::string where = platform(*p);
    // unlink removes a file or a link itself, not what the link leads to, and fails on a folder.
    if (unlink(where.c_str()) != 0) return failWith(kFHErrFileSystem, systemError(where, errno));
    return 0;
}

char* PathToPlatformString(HSFileSys fs, HSPathName path, void*) {
    char* out = nullptr;
    if (HSErrorCode code = platformString(fs, path, &out)) fh::raise(code);
    return out;
}

void ReleasePath(HSFileSys fs, HSPathName path) {
    // Releasing null does nothing, but a second release of the same path finds no entry and breaks
    // the contract.
    if (!path) return;
    Files& f = F();
    auto it = f.paths.find(reinterpret_cast<const Path*>(path));
    if (it == f.paths.end()) misuse("ReleasePath", path, "which is not a live path");
    // An unknown file system handle gives null, which matches no path, so it ends here as well.
    if (it->second->fs != fileSys(fs))
        misuse("ReleasePath", path, "which is on another file system");
    f.paths.erase(it);
}

HSPathName CreatePathName(HSFileSys fs, HSAtom kind, const void* pathSpec, HSPathName relativeTo) {
    HSPathName out = nullptr;
    if (HSErrorCode code = createPathName(fs, kind, pathSpec, relativeTo, &out)) fh::raise(code);
    return out;
}

HSPathName CopyPath(HSFileSys fs, HSPathName path) {
    HSPathName out = nullptr;
    if (HSErrorCode code = copyPath(fs, path, &out)) fh::raise(code);
    return out;
}

// Answers with a code and does not raise. Without recursive an existing folder is an error; with
// it, existing folders are passed over and a path that is wholly there succeeds.
int32_t CreateFolder(HSFileSys fsHandle, HSPathName path, HSBool recursive) {
    if (injected()) return kHSErrInjected;
    const FileSys* fs = fileSys(fsHandle);
    if (!fs || !path) return failWithReason(kHSErrBadParameter, "no file system or path");
    const Path* p = livePath(path);
    if (p->fs != fs)
        return failWithReason(kHSErrBadParameter, "the path is on another file system");
    // The cache root has to exist before anything can be made below it, even for a single folder.
    if (fs->cache)
        if (HSErrorCode c = prepareWebCache()) return c;
    std::string full = platform(*p);
    if (!HSBoolTrue(recursive)) {
        if (mkdir(full.c_str(), 0777) == 0) return 0;
        if (errno == EEXIST) return failWith(kFHErrExists, full + " already exists");
        return failWith(kFHErrFileSystem, systemError(full, errno));
    }
    // Every missing folder on the way, below the file system's root.
    std::string prefix = fs->cache ? webCacheRoot() : "";
    // Skips the leading slash. For "/a/b" on the cache the passes make root/a and then root/a/b;
    // start then lies past the end and the loop stops.
    size_t start = 1;
    while (start <= p->where.size()) {
        size_t end = p->where.find('/', start);
        if (end == std::string::npos) end = p->where.size();
        prefix += "/" + p->where.substr(start, end - start);
        start = end + 1;
        if (mkdir(prefix.c_str(), 0777) == 0) continue;
        struct stat st;
        // errno is tested before stat below can overwrite it.
        if (errno != EEXIST) return failWith(kFHErrFileSystem, systemError(prefix, errno));
        // stat follows links, so a link to a folder counts as a folder here.
        if (stat(prefix.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return failWith(kFHErrExists, prefix + " exists and is not a folder");
    }
    return 0;
}

// Category 0 holds the per-user folders; kind 11 is the temporary folder.
constexpr int32_t kUserFolders = 0;
constexpr int32_t kTemporaryFolder = 11;

int32_t GetSpecialFolder(int32_t category, int32_t kind, HSBool create, HSFileSys* fs,
                         HSPathName* path) {
    // Both answers are cleared before any check, so a failed call leaves null in them, not old
    // values.
    if (fs) *fs = nullptr;
    if (path) *path = nullptr;
    if (!fs || !path) return failWithReason(kHSErrBadParameter, "no place for the answer");
    if (category != kUserFolders || kind != kTemporaryFolder)
        return failWithReason(kHSErrBadParameter, "category " + std::to_string(category) +
                                                      " kind " + std::to_string(kind) +
                                                      " is not served");
    // Comes after the argument checks, unlike in the other operations, so a call for a folder that
    // is not served does not use up a count.
    if (injected()) return kHSErrInjected;
    std::string dir;
    if (HSErrorCode c = privateFolder(HSBoolTrue(create), &dir)) return c;
    if (allocationRefused("a path")) return kHSErrNoMemory;
    *fs = GetDefaultFileSys();
    *path = newPath(&F().posix, dir);
    return 0;
}

}  // namespace

// The value is returned as the environment gives it, so callers normalize it. With neither
// variable set, user 1000 gets "/tmp/folvhost-1000".
std::string privateFolderLocation() {
    const char* chosen = std::getenv("FOLVHOST_TMPDIR");
    if (chosen && *chosen) return chosen;
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/folvhost-" + std::to_string(geteuid());
}

// Worked out at each call, so a live cache path follows a change of the environment: it stores
// only its place below this root.
std::string webCacheRoot() { return normalize(privateFolderLocation()) + "/webcache"; }

HSFileSys defaultFileSys(Host& host) { return handle(F(host.state()).posix); }
HSFileSys webCacheFileSys(Host& host) { return handle(F(host.state()).webCache); }
size_t livePaths(Host& host) { return F(host.state()).paths.size(); }

// Answers with a code where CopyPath raises, so a caller can tidy up its own objects first.
HSErrorCode duplicatePath(HSFileSys fs, HSPathName path, HSPathName* out) {
    return copyPath(fs, path, out);
}

void checkLivePath(HSFileSys fs, HSPathName path, const char* op) {
    const Path* p = livePath(path, op);
    if (p->fs != fileSys(fs)) misuse(op, path, "which is on another file system");
}

void releaseLivePath(HSFileSys fs, HSPathName path) { ReleasePath(fs, path); }

std::string pathDisplayName(HSFileSys fs, HSPathName path) {
    checkLivePath(fs, path, runningOperation());
    const std::string& where = livePath(path)->where;
    // For "/a/b.pdf" this gives "b.pdf"; for the root it gives an empty name.
    size_t slash = where.rfind('/');
    return slash == std::string::npos ? where : where.substr(slash + 1);
}

// Raises nothing and leaves out untouched on failure.
HSErrorCode makePath(HSFileSys fsHandle, const std::string& where, HSPathName* out) {
    const FileSys* fs = fileSys(fsHandle);
    if (!fs) return failWith(kHSErrBadParameter, "not a file system of this viewer");
    if (allocationRefused("a path")) return kHSErrNoMemory;
    *out = newPath(fs, normalize(where));
    return 0;
}

std::string platformPath(HSFileSys fs, HSPathName path) {
    checkLivePath(fs, path, "a document operation");
    return platform(*livePath(path, "a document operation"));
}

std::string platformPathOf(HSFileSys fsHandle, const std::string& where) {
    const FileSys* fs = fileSys(fsHandle);
    if (!fs) contractBroken("a place on a file system the viewer does not know");
    // Uses a temporary Path that is never registered, so it needs no release and does not show in
    // livePaths.
    return platform(Path{fs, normalize(where)});
}

HSErrorCode prepareWebCacheFolder() { return prepareWebCache(); }

void failFileOperation(Host& host, const std::string& operation, uint64_t nth) {
    Files& f = F(host.state());
    // Replaces a count still pending for the same operation; the two do not add up.
    if (nth) f.faults[operation] = nth;
    else f.faults.erase(operation);
}

void registerFileSystemOps(Host::State& s) {
    FH_SERVE(s, Support, GetDefaultFileSys);
    FH_SERVE(s, Support, PathToPlatformString);
    FH_SERVE(s, Support, ReleasePath);
    FH_SERVE(s, Support, CreatePathName);
    FH_SERVE(s, Support, CreateFolder);
    FH_SERVE(s, Support, CopyPath);
    FH_SERVE(s, Support, FileSysRemove);
    FH_SERVE(s, Viewer, GetSpecialFolder);
}

}  // namespace fh
