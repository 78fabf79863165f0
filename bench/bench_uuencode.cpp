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
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "bench/time_program.h"
#include "courier/uuencode.h"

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
    int out = open("/dev/null", O_WRONLY | O_CLOEXEC);
    std::mt19937 generator(1);
    std::string bytes(kAttachmentBytes, 0);
    for (char& c : bytes) c = static_cast<char>(generator());
    if (out < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
        state.SkipWithError("no attachment");
    } else {
        for (auto _ : state) {
            uint64_t written = 0;
            bool readFailed = false;
            if (courier::uuencodeFile(fd, out, "attachment.pdf", 0644, &written, &readFailed) != 0)
                state.SkipWithError("not encoded");
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachmentBytes));
    }
    if (out >= 0) close(out);
    close(fd);
}
BENCHMARK(EncodeTenMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--encode") == 0) {
        // The block of the file argv[2] as a new file in the folder argv[3],
        // whose path is printed, as the courier writes its message.
        std::string message = std::string(argv[3]) + "/tmparXXXXXX";
        int in = open(argv[2], O_RDONLY | O_CLOEXEC);
        int out = mkstemp(message.data());
        uint64_t written = 0;
        bool readFailed = false;
        const char* slash = std::strrchr(argv[2], '/');
        int error = in < 0 || out < 0 ? errno
                                      : courier::uuencodeFile(in, out, slash ? slash + 1 : argv[2],
                                                              0644, &written, &readFailed);
        if (in >= 0) close(in);
        if (out >= 0 && close(out) != 0 && !error) error = errno;
        if (error) {
            std::fprintf(stderr, "bench_uuencode: %s\n", std::strerror(error));
            return 1;
        }
        std::puts(message.c_str());
        return 0;
    }
    return bench::timeOrBenchmark(argc, argv);
}
