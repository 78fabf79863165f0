// SPDX-License-Identifier: MIT
// Uuencoding an attachment into the system-mail message file.
//
//   bench_uuencode                       MB/s of the encoding: 10 MB read from a
//                                        cached file, written to /dev/null
//   bench_uuencode --encode FILE FOLDER  one message file of FILE in FOLDER; prints
//                                        its path
//   bench_uuencode --time OUT PROGRAM [ARG...]
//                                        runs PROGRAM with its standard output in
//                                        OUT; prints its wall time in nanoseconds
//                                        and its peak resident size in KiB
//
// compare-uuencode times the three side by side.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "delivery/uuencode.h"

namespace {

constexpr size_t kAttachmentBytes = 10 * 1024 * 1024;

void EncodeTenMegabytes(benchmark::State& state) {
    char name[] = "/tmp/pwbench.XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) {
        state.SkipWithError("no temporary file");
        return;
    }
    unlink(name);
    FILE* in = fdopen(fd, "w+b");
    FILE* out = std::fopen("/dev/null", "wb");
    std::mt19937 generator(1);
    std::string bytes(kAttachmentBytes, 0);
    for (char& c : bytes) c = static_cast<char>(generator());
    if (!in || !out || std::fwrite(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
        state.SkipWithError("no attachment");
    } else {
        for (auto _ : state) {
            std::rewind(in);
            if (!UUEncodeInternal(in, out, "attachment.pdf")) state.SkipWithError("not encoded");
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentBytes));
    }
    if (out) std::fclose(out);
    if (in) std::fclose(in);
    else close(fd);
}
BENCHMARK(EncodeTenMegabytes)->Unit(benchmark::kMillisecond);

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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--encode") == 0) {
        char* message = pwUUEncode(argv[2], argv[3], nullptr);
        if (!message) return 1;
        std::puts(message);
        std::free(message);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "--time") == 0) return timeProgram(argv[2], argv + 3);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
