// The Email button in process: from the press to the start of the mail
// client, for a local PDF attached as it is and for a modified one saved
// to a temporary copy first. The client is a program that ends at once;
// the ended ones are collected outside the timing.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "delivery/process_start.h"
#include "host/documents/documents.h"
#include "host/viewer/commands.h"
#include "mail/postwick_command.h"
#include "tests/unit/plugin_entry.h"

namespace {

class Quiet : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession&) override { return false; }
    int answerAlert(const fh::AlertView&) override { return 0; }
};

void PressEmailToClientStart(benchmark::State& state) {
    char dir[] = "/tmp/pwbench.XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    setenv("FOLVHOST_TMPDIR", dir, 1);
    {
        fh::Host host;
        host.setDriver(std::make_shared<Quiet>());
        host.setPreference("UnixPostwickPrefs", "SelectedClient", "kmail");
        // The client: a program that is there on every machine and ends at once.
        host.setPreference("UnixPostwickPrefs", "KMailPath", "/bin/true");
        std::string error;
        if (!startPlugin(host) ||
            !fh::openDocument(host, std::string(PW_SOURCE_DIR) + "/samples/report.pdf", {}, &error)) {
            state.SkipWithError(("no send: " + error).c_str());
            return;
        }
        if (state.range(0)) fh::setDocumentTitle(host, fh::activeView(host), "Edited", &error);
        benchmark::IterationCount started = 0;
        for (auto _ : state) {
            DoPostwick(nullptr);
            state.PauseTiming();
            started += pwStartedProcessCount() > 0;
            while (pwStartedProcessCount() > 0) pwCollectEndedProcesses(nullptr, nullptr);
            state.ResumeTiming();
        }
        if (started != state.iterations()) state.SkipWithError("a press started no client");
        host.unload();
    }
    unsetenv("FOLVHOST_TMPDIR");
    [[maybe_unused]] int rc = std::system(("rm -rf '" + std::string(dir) + "'").c_str());
}
BENCHMARK(PressEmailToClientStart)->Arg(0)->Arg(1)->ArgName("modified")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
