// Uuencoding an attachment into the system-mail message file.
//
//   bench_uuencode                       MB/s of the encoding: 10 MB read from a
//                                        cached file, written to /dev/null
//   bench_uuencode --encode FILE FOLDER  one message file, for timing the whole
//                                        program against uuencode (uuencode_vs_peer.sh)
#include <benchmark/benchmark.h>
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

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--encode") == 0) {
        char* message = pwUUEncode(argv[2], argv[3], nullptr);
        if (!message) return 1;
        std::puts(message);
        std::free(message);
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
