// SPDX-License-Identifier: MIT
#include "delivery/mailx_flavour.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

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
    const char* slash = std::strrchr(resolved, '/');
    const char* base = slash ? slash + 1 : resolved;
    for (const Known& k : kKnownNames)
        if (std::strcmp(base, k.name) == 0) return k.flavour;
    return fromContent(path);
}

// The addresses of a list, one a word: split at commas outside quotes and
// angle brackets, and a run of bare addresses also at blanks.
std::vector<std::string> addresses(const char* list) {
    std::vector<std::string> pieces;
    std::string piece;
    bool quoted = false;
    int angle = 0;
    auto finish = [&] {
        bool bare = piece.find_first_of("<\"(") == std::string::npos;
        size_t start = 0;
        for (;;) {
            size_t begin = piece.find_first_not_of(" \t", start);
            if (begin == std::string::npos) break;
            size_t end =
                bare ? piece.find_first_of(" \t", begin) : piece.find_last_not_of(" \t") + 1;
            if (end == std::string::npos) end = piece.size();
            pieces.push_back(piece.substr(begin, end - begin));
            start = end;
            if (!bare) break;
        }
        piece.clear();
    };
    for (const char* p = list ? list : ""; *p; ++p) {
        char c = *p;
        if (c == '"') quoted = !quoted;
        else if (!quoted && c == '<') ++angle;
        else if (!quoted && c == '>' && angle > 0) --angle;
        if (c == ',' && !quoted && angle == 0) finish();
        else piece += c;
    }
    finish();
    return pieces;
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& a : list) {
        if (!out.empty()) out += ", ";
        out += a;
    }
    return out;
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

std::vector<std::string> pwMailxWords(MailxFlavour flavour, const char* subject, const char* to,
                                      const char* cc, const char* bcc) {
    std::string s = subject ? subject : "";
    switch (flavour) {
    case MailxFlavour::SNail: {
        // s-nail takes a single address for each word, and after "--"
        // only options of the transport; "-." ends its own.
        std::vector<std::string> words{"mailx", "-s", s};
        for (const std::string& a : addresses(cc)) words.insert(words.end(), {"-c", a});
        for (const std::string& a : addresses(bcc)) words.insert(words.end(), {"-b", a});
        words.push_back("-.");
        for (const std::string& a : addresses(to)) words.push_back(a);
        return words;
    }
    case MailxFlavour::Mailutils: {
        // Its system mail.rc may say "dot", which would end the body at
        // a line holding a lone '.'.
        std::vector<std::string> words{"mailx", "-E", "set nodot", "-s", s};
        std::vector<std::string> c = addresses(cc), b = addresses(bcc);
        if (!c.empty()) words.insert(words.end(), {"-a", "Cc: " + joined(c)});
        if (!b.empty()) words.insert(words.end(), {"-a", "Bcc: " + joined(b)});
        words.push_back("--");
        // It saves the message into the file that a recipient word
        // beginning with '/' or '.' names; after a blank it reads the
        // word as an address.
        for (const std::string& a : addresses(to))
            words.push_back(a[0] == '/' || a[0] == '.' ? " " + a : a);
        return words;
    }
    case MailxFlavour::Bsd:
    case MailxFlavour::Unknown: break;
    }
    return {"mailx", "-s", s, "-c", cc ? cc : "", "-b", bcc ? bcc : "", "--", to ? to : ""};
}
