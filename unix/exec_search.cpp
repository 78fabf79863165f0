// SPDX-License-Identifier: MIT
#include "unix/exec_search.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/host_calls.h"
#include "support/mimemory.h"

// Tests whether a file can be run and searches the entries of $PATH for a program. Both public
// searches share searchPath, which copies the list, cuts it into entries and hands each joined
// path to a predicate; they differ only in whether that predicate accepts folders. The entry
// pointers lead into the copied list, so it must outlive them. A path that is found belongs to the
// caller.
bool CheckExistenceAndReadExecutePermissionsOfPath(const char* path) {
    if (!path || !*path) return false;
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return access(path, R_OK | X_OK) == 0;
}

int numDirsInPath(const char* pathList) {
    if (!pathList || !*pathList) return 0;
    int n = 1;
    // Empty entries count: "/bin::/opt" gives 3.
    for (const char* p = pathList; *p; ++p)
        if (*p == ':') ++n;
    return n;
}

char** fillDirnamesIntoArray(char* pathListCopy, int count) {
    if (!pathListCopy || count <= 0) return nullptr;
    auto** dirs =
        static_cast<char**>(Support::MemAlloc(static_cast<uint32_t>(count * sizeof(char*))));
    if (!dirs) return nullptr;
    char* p = pathListCopy;
    for (int i = 0; i < count; ++i) {
        // Entries are borrowed from the copy, so freeing the array does not free them.
        dirs[i] = p;
        char* colon = std::strchr(p, ':');
        if (colon) {
            *colon = 0;
            p = colon + 1;
        } else {
            p += std::strlen(p);  // any entries past the list's end are empty
        }
    }
    return dirs;
}

namespace {

// The first candidate entry + "/" + name that passes, as a host block.
char* searchPath(const char* name, bool (*passes)(const char* candidate), bool* noMemory) {
    const char* path = std::getenv("PATH");
    // An unset $PATH or an empty name is simply not found and leaves *noMemory alone.
    if (!path || !*path || !name || !*name) return nullptr;
    // Split a private copy: the environment's own string stays whole.
    char* copy = miCopyBytes(path);
    if (!copy) {
        *noMemory = true;
        return nullptr;
    }
    int count = numDirsInPath(copy);
    char** dirs = fillDirnamesIntoArray(copy, count);
    if (!dirs) *noMemory = true;
    char* found = nullptr;
    size_t nameLength = std::strlen(name);
    for (int i = 0; dirs && i < count && !found; ++i) {
        // An empty entry is not taken as the current folder.
        if (!*dirs[i]) continue;
        // Two more bytes for the slash and the final zero: "/bin" and "mutt" need 4 + 4 + 2 = 10.
        size_t size = std::strlen(dirs[i]) + nameLength + 2;
        auto* candidate = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(size)));
        if (!candidate) {
            *noMemory = true;
            break;
        }
        std::snprintf(candidate, size, "%s/%s", dirs[i], name);
        // A hit ends the loop and keeps its block; rejected candidates are freed at once.
        if (passes(candidate)) found = candidate;
        else Support::MemFree(candidate);
    }
    if (dirs) Support::MemFree(dirs);
    Support::MemFree(copy);
    return found;
}

bool executable(const char* candidate) { return access(candidate, X_OK) == 0; }

bool executableFile(const char* candidate) {
    struct stat st;
    return stat(candidate, &st) == 0 && S_ISREG(st.st_mode) && access(candidate, X_OK) == 0;
}

}  // namespace

bool fileExistsInPathAndIsExecutable(const char* name) {
    // searchPath only ever sets this flag to true, so it must start false. Its value is dropped
    // here: running out of memory reads as not found.
    bool noMemory = false;
    char* found = searchPath(name, executable, &noMemory);
    if (!found) return false;
    Support::MemFree(found);
    return true;
}

char* pwFindExecutableInPath(const char* name, bool* noMemory) {
    bool none = false;
    char* found = searchPath(name, executableFile, &none);
    // Written on success too, so the caller need not clear it first.
    if (noMemory) *noMemory = none;
    return found;
}
