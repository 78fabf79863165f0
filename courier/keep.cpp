// SPDX-License-Identifier: MIT
#include "courier/keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "courier/io.h"

namespace courier {

namespace {

// The folders from dataHome down to unsent, or empty when unsent does not
// lie below it.
std::vector<std::string> below(const std::string& dataHome, const std::string& unsent) {
    std::string home = dataHome;
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    // The '/' test keeps a mere shared prefix out: with home "/h/data", "/h/database/x" is
    // refused, while "/h/data/app/unsent" gives "app" and "unsent". The size test refuses home
    // itself, with or without one slash after it.
    if (unsent.size() <= home.size() + 1 || unsent.compare(0, home.size(), home) != 0 ||
        unsent[home.size()] != '/')
        return {};
    std::vector<std::string> parts;
    for (size_t at = home.size() + 1; at < unsent.size();) {
        size_t slash = unsent.find('/', at);
        if (slash == std::string::npos) slash = unsent.size();
        std::string part = unsent.substr(at, slash - at);
        // One ".." voids the whole path, since the comparison above is of text alone and the walk
        // could climb out of home.
        if (part == "..") return {};
        if (!part.empty() && part != ".") parts.push_back(part);
        at = slash + 1;
    }
    return parts;
}

// The folder's checks: not a symlink (O_NOFOLLOW refused it), the user's.
bool checked(int fd, const std::string& path, bool last, std::string* why) {
    struct stat st {};
    // Asked of the open descriptor and not of the path, so the folder judged is the very one the
    // caller goes on to use.
    if (fstat(fd, &st) != 0) {
        *why = path + ": " + reason(errno);
    } else if (st.st_uid != geteuid()) {
        *why = path + " belongs to another user";
    } else if (last && (st.st_mode & 077) != 0) {
        *why = path + " may be read by other users (it must be the user's alone, mode 0700)";
    } else {
        return true;
    }
    return false;
}

int openFolder(int at, const std::string& name, const std::string& path, std::string* why) {
    int fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // A missing folder is made private and then opened with the same flags, so whatever stands
    // there by then meets the same refusal of links. When mkdirat fails, its errno is the one
    // reported below.
    if (fd < 0 && errno == ENOENT && mkdirat(at, name.c_str(), 0700) == 0)
        fd = openat(at, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        *why = path + (errno == ELOOP || errno == ENOTDIR ? " is a symbolic link or no folder"
                                                          : ": " + reason(errno));
    return fd;
}

// Eight characters and six random ones: with ".eml" that makes the 18 that keptPath asks of a
// name. A byte picks its letter by remainder, so 200 gives 200 - 186 = 14, an 'o'.
std::string randomName() {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6];
    randomBytes(random, sizeof random);
    std::string name = "message-";
    for (unsigned char c : random) name += letters[c % 62];
    return name;
}

// O_EXCL turns a name already there into EEXIST, which keepIn answers with another name.
int createAt(int folder, const std::string& name) {
    return openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Moves the message in, or copies it where it cannot be moved.
int placeMessage(int folder, const std::string& message, const std::string& name) {
    if (renameat2(AT_FDCWD, message.c_str(), folder, name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    // Only a folder on another filesystem calls for the copy; any other failure, a taken name
    // included, goes back with the message still at its old path.
    if (errno != EXDEV) return errno;
    int in = open(message.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    int out = createAt(folder, name);
    int error = out < 0 ? errno : copyFile(in, out);
    // A late write error may show only at close, so it counts, but it does not hide an earlier
    // one.
    if (out >= 0 && close(out) != 0 && error == 0) error = errno;
    close(in);
    // Removed only if created here: when createAt failed, the name may be someone else's file.
    if (out >= 0 && error != 0) unlinkat(folder, name.c_str(), 0);
    if (error == 0) unlink(message.c_str());
    return error;
}

// The record, then the marker, then the message: each name is taken
// exclusively, and what was made is taken back when a later step fails.
int keepIn(int folder, const std::string& message, const std::string& record, std::string* base) {
    // Starts as EEXIST to enter the loop; after that only a taken name earns another try, and any
    // other error ends it at once.
    int error = EEXIST;
    int fd = -1;
    for (int tries = 0; tries < 100 && error == EEXIST; ++tries) {
        *base = randomName();
        fd = createAt(folder, *base + ".record");
        error = fd < 0 ? errno : 0;
    }
    if (error != 0) return error;
    error = writeFull(fd, record);
    if (close(fd) != 0 && error == 0) error = errno;
    std::string marker = *base + ".untold";
    if (error == 0) {
        fd = createAt(folder, marker);
        if (fd < 0 || close(fd) != 0) error = errno;
    }
    // Comes last because it takes the message from its old path: until it succeeds the message is
    // still there, where keepFailed says it stays.
    if (error == 0) error = placeMessage(folder, message, *base + ".eml");
    if (error != 0) {
        unlinkat(folder, marker.c_str(), 0);
        unlinkat(folder, (*base + ".record").c_str(), 0);
    }
    return error;
}

}  // namespace

// Goes down from dataHome one folder at a time, opening each relative to the descriptor of the one
// just checked, so a folder swapped after its check does not redirect the walk. Every folder must
// be the user's, but only the last must be closed to others. The caller owns the descriptor
// returned; on -1, why is set.
int openUnsent(const std::string& dataHome, const std::string& unsent, std::string* why) {
    std::vector<std::string> parts = below(dataHome, unsent);
    if (dataHome.empty() || dataHome[0] != '/' || parts.empty()) {
        *why = unsent + " does not lie below " + dataHome;
        return -1;
    }
    // A new account may have no data folder yet: it is made as the base
    // directory rules ask, private; what lies above it is the user's home.
    for (size_t slash = dataHome.find('/', 1); slash != std::string::npos;
         slash = dataHome.find('/', slash + 1))
        mkdir(dataHome.substr(0, slash).c_str(), 0700);
    int fd = openFolder(AT_FDCWD, dataHome, dataHome, why);
    std::string path = dataHome;
    if (fd >= 0 && !checked(fd, path, false, why)) {
        close(fd);
        return -1;
    }
    for (size_t i = 0; fd >= 0 && i < parts.size(); ++i) {
        path += "/" + parts[i];
        int next = openFolder(fd, parts[i], path, why);
        // The parent is let go only once the child has been opened in it; a failed open leaves fd
        // at -1, which ends the loop.
        close(fd);
        fd = next;
        if (fd >= 0 && !checked(fd, path, i + 1 == parts.size(), why)) {
            close(fd);
            fd = -1;
        }
    }
    return fd;
}

// On success the message has left its old path and kept names its new one; on failure kept is
// untouched, and the message remains where it was.
bool keepMessage(const std::string& dataHome, const std::string& unsent, const std::string& message,
                 const std::string& record, std::string* kept, std::string* why) {
    int folder = openUnsent(dataHome, unsent, why);
    if (folder < 0) return false;
    std::string base;
    int error = keepIn(folder, message, record, &base);
    close(folder);
    if (error != 0) {
        *why = "it could not be kept in " + unsent + ": " + reason(error);
        return false;
    }
    *kept = unsent + "/" + base + ".eml";
    return true;
}

std::string nowUtc() {
    char text[32];
    time_t now = time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

}  // namespace courier
