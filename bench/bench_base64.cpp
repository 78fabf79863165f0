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
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "bench/time_program.h"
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
    return bench::timeOrBenchmark(argc, argv);
}
