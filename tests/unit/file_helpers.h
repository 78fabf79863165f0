// SPDX-License-Identifier: MIT
// Files, descriptors and child processes, as the tests of the temporary
// files and the delivery look at them.
#ifndef POSTWICK_TESTS_FILE_HELPERS_H
#define POSTWICK_TESTS_FILE_HELPERS_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

// Descriptors this process has open now.
inline int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// The process's resident memory in KiB, from /proc; 0 when unknown.
inline long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    if (!(statm >> pages >> resident)) return 0;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Growth of resident memory that a long loop may show without a leak: the
// allocator's own slack. The sanitizers keep freed memory in quarantine,
// so there only the figure is printed.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr long kResidentSlackKiB = -1;
#else
inline constexpr long kResidentSlackKiB = 2048;
#endif

// A file's bytes; empty when it cannot be read.
inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new file: never through a link of the same name left there before.
inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

// Runs body in a child process and returns what it reports (empty when it
// found nothing wrong). Limits set in the child stay there.
inline std::string inChild(const std::function<std::string()>& body) {
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) return "no pipe";
    pid_t pid = fork();
    if (pid == 0) {
        close(pipeFds[0]);
        std::string report = body();
        ssize_t written = write(pipeFds[1], report.data(), report.size());
        _exit(written == static_cast<ssize_t>(report.size()) ? 0 : 1);
    }
    close(pipeFds[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return "no child";
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return report + " (child ended with status " + std::to_string(status) + ")";
    return report;
}

#endif
