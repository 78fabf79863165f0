// SPDX-License-Identifier: MIT
// Documents, their views, windows and files, and the operations of the
// viewer and document tables on them.
#include "host/documents/documents.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include "host/files/file_system.h"
#include "shared/utf.h"
#include "host/script/script.h"
#include "host/state.h"
#include "host/text/text.h"

namespace fh {
// Declared ahead because the handle records below hold pointers to it, while the document itself
// contains those records by value and so needs them complete first.
struct Document;
}

// The handles the plug-in holds, each pointing back at its document.
struct HVDocRec {
    fh::Document* doc;
};
struct PDDocRec {
    fh::Document* doc;
};
struct HSFileRec {
    fh::Document* doc;
};
// One record serves the whole viewer. The count goes up once for each copy saveCopy finishes, and
// stays as it is when a save fails.
struct HVProgressMonitorRec {
    int saves;
};

namespace fh {

// Handed to the plug-in as an HVWindow by a cast in DocGetWindow, and cast back in ofWindow. The
// two casts must name the same type.
struct DocWindow {
    Document* doc;
};

// A document's four handles live inside it and point back at it, so it must stay at one address
// for life. Moving or copying it would leave the handles naming the old object, which is why
// documents are held through unique_ptr.
struct Document {
    HVDocRec view{this};
    PDDocRec model{this};
    HSFileRec file{this};
    DocWindow window{this};

    std::string source;    // the file the person opened
    // For a plain file this equals source; for one in the web cache it is the path of the copy.
    // saveCopy refuses it as a target.
    std::string platform;  // where the document's file is
    HSFileSys fs = nullptr;
    // A path within fs, such as "/4242-1/a.pdf" in the web cache, where platform holds the full
    // path of the same file.
    std::string where;  // the file on fs
    std::string url;
    bool fromWeb = false;
    std::string cacheFolder;  // made for a web document's file, removed at the end
    std::string title;        // of the window, UTF-8
    // Must not change while pdf is alive. It is declared before pdf so that it is destroyed after
    // it. A save without changes writes these bytes out again.
    std::string original;     // the file's bytes as opened; qpdf reads from them
    std::unique_ptr<QPDF> pdf;
    // Set once at opening from the file's encryption; it decides both the answer of
    // PDDocPermRequest and whether saveCopy may write changes.
    bool permitted = true;
    uint32_t flags = 0;
    // Set once by closeView. The record remains, so a handle the plug-in still holds is recognised
    // and answered with the closed code rather than treated as a stray pointer.
    bool closed = false;
    bool blocked = false;
};

namespace {

struct Documents {
    std::vector<std::unique_ptr<Document>> all;  // in order of opening; closed ones stay
    HVProgressMonitorRec monitor{0};
    // Counts up before each use and is never turned back, so no two folders made by one process
    // share a name.
    int cacheFolders = 0;

