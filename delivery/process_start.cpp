// SPDX-License-Identifier: MIT
#include "delivery/process_start.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/pidfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mistring.h"
#include "unix/exec_search.h"
#include "unix/regular_file.h"

namespace {

constexpr size_t kErrorsKept = 64 * 1024;
constexpr size_t kOutputKept = 1024 * 1024;
// What one drain takes of one pipe: a child writing as fast as we read
// must not hold the viewer's loop.
constexpr size_t kDrainBound = 16 * 1024 * 1024;
// Read ends left open by a grandchild after its parent was collected.
constexpr size_t kLingeringMost = 32;

// The last kErrorsKept bytes of a stream, in a ring; total counts all.
struct Tail {
    char* ring;  // malloc'ed on the first byte
    size_t total;
};

// A stream kept whole up to kOutputKept.
struct Whole {
    char* bytes;  // malloc'ed
    size_t size;
    size_t capacity;
    bool overflowed;
};

// A child not yet collected, and what its end is to do. Plain memory: the
// list is the plug-in's own and lives from the first start to term.
struct Child {
    pid_t pid;
    int pidfd;   // names it whatever happens to its pid
    int errors;  // read end of its standard error; -1 once at its end
    int output;  // read end of its captured output, or -1
    Tail said;
    Whole out;
    char* name;  // malloc'ed
    PWChildEnded ended;
    void* context;
    bool collected;  // kept for its end to be reported
    int status;      // its wait status, once collected
};

// What a collection does with the children that have ended.
enum class Collect {
    Quietly,         // finish each without telling anyone (term)
    Telling,         // finish each, telling the handlers
    Reporting,       // finish each, telling the handlers or the user of a bad end
    KeepingBadEnds,  // finish those that ended well and have no handler
};

Child* gStarted = nullptr;
size_t gStartedCount = 0;
size_t gStartedCapacity = 0;
int gLingering[kLingeringMost];
size_t gLingeringCount = 0;

bool roomForOneMore() {
    if (gStartedCount < gStartedCapacity) return true;
    size_t capacity = gStartedCapacity ? gStartedCapacity * 2 : 8;
    auto* grown = static_cast<Child*>(std::realloc(gStarted, capacity * sizeof(Child)));
    if (!grown) return false;
    gStarted = grown;
    gStartedCapacity = capacity;
    return true;
}

// A descriptor above 3, so that a viewer started without standard input,
// output or error does not hand it to the child as one of them, and so
// that putting the child's descriptors in place overwrites none of them.
int aboveStandard(int fd) {
    if (fd < 0 || fd > 3) return fd;
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 4);
    close(fd);
    return moved;
}

void closeIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void keepTail(Tail& t, const char* bytes, size_t n) {
    if (!t.ring) t.ring = static_cast<char*>(std::malloc(kErrorsKept));
    if (t.ring) {
        if (n > kErrorsKept) {
            t.total += n - kErrorsKept;
            bytes += n - kErrorsKept;
            n = kErrorsKept;
        }
        size_t at = t.total % kErrorsKept;
        size_t first = n < kErrorsKept - at ? n : kErrorsKept - at;
        std::memcpy(t.ring + at, bytes, first);
        std::memcpy(t.ring, bytes + first, n - first);
    }
    t.total += n;
}

// The tail in order, as a new string of the C library (null when empty).
char* tailBytes(const Tail& t, size_t& size) {
    size = t.ring ? (t.total < kErrorsKept ? t.total : kErrorsKept) : 0;
    if (size == 0) return nullptr;
    auto* bytes = static_cast<char*>(std::malloc(size + 1));
    if (!bytes) {
        size = 0;
        return nullptr;
    }
    size_t at = t.total % kErrorsKept;
    size_t first = t.total < kErrorsKept ? 0 : kErrorsKept - at;
    std::memcpy(bytes, t.ring + at, first);
    std::memcpy(bytes + first, t.ring, size - first);
    bytes[size] = '\0';
    return bytes;
}

