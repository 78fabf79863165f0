// SPDX-License-Identifier: MIT
#include "mail/temp_copy.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plugin/except.h"
#include "support/mimemory.h"
#include "unix/temp_files.h"
#include "unix/temp_path.h"

namespace {

// Derives a safe file name for a document and saves a copy of it under that name in a freshly made
// folder. Both public save functions end in one worker, which takes the name from the URL or
// window title, makes the folder, builds the path and saves. Host calls can raise, so the worker
// runs them in a frame, keeps what it acquires outside that frame and cleans up after it. Its send
// variant also notes the folder once the save succeeded. Removal undoes the work in reverse, the
// file before its folder.
HSPathName saveCopy(HVDoc view, HSBool includeChanges, PWCopyFailure* why, bool forSend);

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

// Works in one buffer because out never passes in: each escape reads up to three characters and
// writes at most one. So "a%20b" becomes "a b", and "100%" becomes "100".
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
        // Two separate statements, because each call moves in and the high digit must be read
        // first.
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

// Returns either bytes itself or a constant, so the caller frees bytes and never the result.
const char* pwSafeFileName(char* bytes) {
    if (!bytes || !*bytes || !std::strcmp(bytes, ".") || !std::strcmp(bytes, ".."))
        return kDefaultDocumentName;
    for (char* c = bytes; *c; ++c) {
        // Unsigned, since a plain char may be signed and bytes from 0x80 up would then count as
        // control characters.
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
            if (url)
                name = SupportExtra::TextCreateFromEncoded(GetUrlFileName(url), kHSEncodingHost);
        } else if (HVWindow window = Viewer::DocGetWindow(view)) {
            name = SupportExtra::TextCreateEmpty();
            Viewer::WindowGetTitle(window, name);
        }
        // Null here means no URL or no window; empty can come from a URL ending in '/'.
        if (!name)
            name = SupportExtra::TextCreateFromEncoded(kDefaultDocumentName, kHSEncodingHost);
        else if (HSBoolTrue(SupportExtra::TextIsEmpty(name)))
            SupportExtra::TextSetEncoded(name, kDefaultDocumentName, -1, kHSEncodingHost);
    });
    if (url) HSQuietly([&] { Support::MemFree(url); });
    return name;
}

// Entry 7's copy is its caller's: only a send's is removed by the plug-in.
HSPathName SaveTemporaryCopyOfDocument(HVDoc view, HSBool includeChanges) {
    return saveCopy(view, includeChanges, nullptr, false);
}

HSPathName pwSaveTemporaryCopy(HVDoc view, HSBool includeChanges, PWCopyFailure* why) {
    return saveCopy(view, includeChanges, why, true);
}

namespace {

HSPathName saveCopy(HVDoc view, HSBool includeChanges, PWCopyFailure* why, bool forSend) {
    PWCopyFailure ignored;
    PWCopyFailure& failure = why ? *why : ignored;
    // Reset first, so that every early return leaves a defined reason.
    failure = PWCopyFailure{};
    // The plug-in's temporary folder and the copies in it are paths of the
    // default file system, asked for before there is any to release.
    HSFileSys fs = nullptr;
    HSPathName folder = nullptr;
    HSPathName own = nullptr;  // the send's own folder
    HSPathName target = nullptr;
    HSText name = nullptr;
    char* bytes = nullptr;
    char* place = nullptr;  // the send's own folder, made, as a POSIX path
    bool saved = false;
    // A raise skips the rest of this body, so everything it acquires is declared above, where the
    // clean-up can still reach it.
    HSFrameResult failed = HSTry([&] {
        if (HSBoolTrue(Viewer::DocIsClosed(view))) return;
        PDDoc doc = Viewer::DocGetPDDoc(view);
        fs = Support::GetDefaultFileSys();
        folder = GetTempPath(&failure.code);
        if (!folder) {
            failure.noFolder = true;
            return;
        }
        name = GetDocumentName(view);
        if (!name) return;
        bytes = SupportExtra::TextCopyEncoded(name, kHSEncodingHost);
        SupportExtra::TextDestroy(name);
        // Cleared so that the clean-up does not destroy it a second time.
        name = nullptr;
        if (!bytes) return;
        // Made exclusively and private: the copy keeps the document's name
        // and is this send's alone.
        char* folderText = Support::PathToPlatformString(fs, folder, nullptr);
        if (!folderText) return;
        place = pwUnixTempNameTemplate(folderText);
        Support::MemFree(folderText);
        if (!place) {
            failure.code = kPWErrNoMemory;
            return;
        }
        // mkdtemp writes the folder's final name into place. On failure place is nulled, so the
        // clean-up below has no folder to remove.
        if (!mkdtemp(place)) {
            Support::MemFree(place);
            place = nullptr;
            failure.noFolder = true;
            failure.code = kHSErrBadParameter;
            return;
        }
        own = Support::CreatePathName(fs, Core::AtomFromString("FolderPathName"),
                                      std::strrchr(place, '/') + 1, folder);
        target = Support::CreatePathName(fs, Core::AtomFromString("FolderPathName"),
                                         pwSafeFileName(bytes), own);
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
    // A code recorded inside the body is more specific and is kept.
    if (failed && !failure.code) failure.code = failed.code;
    if (bytes) HSQuietly([&] { Support::MemFree(bytes); });
    miDestroyTextQuietly(name);
    miReleasePathQuietly(fs, folder);
    miReleasePathQuietly(fs, own);
    if (place) {
        // What a failed save left goes with its folder.
        if (!saved && target) HSQuietly([&] { Support::FileSysRemove(fs, target); });
        // rmdir removes only an empty folder, hence the file goes first.
        if (!saved) rmdir(place);
        if (saved && forSend) pwNoteSendFolder(place);
        HSQuietly([&] { Support::MemFree(place); });
    }
    if (saved) return target;
    miReleasePathQuietly(fs, target);
    return nullptr;
}

}  // namespace

void pwRemoveTemporaryCopy(HSFileSys fs, HSPathName copy) {
    char* text = nullptr;
    HSQuietly([&] { text = Support::PathToPlatformString(fs, copy, nullptr); });
    // The raise is held back until the path text is freed, then passed on.
    HSFrameResult failed = HSTry([&] { Support::FileSysRemove(fs, copy); });
    // The send's own folder, when the copy lies in one: empty now.
    if (char* slash = text ? std::strrchr(text, '/') : nullptr) {
        *slash = '\0';
        const char* folder = std::strrchr(text, '/');
        // With "/t/tmparQ1w2E3/a.pdf", text is now "/t/tmparQ1w2E3" and the name tested is
        // "tmparQ1w2E3". The prefix test keeps other parent folders in place.
        if (!failed && folder && std::strncmp(folder + 1, "tmpar", 5) == 0) rmdir(text);
    }
    if (text) HSQuietly([&] { Support::MemFree(text); });
    if (failed) HSRaise(failed.code);
}
