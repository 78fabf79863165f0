// SPDX-License-Identifier: MIT
#include "unix/temp_path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"

namespace {

// The viewer's special folder: category 0 holds the per-user folders,
// kind 11 is the temporary one.
constexpr int32_t kUserFolders = 0;
constexpr int32_t kTemporaryFolder = 11;

}  // namespace

HSPathName GetTempPath(HSErrorCode* why) {
    if (why) *why = 0;
    HSFileSys folderFs = nullptr;
    HSPathName folder = nullptr;
    HSPathName result = nullptr;
    HSErrorCode refused = 0;
    HSFrameResult raised = HSTry([&] {
        HSFileSys fs = nullptr;
        HSPathName hostFolder = nullptr;
        refused =
            Viewer::GetSpecialFolder(kUserFolders, kTemporaryFolder, HSBool{1}, &fs, &hostFolder);
        if (refused != 0) return;
        folderFs = fs;
        folder = hostFolder;
        HSPathName ours = Support::CreatePathName(fs, Core::AtomFromString("FolderPathName"),
                                                  "Postwick", hostFolder);
        if (!ours) {
            Support::ReleasePath(fs, hostFolder);
            folder = nullptr;
            return;
        }
        result = ours;
        // Already there after the first send; that answer is no failure.
        Support::CreateFolder(Support::GetDefaultFileSys(), ours, HSBool{0});
        Support::ReleasePath(fs, hostFolder);
        folder = nullptr;
    });
    if (!raised) {
        if (why && !result) *why = refused ? refused : kHSErrBadParameter;
        return result;
    }
    if (why) *why = raised.code;
    miReleasePathQuietly(folderFs, folder);
    // Made on the special folder's file system, and released there.
    miReleasePathQuietly(folderFs, result);
    return nullptr;
}

namespace {

// A per-send folder left empty: its copy was removed by whoever took it.
// Only old ones: a send of another viewer may be about to save into a new
// one.
void removeEmptySendFolders(const std::string& folder) {
    constexpr time_t kOld = 3600;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    time_t now = time(nullptr);
    while (dirent* e = readdir(dir)) {
        if (std::strncmp(e->d_name, "tmpar", 5) != 0) continue;
        std::string path = folder + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
            now - st.st_mtime > kOld)
            rmdir(path.c_str());  // only when empty
    }
    closedir(dir);
}

}  // namespace

void pwCheckTempFolderAtStartUp() {
    HSErrorCode why = 0;
    HSPathName folder = GetTempPath(&why);
    if (folder) {
        HSQuietly([&] {
            HSFileSys fs = Support::GetDefaultFileSys();
            char* text = nullptr;
            HSWithCleanup([&] { text = Support::PathToPlatformString(fs, folder, nullptr); },
                          [&] { miReleasePathQuietly(fs, folder); });
            if (text) {
                removeEmptySendFolders(text);
                Support::MemFree(text);
            }
        });
        return;
    }
    HSQuietly([&] { pwAlertTempFolder(why); });
}

void pwAlertTempFolder(HSErrorCode why) {
    char reason[512];
    miHostErrorReason(why, reason, sizeof reason);
    miAlertFormatted(IDS_MAILERR_TEMP_FOLDER, reason);
}
