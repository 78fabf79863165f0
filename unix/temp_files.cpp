// SPDX-License-Identifier: MIT
#include "unix/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// A file or folder a client reads, and the process it waits for.
struct Held {
    std::string item;
    pid_t pid;
    bool child;  // started by this run: its end can be seen without collecting it
    bool ended;  // seen ended, and marked so
};

std::vector<std::string> gNotedFolders;
std::vector<Held> gHeld;

std::string runningMarker(const std::string& item) { return item + ".running"; }
std::string endedMarker(const std::string& item) { return item + ".ended"; }

// Whether pid has ended. A child of this run is looked at without being
// collected: the process starter collects it. Another run's is gone when
// no process has its pid; one that has it, whoever's, keeps it held.
bool hasEnded(const Held& h) {
    if (h.pid <= 0) return false;  // a marker without its pid: nobody can say
    if (!h.child) return kill(h.pid, 0) != 0 && errno == ESRCH;
    for (;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(h.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0)
            return info.si_pid == h.pid;
        if (errno != EINTR) return errno == ECHILD;  // collected already
    }
}

// The end seen now: the marker's time is when, so the hour counts from here.
void markEnded(Held& h) {
    std::string ended = endedMarker(h.item);
    if (rename(runningMarker(h.item).c_str(), ended.c_str()) != 0) {
        int fd = open(ended.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) close(fd);
    }
    utimensat(AT_FDCWD, ended.c_str(), nullptr, 0);
    h.ended = true;
}

bool ownedBy(const struct stat& st) { return st.st_uid == geteuid(); }

// A send's folder with the files in it, or a body file; only our own.
void removeItem(const std::string& item) {
    struct stat st;
    if (lstat(item.c_str(), &st) == 0 && ownedBy(st)) {
        if (S_ISDIR(st.st_mode)) {
            if (DIR* dir = opendir(item.c_str())) {
                while (dirent* e = readdir(dir))
                    if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, ".."))
                        unlink((item + "/" + e->d_name).c_str());
                closedir(dir);
            }
            rmdir(item.c_str());
        } else {
            unlink(item.c_str());
        }
    }
    unlink(endedMarker(item).c_str());
}

// True when h is done with: removed, or gone already.
bool sweepOne(Held& h, time_t now) {
    if (!h.ended) {
        if (!hasEnded(h)) return false;
        markEnded(h);
    }
    struct stat st;
    if (lstat(endedMarker(h.item).c_str(), &st) != 0) return true;  // someone else swept it
    if (now - st.st_mtime < kPWHeldFileGrace) return false;
    removeItem(h.item);
    return true;
}

void hold(const std::string& item, pid_t pid, bool child, bool ended) {
    for (const Held& h : gHeld)
        if (h.item == item) return;
    gHeld.push_back({item, pid, child, ended});
}

// The marker of a client started now: what a later run reads if this one
// ends before the client does.
void writeRunningMarker(const std::string& item, pid_t pid) {
    int fd = open(runningMarker(item).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    std::string text = std::to_string(pid) + "\n";
    pwWriteAll(fd, text.data(), text.size());
    close(fd);
}

pid_t pidIn(const std::string& marker) {
    int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[32] = "";
    ssize_t n = readSome(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return -1;
    text[n] = '\0';
    char* end = nullptr;
    long pid = std::strtol(text, &end, 10);
    return end != text && pid > 0 ? static_cast<pid_t>(pid) : -1;
}

// "tmparXXXXXX" and the suffix: the item the marker stands for, or empty.
std::string itemOf(const std::string& folder, const char* name, const char* suffix) {
    size_t n = std::strlen(name), k = std::strlen(suffix);
    if (n != 11 + k || std::strncmp(name, "tmpar", 5) != 0 || std::strcmp(name + 11, suffix) != 0)
        return {};
    return folder + "/" + std::string(name, 11);
}

std::string parentOf(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? std::string(path, static_cast<size_t>(slash - path)) : std::string();
}

}  // namespace

void pwNoteSendFolder(const char* folder) {
    if (!folder) return;
    try {
        gNotedFolders.emplace_back(folder);
    } catch (...) {
        // Not noted, the folder stays: no worse than no sweep at all.
    }
}

void pwHoldForClient(pid_t pid, const char* bodyFile, const char* attachment) {
    if (pid <= 0) return;
    try {
        if (bodyFile) {
            hold(bodyFile, pid, true, false);
            writeRunningMarker(bodyFile, pid);
        }
        if (!attachment) return;
        auto noted = std::find(gNotedFolders.begin(), gNotedFolders.end(), parentOf(attachment));
        if (noted == gNotedFolders.end()) return;
        std::string folder = *noted;
        gNotedFolders.erase(noted);
        hold(folder, pid, true, false);
        writeRunningMarker(folder, pid);
    } catch (...) {
        // Not held, the files stay: the client reads them all the same.
    }
}

void pwSweepHeldFiles() {
    time_t now = time(nullptr);
    // A noted folder that is gone was removed by its send.
    std::erase_if(gNotedFolders, [](const std::string& f) { return access(f.c_str(), F_OK) != 0; });
    std::erase_if(gHeld, [now](Held& h) { return sweepOne(h, now); });
}

void pwSweepHeldFilesAtStartUp(const char* folder) {
    if (!folder) return;
    if (DIR* dir = opendir(folder)) {
        try {
            while (dirent* e = readdir(dir)) {
                std::string item = itemOf(folder, e->d_name, ".running");
                if (!item.empty()) {
                    hold(item, pidIn(runningMarker(item)), false, false);
                } else if (!(item = itemOf(folder, e->d_name, ".ended")).empty()) {
                    hold(item, -1, false, true);
                }
            }
        } catch (...) {
            // What was not taken over is taken at the next start.
        }
        closedir(dir);
    }
    pwSweepHeldFiles();
}

size_t pwHeldFileCount() { return gHeld.size(); }

void pwHeldFilesTerm() {
    std::vector<std::string>().swap(gNotedFolders);
    std::vector<Held>().swap(gHeld);
}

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
    } else {
        pwNoteSendFolder(subfolder);
    }
    Support::MemFree(subfolder);
    return destination;
}
