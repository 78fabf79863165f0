// SPDX-License-Identifier: MIT
// A large document in the viewer: opening it, against the Email button
// after an edit, which saves the copy it attaches. The document is made
// here, 50 MiB as a scan would be: pages of compressed image data and
// content streams stored as they are. The client is a program that ends
// at once; the copies it was given and the ended clients are cleared
// outside the timing. Each benchmark reports the process's peak memory
// (run one at a time with --benchmark_filter for that figure to be its own).
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "delivery/process_start.h"
#include "host/documents/documents.h"
#include "mail/postwick_command.h"
#include "tests/unit/plugin_entry.h"

namespace {

constexpr const char* kClient = "/bin/true";
constexpr int kPages = 25;
constexpr size_t kPart = size_t(1) << 20;  // an image and a content stream of each page

class Quiet : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession&) override { return false; }
    int answerAlert(const fh::AlertView&) override { return 0; }
};

std::string deflated(const std::string& bytes) {
    Pl_Buffer out("image");
    Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
    flate.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    flate.finish();
    std::unique_ptr<Buffer> b(out.getBuffer());
    return std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize());
}

// The document: each page an image of noise (which does not compress,
// stored deflated) and a content stream of drawing operators, stored
// uncompressed.
void makeDocument(const std::string& path) {
    QPDF q;
    q.emptyPDF();
    QPDFPageDocumentHelper pages(q);
    std::mt19937 noise(25);
    for (int p = 0; p < kPages; ++p) {
        std::string pixels(kPart, '\0');
        for (char& c : pixels) c = static_cast<char>(noise());
        QPDFObjectHandle image = QPDFObjectHandle::newStream(&q, deflated(pixels));
        image.replaceDict(QPDFObjectHandle::parse(
            "<< /Type /XObject /Subtype /Image /Width 1024 /Height 1024 /ColorSpace /DeviceGray "
            "/BitsPerComponent 8 /Filter /FlateDecode >>"));
        std::string drawing;
        while (drawing.size() < kPart)
            drawing += std::to_string(drawing.size() % 600) + " 10 m 300 400 l S\n";
        drawing += "q 600 0 0 800 0 0 cm /Im0 Do Q\n";
        QPDFObjectHandle page = q.makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Page /MediaBox [0 0 600 800] /Resources << /XObject << >> >> >>"));
        page.getKey("/Resources").getKey("/XObject").replaceKey("/Im0", image);
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, drawing));
        pages.addPage(page, false);
    }
    QPDFWriter w(q, path.c_str());
    w.setCompressStreams(false);
    w.setDecodeLevel(qpdf_dl_none);
    w.write();
}

struct Folder {
    std::string path;
    Folder() {
        char dir[] = "/tmp/pwbench.XXXXXX";
        if (mkdtemp(dir)) path = dir;
    }
    ~Folder() {
        if (!path.empty()) [[maybe_unused]]
            int rc = std::system(("rm -rf '" + path + "'").c_str());
    }
};

// Made in a child, so that the memory the making took is not this
// process's peak.
const std::string& document(const Folder& f) {
    static std::string path;
    if (path.empty()) {
        path = f.path + "/scan.pdf";
        pid_t child = fork();
        if (child == 0) {
            makeDocument(path);
            _exit(0);
        }
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0)
            path = f.path + "/not made.pdf";
    }
    return path;
}

void reportPeakMemory(benchmark::State& state, const std::string& doc) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    struct stat st;
    stat(doc.c_str(), &st);
    state.counters["peak_MiB"] = static_cast<double>(u.ru_maxrss) / 1024;
    state.counters["file_MiB"] = static_cast<double>(st.st_size) / (1 << 20);
}

Folder gFolder;

void OpenTheDocument(benchmark::State& state) {
    const std::string& doc = document(gFolder);
    setenv("FOLVHOST_TMPDIR", (gFolder.path).c_str(), 1);
    // A viewer of its own each time: a closed document's file stays with
    // the viewer that opened it.
    std::optional<fh::Host> host;
    for (auto _ : state) {
        state.PauseTiming();
        host.emplace();
        state.ResumeTiming();
        std::string error;
        if (!fh::openDocument(*host, doc, {}, &error)) {
            state.SkipWithError(("cannot open: " + error).c_str());
            break;
        }
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    reportPeakMemory(state, doc);
}
BENCHMARK(OpenTheDocument)->Unit(benchmark::kMillisecond)->Iterations(5);

void EditAndPressEmail(benchmark::State& state) {
    const std::string& doc = document(gFolder);
    std::string tmp = gFolder.path + "/tmp";
    mkdir(tmp.c_str(), 0700);
    setenv("FOLVHOST_TMPDIR", tmp.c_str(), 1);
    fh::Host host;
    host.setDriver(std::make_shared<Quiet>());
    host.setPreference("UnixPostwickPrefs", "SelectedClient", "kmail");
    host.setPreference("UnixPostwickPrefs", "KMailPath", kClient);
    std::string error;
    if (!startPlugin(host) || !fh::openDocument(host, doc, {}, &error)) {
        state.SkipWithError(("no send: " + error).c_str());
        return;
    }
    int edit = 0;
    for (auto _ : state) {
        fh::setDocumentTitle(host, fh::activeView(host), "Edited " + std::to_string(++edit),
                             &error);
        DoPostwick(nullptr);
        state.PauseTiming();
        bool started = pwStartedProcessCount() > 0;
        while (pwStartedProcessCount() > 0) pwCollectEndedProcesses(nullptr, nullptr);
        [[maybe_unused]] int rc =
            std::system(("find '" + tmp + "' -name '*.pdf' -type f -delete").c_str());
        state.ResumeTiming();
        if (!started) {
            state.SkipWithError("a press started no client");
            break;
        }
    }
    reportPeakMemory(state, doc);
    host.unload();
}
BENCHMARK(EditAndPressEmail)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
