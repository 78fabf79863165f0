// SPDX-License-Identifier: MIT
#include "delivery/process_start.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mistring.h"
#include "unix/regular_file.h"

namespace {

// A child not yet collected, and what its end is to do. Plain memory: the
// list is the plug-in's own and lives from the first start to term.
struct Child {
    pid_t pid;
    int errors;     // its standard error, a private file; -1 when none
    char* name;     // malloc'ed
    char* message;  // the message file it reads, or null
    char* header;   // what goes before the message when it is kept
    bool ended;     // collected, and kept for its end to be reported
    int status;     // its wait status, once ended
};

// What a collection does with the children that have ended.
enum class Collect {
    Quietly,         // finish each without telling the user
    Reporting,       // finish each, telling the user of a bad end
    KeepingBadEnds,  // finish those that ended well; keep the others for a report
};

Child* gStarted = nullptr;
size_t gStartedCount = 0;
size_t gStartedCapacity = 0;

bool roomForOneMore() {
    if (gStartedCount < gStartedCapacity) return true;
    size_t capacity = gStartedCapacity ? gStartedCapacity * 2 : 8;
    auto* grown = static_cast<Child*>(std::realloc(gStarted, capacity * sizeof(Child)));
    if (!grown) return false;
    gStarted = grown;
    gStartedCapacity = capacity;
    return true;
}

// A descriptor above 2, so that a viewer started without standard input,
// output or error does not hand it to the child as one of them.
int aboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    return moved;
}

// The child shares the parent's memory until it has replaced itself, and
// the viewer may hold locks in other threads: it makes system calls only.
// Descriptors duplicated onto 0 and 2 lose close-on-exec; the originals
// keep it. A failed exec writes its errno to report, which the exec would
// otherwise have closed.
pid_t startChild(const char* program, char* const* argv, int standardInput, int errors,
                 int report) {
    pid_t pid = vfork();
    if (pid == 0) {
        bool ready = (standardInput < 0 || dup2(standardInput, 0) == 0) &&
                     (errors < 0 || dup2(errors, 2) == 2);
        if (ready) execv(program, argv);
        int why = errno;
        ssize_t ignored = write(report, &why, sizeof why);
        (void)ignored;
        _exit(127);
    }
    return pid;
}

char* copyOf(const char* s) { return s ? strdup(s) : nullptr; }

const char* fileNameOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void forget(Child& c) {
    if (c.errors >= 0) close(c.errors);
    std::free(c.name);
    std::free(c.message);
    std::free(c.header);
    c = Child{};
}

bool makePrivateFolder(const std::string& path) {
    if (mkdir(path.c_str(), 0700) == 0) return true;
    struct stat st;
    return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == geteuid();
}

// The message as it was to go, its header first, in a new private file of
// the kept folder; the file's path (malloc'ed), or null when it could not
// be kept there whole.
char* keepMessage(const Child& c) { return pwKeepUnsentMessage(c.message, c.header); }

}  // namespace

