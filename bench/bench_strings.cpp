// SPDX-License-Identifier: MIT
// Fetching localized strings by index, as the plug-in does for every
// message and label.
#include <benchmark/benchmark.h>

#include "resources/strings.h"
#include "tests/unit/plugin_entry.h"

namespace {

void FetchEveryStringByIndex(benchmark::State& state) {
    fh::Host host;
    if (!startPlugin(host)) {
        state.SkipWithError("the plug-in did not start");
        return;
    }
    char buffer[1024];
    for (auto _ : state) {
        for (StrIDS i = 0; i < kNumZStrings; ++i)
            benchmark::DoNotOptimize(mdGetString(i, buffer, sizeof buffer));
    }
    state.SetItemsProcessed(state.iterations() * kNumZStrings);
    host.unload();
}
BENCHMARK(FetchEveryStringByIndex);

}  // namespace

BENCHMARK_MAIN();
