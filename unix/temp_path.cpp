#include "unix/temp_path.h"

#include "plugin/except.h"

namespace {

// The viewer's special folder: category 0 holds the per-user folders,
// kind 11 is the temporary one.
constexpr int32_t kUserFolders = 0;
constexpr int32_t kTemporaryFolder = 11;

void releaseQuietly(HSFileSys fs, HSPathName path) {
    if (path) HSQuietly([&] { Support::ReleasePath(fs, path); });
}

}  // namespace

HSPathName GetTempPath() {
    HSFileSys folderFs = nullptr;
    HSPathName folder = nullptr;
    HSPathName result = nullptr;
    HSFrameResult raised = HSTry([&] {
        HSFileSys fs = nullptr;
        HSPathName hostFolder = nullptr;
        if (Viewer::GetSpecialFolder(kUserFolders, kTemporaryFolder, HSBool{1}, &fs,
                                     &hostFolder) != 0)
            return;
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
    if (!raised) return result;
    releaseQuietly(folderFs, folder);
    // Made on the special folder's file system, and released there.
    if (result) HSQuietly([&] { Support::ReleasePath(folderFs, result); });
    return nullptr;
}