char* pwKeepUnsentMessage(const char* messageFile, const char* header) {
    if (!messageFile) return nullptr;
    char* folder = pwKeptMessagesFolder();
    if (!folder) return nullptr;
    std::string base(folder);
    std::free(folder);
    // The folders above "unsent" may be missing on a new account.
    for (size_t slash = base.find('/', 1); slash != std::string::npos;
         slash = base.find('/', slash + 1))
        mkdir(base.substr(0, slash).c_str(), 0700);
    if (!makePrivateFolder(base)) return nullptr;
    std::string name = base + "/message-XXXXXX";
    int out = mkostemp(name.data(), O_CLOEXEC);  // exclusive, mode 0600
    if (out < 0) return nullptr;
    int in = open(messageFile, O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0 && (!header || pwWriteAll(out, header, std::strlen(header)));
    char block[65536];
    while (ok) {
        ssize_t n = read(in, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) break;
        ok = n > 0 && pwWriteAll(out, block, static_cast<size_t>(n));
    }
    if (in >= 0) close(in);
    ok = close(out) == 0 && ok;
    if (!ok) {
        unlink(name.c_str());
        return nullptr;
    }
    return strdup(name.c_str());
}

namespace {

// The last lines of what the child wrote to its standard error, with
// control characters other than line ends shown as '?'.
std::string lastLines(int errors) {
    constexpr off_t kTail = 2048;
    constexpr int kLines = 6;
    std::string text;
    struct stat st;
    if (errors < 0 || fstat(errors, &st) != 0 || st.st_size == 0) return text;
    off_t from = st.st_size > kTail ? st.st_size - kTail : 0;
    text.resize(static_cast<size_t>(st.st_size - from));
    ssize_t n = pread(errors, text.data(), text.size(), from);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    size_t start = text.size();
    for (int lines = 0; start > 0 && lines < kLines;)
        if (text[--start] == '\n' && ++lines == kLines) ++start;
    text.erase(0, start);
    for (char& ch : text) {
        auto u = static_cast<unsigned char>(ch);
        if ((u < 0x20 && ch != '\n' && ch != '\t') || u == 0x7F) ch = '?';
    }
    return text;
}

std::string localized(StrIDS id) {
    char buffer[1024];
    buffer[0] = '\0';
    HSQuietly([&] {
        if (!mdGetString(id, buffer, sizeof buffer)) buffer[0] = '\0';
    });
    return buffer;
}

// What the user reads of a child that ended badly.
std::string endMessage(const Child& c, int status, const char* kept) {
    char line[2048];
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* what = strsignal(sig);
        miSnprintfSAFE(line, sizeof line, localized(IDS_MAILERR_CLIENT_KILLED).c_str(), c.name, sig,
                       what ? what : "?");
    } else {
        miSnprintfSAFE(line, sizeof line, localized(IDS_MAILERR_CLIENT_EXITED).c_str(), c.name,
                       WEXITSTATUS(status));
    }
    std::string text = line;
    std::string said = lastLines(c.errors);
    if (!said.empty()) text += "\n\n" + localized(IDS_MAILERR_CLIENT_SAID) + "\n" + said;
    if (kept) {
        miSnprintfSAFE(line, sizeof line, localized(IDS_MAILERR_MESSAGE_KEPT).c_str(), kept);
        text += "\n\n";
        text += line;
    }
    return text;
}

bool endedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// What a collected child's end asks for: its message removed, or kept and
// the user told.
void finish(Child& c, int status, bool report) {
    bool well = endedWell(status);
    char* kept = nullptr;
    if (c.message) {
        if (!well) kept = keepMessage(c);
        // A message that could not be kept stays where mailx read it.
        if (well || kept) unlink(c.message);
    }
    if (!well && report) {
        std::string text = endMessage(c, status, kept ? kept : c.message);
        HSQuietly([&] { Viewer::AlertNote(text.c_str()); });
    }
    std::free(kept);
    forget(c);
}

size_t collect(PWProcessEnded ended, void* context, Collect how) {
    size_t collected = 0;
    size_t i = 0;
    while (i < gStartedCount) {
        Child& c = gStarted[i];
        if (!c.ended) {
            int status = 0;
            // Our own pids only: waiting for any child would take the viewer's.
            pid_t result = waitpid(c.pid, &status, WNOHANG);
            if (result < 0 && errno == EINTR) continue;
            if (result == 0) {
                ++i;
                continue;
            }
            if (result != c.pid) {
                // Collected by someone else (ECHILD): nobody can say how it
                // ended, so its message stays in place.
                std::free(c.message);
                c.message = nullptr;
                forget(c);
                gStarted[i] = gStarted[--gStartedCount];
                continue;
            }
            c.ended = true;
            c.status = status;
        }
        if (how == Collect::KeepingBadEnds && !endedWell(c.status)) {
            ++i;
            continue;
        }
        // Taken out first: an alert may run the viewer's loop, and an idle
        // procedure with it.
        Child done = c;
        gStarted[i] = gStarted[--gStartedCount];
        ++collected;
        if (ended) ended(done.pid, done.status, context);
        finish(done, done.status, how == Collect::Reporting);
    }
    return collected;
}

}  // namespace

