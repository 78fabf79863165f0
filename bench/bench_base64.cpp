// SPDX-License-Identifier: MIT
// The courier's base64 encoder.
//
//   bench_base64                       MB/s of the encoding in memory (10 MiB)
//   bench_base64 --encode FILE         FILE in base64 on standard output
//   bench_base64 --time OUT PROGRAM [ARG...]
//                                      runs PROGRAM with its standard output in
//                                      OUT; prints its wall time in nanoseconds
//                                      and its peak resident size in KiB
//
// compare-base64 times it beside dd and coreutils' base64.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "courier/base64.h"

namespace {

constexpr size_t kBytes = 10 * 1024 * 1024;

void EncodeTenMebibytes(benchmark::State& state) {
    std::mt19937 generator(1);
    std::string bytes(kBytes + 16, 0);
    for (char& c : bytes) c = static_cast<char>(generator());
    std::string text(courier::base64Size(kBytes) + 16, 0);
    for (auto _ : state) {
        size_t n = courier::base64Lines(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        kBytes, text.data());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(EncodeTenMebibytes)->Unit(benchmark::kMillisecond);

int64_t nanoseconds() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// The whole program, from before the fork to its collection: the same
// measure for every program compared. The peak size is the child's own.
int timeProgram(const char* output, char** argv) {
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

int encode(const char* path) {
    int in = open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        std::perror(path);
        return 1;
    }
    uint64_t written = 0;
    bool readFailed = false;
    int error = courier::base64File(in, 1, &written, &readFailed);
    close(in);
    if (error != 0) std::fprintf(stderr, "%s: %s\n", path, std::strerror(error));
    return error != 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--encode") == 0) return encode(argv[2]);
    if (argc >= 4 && std::strcmp(argv[1], "--time") == 0) return timeProgram(argv[2], argv + 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