void keepWhole(Whole& w, const char* bytes, size_t n) {
    if (w.overflowed) return;
    if (w.size + n > kOutputKept) {
        w.overflowed = true;
        return;
    }
    if (w.size + n + 1 > w.capacity) {
        size_t capacity = w.capacity ? w.capacity : 4096;
        while (capacity < w.size + n + 1) capacity *= 2;
        auto* grown = static_cast<char*>(std::realloc(w.bytes, capacity));
        if (!grown) {
            w.overflowed = true;  // told as more than could be kept
            return;
        }
        w.bytes = grown;
        w.capacity = capacity;
    }
    std::memcpy(w.bytes + w.size, bytes, n);
    w.size += n;
    w.bytes[w.size] = '\0';
}

// Reads what waits on a non-blocking read end, at most bound bytes, into
// tail or whole (dropped when both are null). False once the stream has
// ended: every writer closed it, or it failed.
bool drain(int fd, Tail* tail, Whole* whole, size_t bound = kDrainBound) {
    char block[65536];
    for (size_t taken = 0; taken < bound;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        if (n <= 0) return false;
        taken += static_cast<size_t>(n);
        if (tail) keepTail(*tail, block, static_cast<size_t>(n));
        if (whole) keepWhole(*whole, block, static_cast<size_t>(n));
    }
    return true;
}

// Drains a child's pipes; a pipe at its end is closed.
void drainChild(Child& c) {
    if (c.errors >= 0 && !drain(c.errors, &c.said, nullptr)) closeIfOpen(c.errors);
    if (c.output >= 0 && !drain(c.output, nullptr, &c.out)) closeIfOpen(c.output);
}

// A grandchild that keeps the child's pipe open after the child ended (a
// client that daemonizes) must not get SIGPIPE: the read end stays, read
// and dropped, until its end; the oldest goes beyond a bound.
void linger(int fd) {
    if (gLingeringCount == kLingeringMost) {
        close(gLingering[0]);
        std::memmove(gLingering, gLingering + 1, (kLingeringMost - 1) * sizeof(int));
        --gLingeringCount;
    }
    gLingering[gLingeringCount++] = fd;
}

void drainLingering() {
    size_t kept = 0;
    for (size_t i = 0; i < gLingeringCount; ++i) {
        if (drain(gLingering[i], nullptr, nullptr)) gLingering[kept++] = gLingering[i];
        else close(gLingering[i]);
    }
    gLingeringCount = kept;
}

// After the child's end: what it wrote before it ended is read; a pipe
// still open is another process's now.
void retirePipes(Child& c) {
    for (int rounds = 0; rounds < 4 && (c.errors >= 0 || c.output >= 0); ++rounds) drainChild(c);
    if (c.errors >= 0) linger(c.errors);
    if (c.output >= 0) linger(c.output);
    c.errors = c.output = -1;
}

int statusOf(const siginfo_t& info) {
    switch (info.si_code) {
    case CLD_KILLED: return info.si_status & 0x7f;
    case CLD_DUMPED: return (info.si_status & 0x7f) | 0x80;
    default: return (info.si_status & 0xff) << 8;
    }
}

// The pidfd's exit record (PIDFD_GET_INFO, PIDFD_INFO_EXIT: Linux 6.15),
// as the kernel's headers name it; the first version of the record.
struct PidfdInfo {
    uint64_t mask;
    uint64_t cgroupid;
    uint32_t ids[11];
    int32_t exitCode;
};
constexpr unsigned long kPidfdGetInfo = _IOWR(0xFF, 11, PidfdInfo);
constexpr uint64_t kPidfdInfoExit = 1u << 3;

// How a child that someone else collected ended, from its pidfd: the host
// may wait for any child, or ignore SIGCHLD, which has the kernel collect
// it. False on a kernel that does not keep it.
bool endFromPidfd(int pidfd, int& status) {
    PidfdInfo info;
    std::memset(&info, 0, sizeof info);
    info.mask = kPidfdInfoExit;
    if (ioctl(pidfd, kPidfdGetInfo, &info) != 0 || !(info.mask & kPidfdInfoExit)) return false;
    status = info.exitCode;
    return true;
}

enum class Wait { Running, Ended, Lost };

