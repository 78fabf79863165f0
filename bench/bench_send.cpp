// SPDX-License-Identifier: MIT
// The Email button in process: from the press to the start of the mail
// client, for a local PDF attached as it is and for a modified one saved
// to a temporary copy first. The client is a program that ends at once;
// the ended ones are collected outside the timing. The floor, measured in
// the same run, is the bare start of the same client from this process
// (vfork and execv); each press is also printed as a ratio to it.
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "delivery/process_start.h"
#include "host/documents/documents.h"
#include "host/viewer/commands.h"
#include "mail/postwick_command.h"
#include "tests/unit/plugin_entry.h"

namespace {

// The client both start: a program that is there on every machine and
// ends at once.
constexpr const char* kClient = "/bin/true";

class Quiet : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession&) override { return false; }
    int answerAlert(const fh::AlertView&) override { return 0; }
};

// Answers Compose Email with a recipient and Send Email, as a person
// who has typed it does.
class Sender : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession& d) override {
        if (!d.typeText(0x746F2020, "ann@example.org")) return false;  // 'to  '
        d.press(1);
        return true;
    }
    int answerAlert(const fh::AlertView&) override { return 0; }
};

// Runs presses on a viewer of their own: the client chosen, its program at
// kClient, the sample open (its title edited when asked), the plug-in's
// temporary and data folders private to the run. Each press is timed; the
// children it started are collected outside the timing, each end told to
// ended. False, with the benchmark skipped, when no press could be made.
bool timePresses(benchmark::State& state, std::shared_ptr<fh::UIDriver> driver, const char* client,
                 const char* pathKey, bool edited, PWProcessEnded ended, void* context) {
    char dir[] = "/tmp/pwbench.XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("no temporary folder");
        return false;
    }
    setenv("FOLVHOST_TMPDIR", dir, 1);
    setenv("XDG_DATA_HOME", dir, 1);
    bool pressed = false;
    {
        fh::Host host;
        host.setDriver(std::move(driver));
        host.setPreference("UnixPostwickPrefs", "SelectedClient", client);
        host.setPreference("UnixPostwickPrefs", pathKey, kClient);
        std::string error;
        if (!startPlugin(host) ||
            !fh::openDocument(host, std::string(PW_SOURCE_DIR) + "/samples/report.pdf", {},
                              &error)) {
            state.SkipWithError(("no send: " + error).c_str());
        } else {
            if (edited) fh::setDocumentTitle(host, fh::activeView(host), "Edited", &error);
            benchmark::IterationCount started = 0;
            for (auto _ : state) {
                DoPostwick(nullptr);
                state.PauseTiming();
                started += pwStartedProcessCount() > 0;
                while (pwStartedProcessCount() > 0) pwCollectEndedProcesses(ended, context);
                state.ResumeTiming();
            }
            pressed = started == state.iterations();
            if (!pressed) state.SkipWithError("a press started no program");
            host.unload();
        }
    }
    unsetenv("FOLVHOST_TMPDIR");
    unsetenv("XDG_DATA_HOME");
    [[maybe_unused]] int rc = std::system(("rm -rf '" + std::string(dir) + "'").c_str());
    return pressed;
}

void PressEmailToClientStart(benchmark::State& state) {
    benchmark::IterationCount ran = 0;
    auto count = [](pid_t, int status, void* ran) {
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
            ++*static_cast<benchmark::IterationCount*>(ran);
    };
    if (timePresses(state, std::make_shared<Quiet>(), "kmail", "KMailPath", state.range(0) != 0,
                    count, &ran) &&
        ran != state.iterations())
        state.SkipWithError("a started client did not run to its end");
}
BENCHMARK(PressEmailToClientStart)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("modified")
    ->Unit(benchmark::kMicrosecond);

// System Mail: the press, Compose Email answered at once, the check of its
// recipients and the courier's start. The courier then composes the
// message and gives it to a mailx that ends at once, outside the timing.
void PressEmailToCourierStart(benchmark::State& state) {
    timePresses(state, std::make_shared<Sender>(), "ucbmail", "UCBMailPath", false, nullptr,
                nullptr);
}
BENCHMARK(PressEmailToCourierStart)->Unit(benchmark::kMicrosecond);

void BareStartOfTheClient(benchmark::State& state) {
    char* const argv[] = {const_cast<char*>(kClient), nullptr};
    for (auto _ : state) {
        pid_t pid = vfork();
        if (pid == 0) {
            execv(kClient, argv);
            _exit(1);
        }
        state.PauseTiming();
        // Collected as the presses' children are: by asking until it has
        // ended, so that both loops wait alike.
        int status = 0;
        pid_t ended = 0;
        while (pid > 0 && (ended = waitpid(pid, &status, WNOHANG)) == 0) {}
        if (pid < 0 || ended != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the client did not start and end");
            state.ResumeTiming();
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BareStartOfTheClient)->Unit(benchmark::kMicrosecond);

// The console's report, keeping each benchmark's real and CPU times per
// iteration, one of each for each repetition (--benchmark_repetitions).
class KeepingTimes : public benchmark::ConsoleReporter {
public:
    struct Times {
        std::vector<double> real, cpu;  // in the benchmark's unit
    };
    std::map<std::string, Times> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            Times& t = times[r.run_name.str()];
            t.real.push_back(r.GetAdjustedRealTime());
            t.cpu.push_back(r.GetAdjustedCPUTime());
        }
    }
};

double median(std::vector<double> t) {
    if (t.empty()) return 0;
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    KeepingTimes report;
    benchmark::RunSpecifiedBenchmarks(&report);
    benchmark::Shutdown();
    auto floor = report.times.find("BareStartOfTheClient");
    if (floor == report.times.end()) return 0;
    const double floorReal = median(floor->second.real), floorCPU = median(floor->second.cpu);
    if (floorReal <= 0 || floorCPU <= 0) return 0;
    for (const auto& [name, t] : report.times)
        if (name != floor->first)
            std::printf(
                "%s: %.2f times the floor in real time, %.2f in CPU time (medians of %zu)\n",
                name.c_str(), median(t.real) / floorReal, median(t.cpu) / floorCPU, t.real.size());
    return 0;
}
