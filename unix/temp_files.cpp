// SPDX-License-Identifier: MIT
#include "unix/temp_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "support/mimemory.h"
#include "unix/regular_file.h"
#include "unix/temp_path.h"
#include "plugin/except.h"
#include "resources/strings.h"

namespace {

constexpr size_t kCopyBlock = 4096;

char* hostString(size_t size) {
    return static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(size)));
}

ssize_t readSome(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t n = read(fd, buffer, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// The part after the last '/', the first character excepted: a path with
// no '/' after its first character is the name as it stands.
const char* fileNamePart(const char* path) {
    for (size_t i = std::strlen(path); i > 1; --i)
        if (path[i - 1] == '/') return path + i;
    return path;
}

// Copies source to a new file destination. On any failure nothing is left
// at destination: a short copy handed on would go out as the attachment.
// Only a regular file is copied, and no further than the size it had when
// opened; a copy that would pass the file size limit is not begun.
bool copyFile(const char* source, const char* destination) {
    struct stat info;
    int in = pwOpenRegularFile(source, &info);
    if (in < 0) return false;
    if (!pwFitsFileSizeLimit(info.st_size)) {
        close(in);
        return false;
    }
    int out = open(destination, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = true;
    off_t left = info.st_size;
    char block[kCopyBlock];
    while (ok && left > 0) {
        ssize_t n = readSome(
            in, block,
            left < static_cast<off_t>(sizeof block) ? static_cast<size_t>(left) : sizeof block);
        if (n == 0) break;
        ok = n > 0 && pwWriteAll(out, block, static_cast<size_t>(n));
        if (ok) left -= n;
    }
    if (in >= 0) close(in);
    // Some file systems report a failed write only at close.
    ok = close(out) == 0 && ok;
    if (!ok) unlink(destination);
    return ok;
}

}  // namespace

char* pwUnixTempFolderString() {
    // The file system first: the folder's path is released on it whatever
    // happens after.
    HSFileSys fs = nullptr;
    if (HSTry([&] { fs = Support::GetDefaultFileSys(); })) return nullptr;
    HSPathName folder = GetTempPath();
    if (!folder) return nullptr;
    char* text = nullptr;
    HSFrameResult raised =
        HSTry([&] { text = Support::PathToPlatformString(fs, folder, nullptr); });
    miReleasePathQuietly(fs, folder);
    char* result = text;
    if (raised && result) {
        Support::MemFree(result);
        result = nullptr;
    }
    return result;
}

char* pwUnixTempNameTemplate(const char* folder) {
    if (!folder) return nullptr;
    size_t size = std::strlen(folder) + 13;  // "/tmparXXXXXX" and the terminator
    char* name = hostString(size);
    if (name) std::snprintf(name, size, "%s/tmparXXXXXX", folder);
    return name;
}

char* pwUnixSaveTextInTempFile(const char* text, size_t length) {
    if (!text) return nullptr;
    char* folder = pwUnixTempFolderString();
    if (!folder) return nullptr;
    char* name = pwUnixTempNameTemplate(folder);
    Support::MemFree(folder);
    if (!name) return nullptr;
    // Exclusive creation, mode 0600; not inherited by the programs started.
    // Past the file size limit the write would end the viewer.
    int fd = pwFitsFileSizeLimit(static_cast<off_t>(length)) ? mkostemp(name, O_CLOEXEC) : -1;
    if (fd < 0) {
        Support::MemFree(name);
        return nullptr;
    }
    bool ok = pwWriteAll(fd, text, length);
    ok = close(fd) == 0 && ok;
    if (!ok) {
        unlink(name);
        Support::MemFree(name);
        return nullptr;
    }
    return name;
}

char* pwUnixSaveCopyOfFileInTempSubfolder(const char* utf8Path) {
    if (!utf8Path) return nullptr;
    char* folder = pwUnixTempFolderString();
    if (!folder) return nullptr;
    char* subfolder = pwUnixTempNameTemplate(folder);
    Support::MemFree(folder);
    if (!subfolder) return nullptr;
    if (!mkdtemp(subfolder)) {
        Support::MemFree(subfolder);
        return nullptr;
    }
    char* local = nullptr;
    char* destination = nullptr;
    bool copied = false;
    // mkdtemp makes the folder 0700; it is meant to be like any other.
    if (chmod(subfolder, 0755) == 0) local = unix_locale_from_utf8(utf8Path);
    if (local) {
        const char* name = fileNamePart(local);
        size_t size = std::strlen(subfolder) + std::strlen(name) + 2;
        destination = hostString(size);
        if (destination) {
            std::snprintf(destination, size, "%s/%s", subfolder, name);
            copied = copyFile(local, destination);
        }
        Support::MemFree(local);
    }
    if (!copied) {
        if (destination) Support::MemFree(destination);
        rmdir(subfolder);
        destination = nullptr;
    }
    Support::MemFree(subfolder);
    return destination;
}