// Collects the child named by pidfd when it has ended (without waiting,
// unless wait). Lost: someone else collected it, and nobody can say how
// it ended.
Wait collectChild(int pidfd, int& status, bool wait = false) {
    siginfo_t info;
    for (;;) {
        std::memset(&info, 0, sizeof info);
        int options = WEXITED | __WALL | (wait ? 0 : WNOHANG);
        int r = waitid(P_PIDFD, static_cast<id_t>(pidfd), &info, options);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return endFromPidfd(pidfd, status) ? Wait::Ended : Wait::Lost;
        if (info.si_pid == 0) return Wait::Running;
        status = statusOf(info);
        return Wait::Ended;
    }
}

void killChild(int pidfd) { pidfd_send_signal(pidfd, SIGKILL, nullptr, 0); }

char* copyOf(const char* s) { return s ? strdup(s) : nullptr; }

void forget(Child& c) {
    closeIfOpen(c.pidfd);
    closeIfOpen(c.errors);
    closeIfOpen(c.output);
    std::free(c.said.ring);
    std::free(c.out.bytes);
    std::free(c.name);
    c = Child{};
    c.pidfd = c.errors = c.output = -1;
}

}  // namespace

std::string pwLastLines(std::string_view said) {
    constexpr size_t kTail = 2048;
    constexpr int kLines = 6;
    std::string text(said.size() > kTail ? said.substr(said.size() - kTail) : said);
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

std::string pwSaidParagraph(std::string_view said) {
    std::string lines = pwLastLines(said);
    if (lines.empty()) return {};
    return "\n\n" + miLocalized(IDS_MAILERR_CLIENT_SAID) + "\n" + lines;
}

std::string pwEndedWords(const char* name, int status) {
    char line[2048];
    if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        const char* what = strsignal(sig);
        miSnprintfSAFE(line, sizeof line, miLocalized(IDS_MAILERR_CLIENT_KILLED).c_str(), name, sig,
                       what ? what : "?");
    } else {
        miSnprintfSAFE(line, sizeof line, miLocalized(IDS_MAILERR_CLIENT_EXITED).c_str(), name,
                       WEXITSTATUS(status));
    }
    return line;
}

