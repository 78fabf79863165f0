// SPDX-License-Identifier: MIT
// What the tests of system mail share: running a program to its end, and
// reading the header lines of a message a mail program handed on.
#ifndef POSTWICK_TESTS_MESSAGE_HELPERS_H
#define POSTWICK_TESTS_MESSAGE_HELPERS_H

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <chrono>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace message_helpers {

constexpr auto kPatience = std::chrono::seconds(20);

inline void nap() {
    timespec t{0, 2'000'000};
    nanosleep(&t, nullptr);
}

// Runs a program to its end, within the patience; its exit status, or -1.
inline int run(const std::vector<std::string>& words) {
    using Clock = std::chrono::steady_clock;
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    for (auto deadline = Clock::now() + kPatience; waitpid(pid, &status, WNOHANG) == 0; nap()) {
        if (Clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The header lines of a message, continuation lines joined.
inline std::vector<std::pair<std::string, std::string>> headers(const std::string& message) {
    std::vector<std::pair<std::string, std::string>> result;
    std::stringstream s(message.substr(0, message.find("\n\n")));
    for (std::string line; std::getline(s, line);) {
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !result.empty()) {
            result.back().second += line;
            continue;
        }
        size_t colon = line.find(':');
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        result.emplace_back(line.substr(0, colon), value);
    }
    return result;
}

inline std::vector<std::string> headerValues(const std::string& message, const std::string& name) {
    std::vector<std::string> values;
    for (auto& [n, v] : headers(message))
        if (n == name) values.push_back(v);
    return values;
}

}  // namespace message_helpers

#endif