pid_t pwStartProcess(const char* program, const char* const argv[], int standardInput, int* error) {
    PWStartOptions options;
    options.standardInput = standardInput;
    return pwStartProcess(program, argv, options, error);
}

pid_t pwStartProcess(const char* program, const char* const argv[], const PWStartOptions& options,
                     int* error) {
    int dummy = 0;
    int& why = error ? *error : dummy;
    why = 0;
    if (!program || !*program || !argv || !argv[0]) {
        why = EINVAL;
        return -1;
    }
    // A bad end waits for the viewer's next idle moment to be told.
    collect(nullptr, nullptr, Collect::KeepingBadEnds);
    // A child that could not be recorded could never be collected.
    Child c{-1,
            -1,
            copyOf(options.name ? options.name : fileNameOf(program)),
            copyOf(options.messageFile),
            copyOf(options.keptHeader),
            false,
            0};
    int report[2] = {-1, -1};
    bool ready = roomForOneMore() && c.name && (!options.messageFile || c.message) &&
                 (!options.keptHeader || c.header) && pipe2(report, O_CLOEXEC) == 0;
    if (!ready) {
        why = errno ? errno : ENOMEM;
        forget(c);
        return -1;
    }
    report[0] = aboveStandard(report[0]);
    report[1] = aboveStandard(report[1]);
    // Without a private file the child writes where the viewer writes.
    c.errors = aboveStandard(memfd_create("postwick-client-errors", MFD_CLOEXEC));
    pid_t pid = -1;
    if (report[0] >= 0 && report[1] >= 0)
        pid = startChild(program, const_cast<char* const*>(argv), options.standardInput, c.errors,
                         report[1]);
    int forkError = errno;
    if (report[1] >= 0) close(report[1]);
    int execError = 0;
    if (pid > 0 && report[0] >= 0) {
        ssize_t n;
        do n = read(report[0], &execError, sizeof execError);
        while (n < 0 && errno == EINTR);
        if (n != sizeof execError) execError = 0;  // the exec closed it: the program runs
    }
    if (report[0] >= 0) close(report[0]);
    if (pid < 0 || execError) {
        why = pid < 0 ? (forkError ? forkError : EAGAIN) : execError;
        // The child ended at once; it is ours to collect now.
        if (pid > 0)
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {}
        forget(c);
        return -1;
    }
    c.pid = pid;
    gStarted[gStartedCount++] = c;
    return pid;
}

size_t pwCollectEndedProcesses(PWProcessEnded ended, void* context) {
    return collect(ended, context, Collect::Quietly);
}

size_t pwReportEndedProcesses() { return collect(nullptr, nullptr, Collect::Reporting); }

size_t pwStartedProcessCount() { return gStartedCount; }

char* pwKeptMessagesFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string folder;
    // A relative value is to be ignored, as the base directory rules say.
    if (data && data[0] == '/') {
        folder = data;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return nullptr;
        folder = std::string(home) + "/.local/share";
    }
    return strdup((folder + "/Postwick/unsent").c_str());
}

void pwProcessStartTerm() {
    collect(nullptr, nullptr, Collect::Quietly);
    // The rest outlive the plug-in; their messages stay where they are.
    for (size_t i = 0; i < gStartedCount; ++i) {
        std::free(gStarted[i].message);
        gStarted[i].message = nullptr;
        forget(gStarted[i]);
    }
    std::free(gStarted);
    gStarted = nullptr;
    gStartedCount = 0;
    gStartedCapacity = 0;
}