namespace {

// What the user reads of a child that ended badly.
std::string endMessage(const Child& c, int status) {
    size_t size = 0;
    char* all = tailBytes(c.said, size);
    std::string said = pwSaidParagraph(std::string_view(all ? all : "", size));
    std::free(all);
    return pwEndedWords(c.name, status) + said;
}

bool endedWell(int status) { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The handler of the child's start, in a frame of its own: a raise or a
// C++ exception from it ends there.
void tellHandler(Child& c) {
    size_t errorsSize = 0;
    char* errors = tailBytes(c.said, errorsSize);
    PWChildEnd end;
    end.pid = c.pid;
    end.status = c.status;
    end.name = c.name;
    end.output = c.out.bytes ? c.out.bytes : "";
    end.outputSize = c.out.size;
    end.outputOverflowed = c.out.overflowed;
    end.errors = errors ? errors : "";
    end.errorsSize = errorsSize;
    PWChildEnded ended = c.ended;
    void* context = c.context;
    HSCallbackFrame([&] { ended(end, context); }, 0);
    std::free(errors);
}

// What a collected child's end asks for: its handler told, or the user
// told of a bad end.
void finish(Child& c, Collect how) {
    if (c.ended) {
        if (how != Collect::Quietly) tellHandler(c);
        forget(c);
        return;
    }
    if (!endedWell(c.status) && how == Collect::Reporting) {
        std::string text = endMessage(c, c.status);
        HSQuietly([&] { Viewer::AlertNote(text.c_str()); });
    }
    forget(c);
}

// Learns whether the child has ended; false when it still runs. One that
// someone else collected and whose end the kernel no longer tells is
// forgotten.
bool hasEnded(size_t i) {
    Child& c = gStarted[i];
    if (c.collected) return true;
    drainChild(c);
    switch (collectChild(c.pidfd, c.status)) {
    case Wait::Running: return false;
    case Wait::Lost:
        forget(c);
        gStarted[i] = gStarted[--gStartedCount];
        return false;
    case Wait::Ended: break;
    }
    c.collected = true;
    closeIfOpen(c.pidfd);
    retirePipes(c);
    return true;
}

size_t collect(PWProcessEnded ended, void* context, Collect how) {
    drainLingering();
    size_t collected = 0;
    size_t i = 0;
    while (i < gStartedCount) {
        size_t before = gStartedCount;
        if (!hasEnded(i)) {
            if (gStartedCount == before) ++i;
            continue;
        }
        Child& c = gStarted[i];
        if (how == Collect::KeepingBadEnds && (c.ended || !endedWell(c.status))) {
            ++i;
            continue;
        }
        // Taken out first: an alert may run the viewer's loop, and an idle
        // procedure with it.
        Child done = c;
        gStarted[i] = gStarted[--gStartedCount];
        ++collected;
        if (ended) ended(done.pid, done.status, context);
        finish(done, how);
    }
    return collected;
}

// What the child puts in place before it becomes the program.
struct Setup {
    const char* program;
    char* const* argv;
    int onto[4];    // the descriptor for each of 0 to 3, or -1 to leave it
    int report;     // where a failed exec's errno goes
    sigset_t mask;  // the viewer's, given back to the program
};

// The child shares the viewer's memory, with every signal blocked, until it
// has replaced itself: it makes async-signal-safe calls only. A handler of
// the viewer's would run the viewer's code in it: each goes back to the
// default, as does an ignored SIGPIPE, which a client must be able to die
// of. Descriptors duplicated onto 0 to 3 lose close-on-exec; the originals
// keep it. A failed exec writes its errno to report, which the exec would
// otherwise have closed.
[[gnu::no_sanitize_address]] int becomeProgram(void* arg) {
    auto* s = static_cast<Setup*>(arg);
    struct sigaction action;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP || sigaction(sig, nullptr, &action) != 0) continue;
        bool handled = (action.sa_flags & SA_SIGINFO) ||
                       (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
        if (!handled && !(sig == SIGPIPE && action.sa_handler == SIG_IGN)) continue;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = SIG_DFL;
        sigaction(sig, &action, nullptr);
    }
    bool ready = true;
    for (int fd = 0; fd < 4 && ready; ++fd)
        if (s->onto[fd] >= 0) ready = dup2(s->onto[fd], fd) == fd;
    if (ready) {
        sigprocmask(SIG_SETMASK, &s->mask, nullptr);
        execv(s->program, s->argv);
    }
    int why = errno;
    ssize_t ignored = write(s->report, &why, sizeof why);
    (void)ignored;
    _exit(127);
}

// Makes the child as posix_spawn does, but named by a pidfd, so that its
// end is never read through a pid that may have been reused. Its exit
// signal is none until the exec, where the kernel makes it SIGCHLD: a
// failed exec wakes no handler of the viewer's. Signals stay blocked
// while the child runs on the viewer's memory. Its pid, or -1 with errno.
pid_t spawn(Setup& setup, int& pidfd) {
    constexpr size_t kStack = 256 * 1024;
    void* stack = mmap(nullptr, kStack, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return -1;
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &setup.mask);
    pid_t pid = clone(becomeProgram, static_cast<char*>(stack) + kStack,
                      CLONE_VM | CLONE_VFORK | CLONE_PIDFD, &setup, &pidfd);
    int why = errno;
    pthread_sigmask(SIG_SETMASK, &setup.mask, nullptr);
    munmap(stack, kStack);  // the child has left it: exec'ed or ended
    errno = why;
    return pid;
}

long nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000L + t.tv_nsec / 1000000L;
}

int msUntil(long deadline) {
    long left = deadline - nowMs();
    return left <= 0 ? 0 : left > 1000000 ? 1000000 : static_cast<int>(left);
}

