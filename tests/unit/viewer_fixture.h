// SPDX-License-Identifier: MIT
// What the tests of documents and of the Email command share: a private
// temporary folder for the stand-in, the sample PDFs, and reading a saved
// copy back with qpdf.
#ifndef POSTWICK_TESTS_VIEWER_FIXTURE_H
#define POSTWICK_TESTS_VIEWER_FIXTURE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "host/documents/documents.h"
#include "tests/unit/saved_environment.h"

// The project's samples: one page, and the same locked against saving
// changes.
inline std::string samplePath(const char* name) {
    return std::string(PW_SOURCE_DIR) + "/samples/" + name;
}
inline std::string sample() { return samplePath("report.pdf"); }
inline std::string lockedSample() { return samplePath("report-locked.pdf"); }

inline std::string readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

inline bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Opens path in the stand-in as the viewer would; a failure fails the
// test with the stand-in's reason, and answers null.
inline HVDoc openOrFail(fh::Host& host, const std::string& path, const fh::OpenAs& as = {}) {
    std::string error;
    HVDoc v = fh::openDocument(host, path, as, &error);
    EXPECT_NE(v, nullptr) << error;
    return v;
}

// What qpdf reads of a saved copy: its title and the contents of the notes
// on its first page; ok is false when qpdf cannot read it.
struct SavedPDF {
    bool ok = false;
    std::string title;
    std::vector<std::string> notes;
};

inline SavedPDF readPDF(const std::string& path) {
    SavedPDF out;
    try {
        QPDF q;
        q.setSuppressWarnings(true);
        q.processFile(path.c_str());
        QPDFObjectHandle info = q.getTrailer().getKey("/Info");
        if (info.isDictionary() && info.getKey("/Title").isString())
            out.title = info.getKey("/Title").getUTF8Value();
        auto pages = QPDFPageDocumentHelper(q).getAllPages();
        if (!pages.empty()) {
            QPDFObjectHandle annots = pages.front().getObjectHandle().getKey("/Annots");
            if (annots.isArray())
                for (int i = 0; i < annots.getArrayNItems(); ++i)
                    out.notes.push_back(annots.getArrayItem(i).getKey("/Contents").getUTF8Value());
        }
        out.ok = true;
    } catch (const std::exception&) {}
    return out;
}

// A private folder of the test's own as the viewer's temporary folder
// (and so the web cache and the plug-in's temporary folder), removed
// with everything in it.
class PrivateTempFolder {
public:
    PrivateTempFolder() {
        char dir[] = "/tmp/pwviewer.XXXXXX";
        if (mkdtemp(dir)) path_ = dir;
        env_.set("FOLVHOST_TMPDIR", path_);
    }
    ~PrivateTempFolder() {
        env_.restore();
        if (!path_.empty()) {
            [[maybe_unused]] int rc = std::system(("rm -rf '" + path_ + "'").c_str());
        }
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    SavedEnvironment env_;
};

#endif