    Documents() = default;
    Documents(const Documents&) = delete;
    Documents& operator=(const Documents&) = delete;
    // The file goes first, since rmdir removes only an empty folder. Documents opened from their
    // own place have no cacheFolder and are skipped, so the person's file is not touched.
    ~Documents() {
        for (auto& d : all) {
            if (d->cacheFolder.empty()) continue;
            unlink(d->platform.c_str());
            rmdir(d->cacheFolder.c_str());
        }
    }
};

Documents& D(Host::State& s) { return s.part<Documents>(); }
Documents& D() { return D(S()); }

// A handle the host did not make, or made for another kind of object, is
// a plug-in fault that must not pass quietly.
template <class Rec>
Document& documentOf(Rec* handle, Rec Document::*member, const char* op, const char* what) {
    // The handle is compared by address and never read, so a stray pointer does no harm before it
    // is reported. Closed documents match as well, which leaves the check of closed to the caller.
    for (auto& d : D().all)
        if (&((*d).*member) == handle) return *d;
    contractBroken("%s of %p, which is not a %s of this viewer", op, static_cast<void*>(handle),
                   what);
}

// The default argument is evaluated at each call, so op names the operation running at that
// moment.
Document& ofView(HVDoc v, const char* op = runningOperation()) {
    return documentOf(v, &Document::view, op, "document view");
}
Document& ofModel(PDDoc p, const char* op = runningOperation()) {
    return documentOf(p, &Document::model, op, "document");
}
Document& ofFile(HSFile f, const char* op = runningOperation()) {
    return documentOf(f, &Document::file, op, "file");
}
Document& ofWindow(HVWindow w, const char* op = runningOperation()) {
    return documentOf(reinterpret_cast<DocWindow*>(w), &Document::window, op, "document window");
}

// An operation on a closed view's document answers this code.
HSErrorCode closedCode(const char* op = runningOperation()) {
    return failWith(kFHErrViewClosed, std::string(op) + ": the document's view was closed");
}

// Operations that raise check first and raise with nothing alive.
#define FH_OPEN_OR_RAISE(doc)                      \
    do {                                           \
        if ((doc).closed) fh::raise(closedCode()); \
    } while (0)

std::string fileURL(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || std::strchr("/-._~", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string baseName(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Only joins, without resolving ".." or links: "a.pdf" in "/home" gives "/home/a.pdf". When the
// working folder cannot be read the path comes back as given.
std::string absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return path;
    return std::string(cwd) + "/" + path;
}

bool readFile(const std::string& path, std::string* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = systemError(path, errno);
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return true;
}

// Writes a file's bytes, refusing those that would pass the file size
// limit before they are written, as the limit's signal would end the
// viewer.
class FilePipeline : public Pipeline {
public:
    // There is no next pipeline, as this one is the end of the chain. The descriptor is borrowed:
    // writeFile opens and closes it.
    FilePipeline(int fd, const std::string& path)
        : Pipeline("save", nullptr), fd_(fd), path_(path) {
        // With no limit set, limit_ keeps its largest value and the check in write lets everything
        // through.
        struct rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            limit_ = limit.rlim_cur;
    }
    void write(unsigned char const* data, size_t len) override {
        // What is left is the limit less what was written, and min keeps that unsigned subtraction
        // from wrapping. With a limit of 100 and 80 written, 20 are left, so a block of 30 is
        // refused whole.
        if (len > limit_ - std::min(limit_, written_)) fail(EFBIG);
        size_t done = 0;
        while (done < len) {
            // The system may take fewer bytes than asked, so the loop goes on from where it
            // stopped. An interrupted call wrote nothing and is simply repeated.
            ssize_t n = ::write(fd_, data + done, len - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) fail(errno);
            done += static_cast<size_t>(n);
        }
        written_ += len;
    }
    // Closing is left to writeFile, which must see whether close failed before it renames.
    void finish() override {}

private:
    // The message carries the path of the part, not of the target. The exception travels through
    // fill, and through qpdf when it is writing, to the catch in writeFile.
    [[noreturn]] void fail(int error) { throw std::runtime_error(systemError(path_, error)); }
    int fd_;
    std::string path_;
    uint64_t limit_ = UINT64_MAX;
    uint64_t written_ = 0;
};

// Writes beside the target and renames, so that the target is whole or
// as it was. The part has a short name of its own, so that a target whose
// name is as long as a name may be can still be written. fill writes the
// bytes; it throws std::runtime_error with the reason of a failure.
bool writeFile(const std::string& path, const std::function<void(Pipeline&)>& fill,
               std::string* error) {
    // The part goes in the target's own folder because rename cannot cross file systems.
    // "/a/b.pdf" puts it in "/a", a bare "b.pdf" in ".", and "/b.pdf" in the root, as the empty
    // prefix is followed by the slash.
    size_t slash = path.rfind('/');
    std::string part = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) +
                       "/.folvhost-save-XXXXXX";
    // mkostemp puts the chosen name into part itself, so later uses of part name the real file. A
    // template must end in six X's.
    int fd = mkostemp(part.data(), O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(part, errno);
        return false;
    }
    // Until the rename the target has not been touched, so a failure here only has to close and
    // remove the part.
    try {
        FilePipeline out(fd, part);
        fill(out);
    } catch (const std::exception& e) {
        *error = e.what();
        close(fd);
        unlink(part.c_str());
        return false;
    }
    // close comes first because some file systems report a failed write only then. If it fails,
    // the rename is skipped and the old target stays. The error is taken before unlink, which
    // could change errno.
    if (close(fd) != 0 || rename(part.c_str(), path.c_str()) != 0) {
        *error = systemError(path, errno);
        unlink(part.c_str());
        return false;
    }
    return true;
}

// The bytes go out in a single block, so a file too large for the size limit is refused before any
// of it is written.
bool writeFile(const std::string& path, const std::string& bytes, std::string* error) {
    return writeFile(
        path,
        [&](Pipeline& out) {
            out.write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        },
        error);
}

// The front view is the last opened that is still open.
void bringForward(Host::State& s) {
    // Later matches overwrite earlier ones: with A, B and C opened in turn and C closed, B comes
    // forward. With none open the front view stays null.
    s.activeDoc = nullptr;
    for (auto& d : D(s).all)
        if (!d->closed) s.activeDoc = &d->view;
}

QPDFObjectHandle unicode(const std::string& utf8) {
    return QPDFObjectHandle::newUnicodeString(utf8);
}

// --- ViewerTable

HVDoc GetActiveDoc() { return S().activeDoc; }

PDDoc DocGetPDDoc(HVDoc view) {
    Document& d = ofView(view);
    FH_OPEN_OR_RAISE(d);
    return &d.model;
}

// Answers for a closed view instead of raising, so the plug-in can ask before it calls an
// operation that would raise.
HSBool DocIsClosed(HVDoc view) { return ofView(view).closed ? 1 : 0; }

HSBool DocIsFromWeb(HVDoc view) {
    Document& d = ofView(view);
    return !d.closed && d.fromWeb ? 1 : 0;
}

// A closed view has no window.
HVWindow DocGetWindow(HVDoc view) {
    Document& d = ofView(view);
    return d.closed ? nullptr : reinterpret_cast<HVWindow>(&d.window);
}

void WindowGetTitle(HVWindow window, HSText title) {
    Document& d = ofWindow(window);
    FH_OPEN_OR_RAISE(d);
    // units refers to the text object's own string, so the assignment fills the caller's text. A
    // title that is not valid UTF-8, which a file name may be, gives an empty text.
    std::u16string& units = textUnits(title);
    units = utf::utf8ToUtf16(d.title).value_or(u"");
}

HVProgressMonitor GetSaveProgressMonitor(void** clientData) {
    if (clientData) *clientData = nullptr;
    // The same monitor is given every time, and saveCopy accepts only this pointer or null.
    return &D().monitor;
}

// --- ViewerUITable

// A closed view, or one the session blocked, takes no command.
HSBool DocumentBlockedTest(HVDoc view) {
    Document& d = ofView(view);
    return d.closed || d.blocked ? 1 : 0;
}

// --- DocModelTable

uint32_t PDDocGetFlags(PDDoc doc) {
    Document& d = ofModel(doc);
    FH_OPEN_OR_RAISE(d);
    return d.flags;
}

HSFile PDDocGetFile(PDDoc doc) {
    Document& d = ofModel(doc);
    FH_OPEN_OR_RAISE(d);
    return &d.file;
}

// Only the question of saving changes is served: the answer comes from
// the file's encryption.
int32_t PDDocPermRequest(PDDoc doc, int32_t object, int32_t operation, void* authData) {
    Document& d = ofModel(doc);
    FH_OPEN_OR_RAISE(d);
    if (object != kPDPermObjDocument || operation != kPDPermOpSaveChanges || authData)
        raiseWithReason(kHSErrBadParameter,
                        "only object 1, operation 19 without authentication "
                        "data is served");
    return d.permitted ? kPDPermGranted : kPDPermDenied;
}

// Returns a code instead of raising, so that its strings and the writer are destroyed before
// PDDocSaveWithParams raises. The checks all come before the target's folder is touched.
HSErrorCode saveCopy(PDDoc doc, PDDocSaveParams* params) {
    Document& d = ofModel(doc);
    if (d.closed) return closedCode();
    // The size is checked before any other field is read, as a request of another size may not
    // have those fields.
    if (!params || params->size != sizeof(PDDocSaveParams))
        return failWithReason(kHSErrBadParameter, "no save request, or one of another size");
    if (params->reserved1[0] || params->reserved1[1] || params->reserved1[2] || params->reserved2 ||
        params->includeChanges > 1)
        return failWithReason(kHSErrBadParameter, "a field that must be zero is not");
    if (params->monitor && params->monitor != &D().monitor)
        return failWithReason(kHSErrBadParameter, "not the viewer's save monitor");
    if (!params->newPath || !params->fileSys)
        return failWithReason(kHSErrBadParameter, "no target path");
    std::string target = platformPath(params->fileSys, params->newPath);
    if (target == d.platform)
        return failWithReason(kHSErrBadParameter, target + " is the document's own file");
    // Changes are written only if asked for and present. A request with includeChanges 1 on an
    // unmodified document therefore copies the original bytes, and needs no permission.
    bool withChanges = params->includeChanges && (d.flags & kPDDocIsModified);
    if (withChanges && !d.permitted)
        return failWithReason(kFHErrNotPermitted,
                              "this document does not allow "
                              "changes to be saved");
    // As a viewer saves: straight into the file, each stream as the file
    // holds it unless the edit changed it, object streams kept.
    auto withTheChanges = [&](Pipeline& out) {
        QPDFWriter w(*d.pdf);
        w.setOutputPipeline(&out);
        w.setCompressStreams(false);
        w.setDecodeLevel(qpdf_dl_none);
        w.setObjectStreamMode(qpdf_o_preserve);
        // Runs inside writeFile, so whatever qpdf throws here ends as an error text and leaves the
        // target as it was.
        w.write();
    };
    std::string error;
    if (withChanges ? !writeFile(target, withTheChanges, &error)
                    : !writeFile(target, d.original, &error))
        return failWithReason(kFHErrDocument, error);
    ++D().monitor.saves;
    return 0;
}

void PDDocSaveWithParams(PDDoc doc, PDDocSaveParams* params) {
    if (HSErrorCode code = saveCopy(doc, params)) fh::raise(code);
}

// --- SupportTable

HSFileSys FileGetFileSys(HSFile file) {
    Document& d = ofFile(file);
    FH_OPEN_OR_RAISE(d);
    return d.fs;
}

// Split from FileGetPath for the same reason as saveCopy: it reports by code, and the caller
// raises.
HSErrorCode filePath(HSFile file, HSPathName* out) {
    Document& d = ofFile(file);
    if (d.closed) return closedCode();
    return makePath(d.fs, d.where, out);
}

HSPathName FileGetPath(HSFile file) {
    HSPathName out = nullptr;
    if (HSErrorCode code = filePath(file, &out)) fh::raise(code);
    return out;
}

HSErrorCode fileURLCopy(HSFile file, char** out) {
    Document& d = ofFile(file);
    if (d.closed) return closedCode();
    // One byte more than the URL, for the ending zero that c_str supplies to the copy. On failure
    // *out is left as it was.
    auto* copy = static_cast<char*>(hostAlloc(static_cast<uint32_t>(d.url.size() + 1)));
    if (!copy) return failWithReason(kHSErrNoMemory, "out of memory");
    std::memcpy(copy, d.url.c_str(), d.url.size() + 1);
    *out = copy;
    return 0;
}

// A host string the plug-in frees.
char* FileGetURL(HSFile file) {
    char* out = nullptr;
    if (HSErrorCode code = fileURLCopy(file, &out)) fh::raise(code);
    return out;
}

// The host's own lookup. Unlike documentOf it treats an unknown or closed view as an ordinary
// failure, with a text for each. A null result means *error was written, so error must not be
// null.
Document* openOf(Host& host, HVDoc view, std::string* error) {
    auto& all = D(host.state()).all;
    for (auto& d : all)
        if (&d->view == view) {
            if (!d->closed) return d.get();
            *error = "the view of " + d->title + " is closed";
            return nullptr;
        }
    *error = "no such view";
    return nullptr;
}

// Copies the file into a folder of its own in the web cache.
bool placeInWebCache(Host& host, Document& d, const std::string& bytes, std::string* error) {
    if (HSErrorCode c = prepareWebCacheFolder()) {
        *error = S().messages[c];
        return false;
    }
    Documents& docs = D(host.state());
    // The process id keeps hosts running side by side apart, and the counter keeps one host's
    // documents apart: process 4242 makes "/4242-1", then "/4242-2".
    std::string folder = "/" + std::to_string(getpid()) + "-" + std::to_string(++docs.cacheFolders);
    HSFileSys cache = webCacheFileSys(host);
    std::string platformFolder = platformPathOf(cache, folder);
    if (mkdir(platformFolder.c_str(), 0700) != 0) {
        *error = systemError(platformFolder, errno);
        return false;
    }
    d.fs = cache;
    d.where = folder + "/" + baseName(d.source);
    d.platform = platformPathOf(cache, d.where);
    // Set only after mkdir succeeded, because a non-empty cacheFolder is what tells the clean-up
    // code to remove the file and folder. If the write below fails, openDocument does that
    // removal.
    d.cacheFolder = platformFolder;
    return writeFile(d.platform, bytes, error);
}

}  // namespace

// The document-level scripts, in the order of their names: the
// JavaScript actions of the /Names /JavaScript tree. A tree qpdf cannot
// read gives none.
static std::vector<std::pair<std::string, std::string>> documentScripts(QPDF& pdf) {
    std::vector<std::pair<std::string, std::string>> out;
    // An exception ends the walk quietly, and scripts gathered before it are still returned.
    try {
        QPDFObjectHandle names = pdf.getRoot().getKey("/Names");
        if (!names.isDictionary()) return out;
        QPDFObjectHandle tree = names.getKey("/JavaScript");
        if (!tree.isDictionary()) return out;
        QPDFNameTreeObjectHelper helper(tree, pdf);
        for (auto& [name, action] : helper) {
            if (!action.isDictionary()) continue;
            QPDFObjectHandle js = action.getKey("/JS");
            std::string source;
            // The script may be a string or a stream. A string is converted to UTF-8, while a
            // stream's bytes are taken as they stand once its filters, such as Flate, are undone.
            // Any other kind is skipped.
            if (js.isString()) source = js.getUTF8Value();
            else if (js.isStream()) {
                auto data = js.getStreamData(qpdf_dl_generalized);
                source.assign(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            } else continue;
            out.emplace_back(name, source);
        }
    } catch (const std::exception&) {}
    return out;
}

// Reads, checks and places the file before the document joins the list, so a failed opening leaves
// no handle behind. It then returns null with the reason in *error.
HVDoc openDocument(Host& host, const std::string& path, const OpenAs& as, std::string* error) {
    auto d = std::make_unique<Document>();
    d->source = absolute(path);
    d->fromWeb = as.fromWeb;
    d->title = baseName(d->source);
    if (!readFile(d->source, &d->original, error)) return nullptr;
    const std::string& bytes = d->original;
    // A PDF file starts with its header, which readers look for in its
    // first kilobyte.
    if (bytes.substr(0, 1024).find("%PDF-") == std::string::npos) {
        *error = d->source + ": not a PDF file";
        return nullptr;
    }
    try {
        d->pdf = std::make_unique<QPDF>();
        d->pdf->setSuppressWarnings(true);
        // qpdf does not copy this buffer but reads from it for as long as it is in use, so it must
        // be the document's own string and not a local.
        d->pdf->processMemoryFile(d->source.c_str(), bytes.data(), bytes.size());
        // Pages and objects are read now, so that a broken file is refused
        // at opening and not at the first edit.
        QPDFPageDocumentHelper(*d->pdf).getAllPages();
        // A file without encryption permits this, so only an encrypted one can answer false.
        d->permitted = d->pdf->allowModifyOther();
    } catch (const QPDFExc& e) {
        *error = d->source + ": a damaged PDF file (" + e.getMessageDetail() + ")";
        return nullptr;
    } catch (const std::exception& e) {
        *error = d->source + ": " + e.what();
        return nullptr;
    }
    if (as.onWebCache) {
        if (!placeInWebCache(host, *d, bytes, error)) {
            // The document is not in the list yet, so the destructor of Documents would not remove
            // its folder. An empty cacheFolder means that none was made.
            if (!d->cacheFolder.empty()) {
                unlink(d->platform.c_str());
                rmdir(d->cacheFolder.c_str());
            }
            return nullptr;
        }
    } else {
        d->fs = defaultFileSys(host);
        d->where = d->source;
        d->platform = d->source;
    }
    // The fallback is built from the file the person opened, even when the document itself is a
    // copy in the web cache.
    d->url = as.url.empty() ? fileURL(d->source) : as.url;
    // Taken before d is moved from, after which it is null. The pointers remain good because the
    // move hands over ownership and leaves the document where it is.
    HVDoc view = &d->view;
    PDDoc model = &d->model;
    auto scripts = documentScripts(*d->pdf);
    // Must come before the scripts run, since an operation given this document's handle finds it
    // only through the list.
    D(host.state()).all.push_back(std::move(d));
    host.state().activeDoc = view;
    // A script that fails is the document's fault, not the opening's.
    runDocumentScripts(host, model, scripts);
    return view;
}

// The reference lasts until the view is closed, when closeView destroys the QPDF. It raises for a
// closed document, so callers should hold nothing that needs destroying.
QPDF& documentFile(PDDoc doc, const char* op) {
    Document& d = ofModel(doc, op);
    if (d.closed) fh::raise(closedCode(op));
    return *d.pdf;
}

HVDoc activeView(Host& host) { return host.state().activeDoc; }

size_t openViews(Host& host) {
    size_t n = 0;
    for (auto& d : D(host.state()).all) n += !d->closed;
    return n;
}

bool setDocumentTitle(Host& host, HVDoc view, const std::string& utf8, std::string* error) {
    Document* d = openOf(host, view, error);
    if (!d) return false;
    try {
        QPDFObjectHandle trailer = d->pdf->getTrailer();
        QPDFObjectHandle info = trailer.getKey("/Info");
        // A file need not have an information dictionary. A new one is made an indirect object and
        // hung on the trailer, so that the writer finds it.
        if (!info.isDictionary()) {
            info = d->pdf->makeIndirectObject(QPDFObjectHandle::newDictionary());
            trailer.replaceKey("/Info", info);
        }
        info.replaceKey("/Title", unicode(utf8));
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    // Set only once the edit has succeeded. Without the flag saveCopy would write the original
    // bytes and lose the edit. The window's title is separate and is not changed here.
    d->flags |= kPDDocIsModified;
    return true;
}

bool addDocumentNote(Host& host, HVDoc view, const std::string& utf8, std::string* error) {
    Document* d = openOf(host, view, error);
    if (!d) return false;
    try {
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*d->pdf).getAllPages();
        if (pages.empty()) {
            *error = "the document has no page to put a note on";
            return false;
        }
        QPDFObjectHandle page = pages.front().getObjectHandle();
        // The note goes on the first page, as a square of 24 units (60 - 36) whose lower left
        // corner is 36 units from each axis.
        QPDFObjectHandle note = d->pdf->makeIndirectObject(QPDFObjectHandle::parse(
            "<< /Type /Annot /Subtype /Text /Rect [ 36 36 60 60 ] /Name /Comment >>"));
        note.replaceKey("/Contents", unicode(utf8));
        // A page without notes may have no array, so one is attached first. Handles share the
        // object they name, so the append below reaches the page.
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (!annots.isArray()) {
            annots = QPDFObjectHandle::newArray();
            page.replaceKey("/Annots", annots);
        }
        annots.appendItem(note);
    } catch (const std::exception& e) {
        *error = e.what();
        return false;
    }
    d->flags |= kPDDocIsModified;
    return true;
}

// Changes the window only: the file's /Title and the modified flag stay as they are. An unknown or
// closed view is passed over and the error text dropped.
void setWindowTitle(Host& host, HVDoc view, const std::string& utf8) {
    std::string error;
    if (Document* d = openOf(host, view, &error)) d->title = utf8;
}

std::string windowTitle(Host& host, HVDoc view) {
    std::string error;
    Document* d = openOf(host, view, &error);
    return d ? d->title : std::string();
}

// Only DocumentBlockedTest reports this; the operations here do not refuse a blocked document
// themselves.
void setDocumentBlocked(Host& host, HVDoc view, bool blocked) {
    std::string error;
    if (Document* d = openOf(host, view, &error)) d->blocked = blocked;
}

void closeView(Host& host, HVDoc view) {
    std::string error;
    Document* d = openOf(host, view, &error);
    if (!d) return;
    // Marked closed before the scripts are ended, so operations on the document already answer
    // that it is closed. The QPDF goes after the scripts, and bringForward comes last because it
    // passes over closed documents. A cached copy remains on disk until Documents is destroyed.
    d->closed = true;
    endDocumentScripts(host, &d->model);
    d->pdf.reset();
    bringForward(host.state());
}

// Closing brings the next open view forward, so repeated calls close them all and then return
// false.
bool closeActiveView(Host& host) {
    HVDoc view = activeView(host);
    if (!view) return false;
    closeView(host, view);
    return true;
}

std::string describeActiveView(Host& host) {
    HVDoc view = activeView(host);
    if (!view) return "no document open";
    Document& d = *view->doc;
    // A web document is named by its URL, another by its path, with a mark if it lies in the web
    // cache. A changed plain file reads: "a.pdf", /tmp/a.pdf, modified.
    std::string where = d.fromWeb ? "from " + d.url : d.platform;
    if (d.fs == webCacheFileSys(host) && !d.fromWeb) where += " (web cache)";
    return "\"" + d.title + "\", " + where + (d.flags & kPDDocIsModified ? ", modified" : "") +
           (d.permitted ? "" : ", changes may not be saved");
}

// Puts the operations above into the four tables the plug-in calls through. Helpers that return
// codes, such as saveCopy and filePath, are not served; the raising functions around them are.
void registerDocuments(Host::State& s) {
#define FH_VIEWER_(name) FH_SERVE(s, Viewer, name);
    FH_VIEWER_(GetActiveDoc)
    FH_VIEWER_(DocGetPDDoc)
    FH_VIEWER_(DocIsClosed)
    FH_VIEWER_(DocIsFromWeb)
    FH_VIEWER_(DocGetWindow)
    FH_VIEWER_(WindowGetTitle)
    FH_VIEWER_(GetSaveProgressMonitor)
#undef FH_VIEWER_
#define FH_MODEL_(name) FH_SERVE(s, DocModel, name);
    FH_MODEL_(PDDocGetFlags)
    FH_MODEL_(PDDocGetFile)
    FH_MODEL_(PDDocPermRequest)
    FH_MODEL_(PDDocSaveWithParams)
#undef FH_MODEL_
#define FH_SUPPORT_(name) FH_SERVE(s, Support, name);
    FH_SUPPORT_(FileGetFileSys)
    FH_SUPPORT_(FileGetPath)
    FH_SUPPORT_(FileGetURL)
#undef FH_SUPPORT_
    FH_SERVE(s, ViewerUI, DocumentBlockedTest);
}

}  // namespace fh