// Writes the input on the child's socket, draining its pipes meanwhile (it
// may write before it reads), then shuts it down. 0, or ETIMEDOUT when it
// did not take them in time. A child that has closed its input or ended
// without them has started all the same: its end tells the rest.
int giveInput(Child& c, int socket, const char* bytes, size_t size, int timeoutMs) {
    long deadline = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    for (size_t done = 0; done < size;) {
        ssize_t n = send(socket, bytes + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return 0;
        int left = msUntil(deadline);
        if (left == 0) return ETIMEDOUT;
        pollfd wait[3] = {{socket, POLLOUT, 0}, {c.errors, POLLIN, 0}, {c.output, POLLIN, 0}};
        poll(wait, 3, left);
        drainChild(c);
    }
    shutdown(socket, SHUT_WR);
    return 0;
}

// The descriptors of one start: the plug-in's ends, kept, and the child's,
// closed once it runs (duplicates of the caller's among them).
enum End {
    ReportRead,
    ReportWrite,
    ErrorsRead,
    ErrorsWrite,
    OutputRead,
    OutputWrite,
    InputOurs,
    InputTheirs,
    GivenInput,
    GivenOutput,
    GivenExtra,
    kEnds
};

// Opens what the start needs; false with errno when something could not be.
bool openEnds(const PWStartOptions& o, int (&e)[kEnds]) {
    if (pipe2(e + ReportRead, O_CLOEXEC) != 0 || pipe2(e + ErrorsRead, O_CLOEXEC) != 0 ||
        (o.captureOutput && pipe2(e + OutputRead, O_CLOEXEC) != 0) ||
        (o.input && socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, e + InputOurs) != 0))
        return false;
    const int given[3] = {o.standardInput, o.standardOutput, o.extraDescriptor};
    for (int i = 0; i < 3; ++i)
        if (given[i] >= 0 && (e[GivenInput + i] = fcntl(given[i], F_DUPFD_CLOEXEC, 4)) < 0)
            return false;
    for (int& fd : e) {
        if (fd >= 0 && (fd = aboveStandard(fd)) < 0) return false;
    }
    for (End read : {ErrorsRead, OutputRead}) {
        if (e[read] < 0) continue;
        if (fcntl(e[read], F_SETFL, O_NONBLOCK) != 0) return false;
        // Room for a chatty child between two drains; the system may give less.
        fcntl(e[read], F_SETPIPE_SZ, 1 << 20);
    }
    return true;
}

// The child made and running its program, or its failure in why.
pid_t runProgram(const char* program, const char* const argv[], int (&e)[kEnds], int& pidfd,
                 int& why) {
    Setup setup{
        program,
        const_cast<char* const*>(argv),
        {e[InputTheirs] >= 0 ? e[InputTheirs] : e[GivenInput],
         e[OutputWrite] >= 0 ? e[OutputWrite] : e[GivenOutput], e[ErrorsWrite], e[GivenExtra]},
        e[ReportWrite],
        {}};
    pid_t pid = spawn(setup, pidfd);
    why = pid < 0 ? (errno ? errno : EAGAIN) : 0;
    for (End theirs :
         {ReportWrite, ErrorsWrite, OutputWrite, InputTheirs, GivenInput, GivenOutput, GivenExtra})
        closeIfOpen(e[theirs]);
    pidfd = aboveStandard(pidfd);
    if (pid > 0) {
        int execError = 0;
        ssize_t n;
        do n = read(e[ReportRead], &execError, sizeof execError);
        while (n < 0 && errno == EINTR);
        if (n == sizeof execError) why = execError;  // else the exec closed it: the program runs
    }
    closeIfOpen(e[ReportRead]);
    if (pid > 0 && why) {
        // The child ended at once; it is ours to collect now.
        int status = 0;
        collectChild(pidfd, status, true);
    }
    return why ? -1 : pid;
}

// Starts the child described by options into c; false, with c forgotten
// and why set, when it does not run.
bool launch(const char* program, const char* const argv[], const PWStartOptions& o, Child& c,
            int& why) {
    c = Child{};
    c.pid = c.pidfd = c.errors = c.output = -1;
    c.name = copyOf(o.name ? o.name : pwFileNameOf(program));
    c.ended = o.ended;
    c.context = o.context;
    int e[kEnds];
    for (int& fd : e) fd = -1;
    errno = 0;
    bool ready = c.name && openEnds(o, e);
    if (!ready) why = errno ? errno : ENOMEM;
    pid_t pid = ready ? runProgram(program, argv, e, c.pidfd, why) : -1;
    if (pid > 0) {
        c.pid = pid;
        c.errors = e[ErrorsRead];
        c.output = e[OutputRead];
        e[ErrorsRead] = e[OutputRead] = -1;
    }
    if (pid > 0 && o.input) {
        why = giveInput(c, e[InputOurs], static_cast<const char*>(o.input), o.inputSize,
                        o.inputTimeoutMs);
        if (why) {
            killChild(c.pidfd);
            collectChild(c.pidfd, c.status, true);
        }
    }
    for (int& fd : e) closeIfOpen(fd);
    if (c.pid < 0 || why) {
        if (!why) why = EAGAIN;
        forget(c);
        return false;
    }
    return true;
}

