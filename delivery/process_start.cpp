#include "delivery/process_start.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// The plug-in's children not yet collected. Plain memory: the list is the
// plug-in's own and lives from the first start to term.
pid_t* gStarted = nullptr;
size_t gStartedCount = 0;
size_t gStartedCapacity = 0;

bool roomForOneMore() {
    if (gStartedCount < gStartedCapacity) return true;
    size_t capacity = gStartedCapacity ? gStartedCapacity * 2 : 8;
    auto* grown = static_cast<pid_t*>(std::realloc(gStarted, capacity * sizeof(pid_t)));
    if (!grown) return false;
    gStarted = grown;
    gStartedCapacity = capacity;
    return true;
}

// The child shares the parent's memory until it has replaced itself, and
// the viewer may hold locks in other threads: it makes system calls only.
// Descriptors duplicated onto 0 lose close-on-exec; the original keeps it.
pid_t startChild(const char* program, char* const* argv, int standardInput) {
    pid_t pid = vfork();
    if (pid == 0) {
        if (standardInput <= 0 || dup2(standardInput, 0) == 0) execv(program, argv);
        _exit(1);
    }
    return pid;
}

}  // namespace

pid_t pwStartProcess(const char* program, const char* const argv[], int standardInput) {
    if (!program || !*program || !argv || !argv[0]) return -1;
    pwCollectEndedProcesses(nullptr, nullptr);
    // A child that could not be recorded could never be collected.
    if (!roomForOneMore()) return -1;
    pid_t pid = startChild(program, const_cast<char* const*>(argv), standardInput);
    if (pid < 0) return -1;
    gStarted[gStartedCount++] = pid;
    return pid;
}

size_t pwCollectEndedProcesses(PWProcessEnded ended, void* context) {
    size_t collected = 0;
    size_t i = 0;
    while (i < gStartedCount) {
        int status = 0;
        // Our own pids only: waiting for any child would take the viewer's.
        pid_t result = waitpid(gStarted[i], &status, WNOHANG);
        if (result < 0 && errno == EINTR) continue;
        if (result == 0) {
            ++i;
            continue;
        }
        // Ended, or already collected by someone else (ECHILD): either way
        // no longer ours to wait for.
        pid_t pid = gStarted[i];
        gStarted[i] = gStarted[--gStartedCount];
        if (result == pid) {
            ++collected;
            if (ended) ended(pid, status, context);
        }
    }
    return collected;
}

size_t pwStartedProcessCount() {
    return gStartedCount;
}

void pwProcessStartTerm() {
    pwCollectEndedProcesses(nullptr, nullptr);
    std::free(gStarted);
    gStarted = nullptr;
    gStartedCount = 0;
    gStartedCapacity = 0;
}
