#include "mail/temp_copy.h"

#include <cstring>

#include "plugin/except.h"
#include "unix/temp_path.h"

namespace {

void releaseQuietly(HSFileSys fs, HSPathName path) {
    if (path) HSQuietly([&] { Support::ReleasePath(fs, path); });
}

}  // namespace

int GetHexNibble(char*& p) {
    char c = *p;
    if (!c) return -1;
    ++p;
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

void UrlDecode(char* str) {
    if (!str) return;
    char* in = str;
    char* out = str;
    while (*in) {
        if (*in != '%') {
            *out++ = *in++;
            continue;
        }
        ++in;
        int high = GetHexNibble(in);
        int low = GetHexNibble(in);
        if (high >= 0 && low >= 0) *out++ = static_cast<char>(high * 16 + low);
    }
    *out = '\0';
}

char* GetUrlFileName(char* url) {
    UrlDecode(url);
    char* slash = std::strrchr(url, '/');
    char* name = slash ? slash + 1 : url;
    if (char* query = std::strchr(name, '?')) *query = '\0';
    return name;
}

const char* pwSafeFileName(char* bytes) {
    if (!bytes || !*bytes || !std::strcmp(bytes, ".") || !std::strcmp(bytes, "..")) return kDefaultDocumentName;
    for (char* c = bytes; *c; ++c) {
        auto u = static_cast<unsigned char>(*c);
        if (u == '/' || u < 0x20 || u == 0x7F) *c = '_';
    }
    return bytes;
}

HSText GetDocumentName(HVDoc view) {
    HSText name = nullptr;
    char* url = nullptr;
    HSTry([&] {
        if (HSBoolTrue(Viewer::DocIsFromWeb(view))) {
            url = Support::FileGetURL(DocModel::PDDocGetFile(Viewer::DocGetPDDoc(view)));
            if (url) name = SupportExtra::TextCreateFromEncoded(GetUrlFileName(url), kHSEncodingHost);
        } else if (HVWindow window = Viewer::DocGetWindow(view)) {
            name = SupportExtra::TextCreateEmpty();
            Viewer::WindowGetTitle(window, name);
        }
        if (!name) name = SupportExtra::TextCreateFromEncoded(kDefaultDocumentName, kHSEncodingHost);
        else if (HSBoolTrue(SupportExtra::TextIsEmpty(name)))
            SupportExtra::TextSetEncoded(name, kDefaultDocumentName, -1, kHSEncodingHost);
    });
    if (url) HSQuietly([&] { Support::MemFree(url); });
    return name;
}

HSPathName SaveTemporaryCopyOfDocument(HVDoc view, HSBool includeChanges) {
    // The plug-in's temporary folder and the copies in it are paths of the
    // default file system, asked for before there is any to release.
    HSFileSys fs = nullptr;
    HSPathName folder = nullptr;
    HSPathName target = nullptr;
    HSText name = nullptr;
    char* bytes = nullptr;
    bool saved = false;
    HSTry([&] {
        if (HSBoolTrue(Viewer::DocIsClosed(view))) return;
        PDDoc doc = Viewer::DocGetPDDoc(view);
        fs = Support::GetDefaultFileSys();
        folder = GetTempPath();
        name = GetDocumentName(view);
        if (!folder || !name) return;
        bytes = SupportExtra::TextCopyEncoded(name, kHSEncodingHost);
        SupportExtra::TextDestroy(name);
        name = nullptr;
        if (!bytes) return;
        target = Support::CreatePathName(fs, Core::AtomFromString("FolderPathName"), pwSafeFileName(bytes),
                                         folder);
        void* zero = nullptr;
        PDDocSaveParams params{};
        params.size = sizeof params;
        params.newPath = target;
        params.fileSys = fs;
        params.monitor = Viewer::GetSaveProgressMonitor(&zero);
        params.includeChanges = HSBoolTrue(includeChanges) ? 1 : 0;
        DocModel::PDDocSaveWithParams(doc, &params);
        saved = true;
    });
    if (bytes) HSQuietly([&] { Support::MemFree(bytes); });
    if (name) HSQuietly([&] { SupportExtra::TextDestroy(name); });
    releaseQuietly(fs, folder);
    if (saved) return target;
    releaseQuietly(fs, target);
    return nullptr;
}