bool badStart(const char* program, const char* const argv[], const PWStartOptions& o) {
    return !program || !*program || !argv || !argv[0] || (o.input && o.standardInput >= 0) ||
           (o.captureOutput && o.standardOutput >= 0);
}

// Reads the child's output to its end and collects it, within deadline.
// 0, ETIMEDOUT or EMSGSIZE; a child still running then is killed.
int runChild(Child& c, long deadline) {
    bool ended = false;
    int why = 0;
    for (;;) {
        drainChild(c);
        if (c.out.overflowed) why = EMSGSIZE;
        if (!ended) ended = collectChild(c.pidfd, c.status) != Wait::Running;
        if (why || (ended && c.output < 0)) break;
        int left = msUntil(deadline);
        if (left == 0) {
            why = ETIMEDOUT;
            break;
        }
        pollfd wait[3] = {
            {c.output, POLLIN, 0}, {c.errors, POLLIN, 0}, {ended ? -1 : c.pidfd, POLLIN, 0}};
        poll(wait, 3, left);
    }
    if (!ended) {
        killChild(c.pidfd);
        collectChild(c.pidfd, c.status, true);
    }
    retirePipes(c);
    return why;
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
    if (badStart(program, argv, options)) {
        why = EINVAL;
        return -1;
    }
    // A bad end waits for the viewer's next idle moment to be told.
    collect(nullptr, nullptr, Collect::KeepingBadEnds);
    // A child that could not be recorded could never be collected.
    if (!roomForOneMore()) {
        why = ENOMEM;
        return -1;
    }
    Child c;
    if (!launch(program, argv, options, c, why)) return -1;
    gStarted[gStartedCount++] = c;
    return c.pid;
}

int pwRunToEnd(const char* program, const char* const argv[], const PWStartOptions& options,
               int timeoutMs, PWRunResult* result, int* error) {
    int dummy = 0;
    int& why = error ? *error : dummy;
    why = 0;
    PWStartOptions o = options;
    o.standardOutput = -1;
    o.captureOutput = true;
    o.ended = nullptr;
    if (!result || badStart(program, argv, o)) {
        why = EINVAL;
        return -1;
    }
    *result = PWRunResult{};
    long deadline = nowMs() + (timeoutMs > 0 ? timeoutMs : 0);
    if (o.inputTimeoutMs > timeoutMs) o.inputTimeoutMs = timeoutMs;
    Child c;
    if (!launch(program, argv, o, c, why)) return -1;
    why = runChild(c, deadline);
    result->status = c.status;
    result->output = c.out.bytes;
    result->outputSize = c.out.size;
    c.out.bytes = nullptr;
    result->errors = tailBytes(c.said, result->errorsSize);
    forget(c);
    return why ? -1 : 0;
}

void pwReleaseRunResult(PWRunResult* result) {
    if (!result) return;
    std::free(result->output);
    std::free(result->errors);
    *result = PWRunResult{};
}

size_t pwCollectEndedProcesses(PWProcessEnded ended, void* context) {
    return collect(ended, context, Collect::Telling);
}

size_t pwReportEndedProcesses() { return collect(nullptr, nullptr, Collect::Reporting); }

size_t pwStartedProcessCount() { return gStartedCount; }

void pwProcessStartTerm() {
    collect(nullptr, nullptr, Collect::Quietly);
    // The rest outlive the plug-in.
    for (size_t i = 0; i < gStartedCount; ++i) forget(gStarted[i]);
    std::free(gStarted);
    gStarted = nullptr;
    gStartedCount = 0;
    gStartedCapacity = 0;
    for (size_t i = 0; i < gLingeringCount; ++i) close(gLingering[i]);
    gLingeringCount = 0;
}
