// SPDX-License-Identifier: MIT
// The measure of a whole program that the comparison scripts take of ours
// and of the peer tools alike: from before the fork to its collection, and
// the child's own peak size.
#ifndef POSTWICK_BENCH_TIME_PROGRAM_H
#define POSTWICK_BENCH_TIME_PROGRAM_H

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace bench {

inline int64_t nanoseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Runs argv with its standard output into the file output and prints
// "NANOSECONDS PEAK-KIB"; 1 when the program failed, 2 when it could not
// be run.
inline int timeProgram(const char* output, char** argv) {
    int out = open(output, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        std::perror(output);
        return 2;
    }
    int64_t start = nanoseconds();
    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(out, 1) == 1) execvp(argv[0], argv);
        _exit(127);
    }
    close(out);
    if (pid < 0) return 2;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) return 2;
    int64_t elapsed = nanoseconds() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed (status %d)\n", argv[0], status);
        return 1;
    }
    std::printf("%lld %ld\n", static_cast<long long>(elapsed), usage.ru_maxrss);
    return 0;
}

// The rest of the main of a program whose encoder the comparison scripts
// time: "--time OUTPUT PROGRAM ARGS..." measures a program, anything else
// runs the benchmarks.
inline int timeOrBenchmark(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--time") == 0) return timeProgram(argv[2], argv + 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench

#endif
