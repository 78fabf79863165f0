// SPDX-License-Identifier: MIT
#include "unix/mailx_flavour.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "unix/exec_search.h"

namespace {

struct Known {
    const char* name;
    MailxFlavour flavour;
};

// The names Debian installs the programs under (the "mailx" and "mail"
// alternatives point at these).
constexpr Known kKnownNames[] = {
    {"bsd-mailx", MailxFlavour::Bsd},
    {"s-nail", MailxFlavour::SNail},
    {"mail.mailutils", MailxFlavour::Mailutils},
};

// What each program's file holds, in this order: mailutils names itself,
// and s-nail its name. A wrapper script that starts one names it too.
// bsd-mailx holds neither, and gets the BSD line anyway.
constexpr Known kMarks[] = {
    {"GNU Mailutils", MailxFlavour::Mailutils},
    {"mail.mailutils", MailxFlavour::Mailutils},
    {"s-nail", MailxFlavour::SNail},
};

struct Remembered {
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec changed = {};
    MailxFlavour flavour = MailxFlavour::Unknown;
};

// A user has one or two of them; the oldest answer makes room.
constexpr size_t kRemembered = 8;
Remembered gRemembered[kRemembered];
size_t gNextSlot = 0;

bool sameFile(const Remembered& r, const std::string& path, const struct stat& st) {
    return r.path == path && r.device == st.st_dev && r.inode == st.st_ino &&
           r.size == st.st_size && r.changed.tv_sec == st.st_mtim.tv_sec &&
           r.changed.tv_nsec == st.st_mtim.tv_nsec;
}

// Far larger than any of them.
constexpr size_t kReadAtMost = 16u << 20;

// Reads the file rather than run it: a program asked for its version might
// do anything else with the words, and the mail it would start is not ours.
MailxFlavour fromContent(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return MailxFlavour::Unknown;
    MailxFlavour found = MailxFlavour::Unknown;
    // A mark may straddle two reads: the tail of one is kept for the next.
    constexpr size_t kKeep = 32;
    std::string window;
    char buffer[65536];
    size_t total = 0;
    int rank = static_cast<int>(std::size(kMarks));
    while (total < kReadAtMost) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        total += static_cast<size_t>(n);
        window.append(buffer, static_cast<size_t>(n));
        for (int i = 0; i < rank; ++i) {
            if (window.find(kMarks[i].name) == std::string::npos) continue;
            found = kMarks[i].flavour;
            rank = i;
            break;
        }
        if (rank == 0) break;
        window.erase(0, window.size() > kKeep ? window.size() - kKeep : 0);
    }
    close(fd);
    return found;
}

MailxFlavour probe(const char* path, const char* resolved) {
    const char* base = pwFileNameOf(resolved);
    for (const Known& k : kKnownNames)
        if (std::strcmp(base, k.name) == 0) return k.flavour;
    return fromContent(path);
}

}  // namespace

MailxFlavour pwMailxFlavour(const char* path) {
    if (!path || !*path) return MailxFlavour::Unknown;
    struct stat st;
    char resolved[PATH_MAX];
    if (stat(path, &st) != 0 || !realpath(path, resolved)) return MailxFlavour::Unknown;
    try {
        std::string key(path);
        for (const Remembered& r : gRemembered)
            if (sameFile(r, key, st)) return r.flavour;
        Remembered& slot = gRemembered[gNextSlot];
        gNextSlot = (gNextSlot + 1) % kRemembered;
        slot = Remembered{key, st.st_dev, st.st_ino, st.st_size, st.st_mtim, probe(path, resolved)};
        return slot.flavour;
    } catch (const std::bad_alloc&) {
        return probe(path, resolved);
    }
}

void pwForgetMailxFlavours() {
    for (Remembered& r : gRemembered) r = Remembered{};
    gNextSlot = 0;
}
