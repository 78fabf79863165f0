// SPDX-License-Identifier: MIT
// The stand-in's file systems, as tests see them: the default POSIX file
// system, a second one that caches documents opened from the web, the
// path objects of both, and the private per-user folder behind the
// viewer's temporary special folder.
#ifndef POSTWICK_HOST_FILES_FILE_SYSTEM_H
#define POSTWICK_HOST_FILES_FILE_SYSTEM_H

#include <cstdint>
#include <string>

#include "host/folvhost.h"

namespace fh {

// Error codes of the file operations; GetErrorString gives the latest
// message of each, naming the path and the reason.
constexpr HSErrorCode kFHErrFileSystem = 0x48534601;  // a system call failed
constexpr HSErrorCode kFHErrNotPrivate = 0x48534602;  // per-user folder refused
constexpr HSErrorCode kFHErrExists = 0x48534603;      // folder already there

// Path kinds accepted by CreatePathName, by atom string. A folder entry's
// pathSpec is the entry name (a const char*) inside the relativeTo folder; a
// POSIX path's pathSpec is a const char* path, absolute, or relative to
// relativeTo. On the web cache, POSIX paths are taken inside its root.
constexpr const char* kFolderPathKind = "FolderPathName";
constexpr const char* kPosixPathKind = "POSIXPath";

HSFileSys defaultFileSys(Host& host);
HSFileSys webCacheFileSys(Host& host);

// Path objects handed out and not yet released, on both file systems.
size_t livePaths(Host& host);

// For the services that keep paths (cabinets): a new path naming the same
// place, or a code (with its message recorded); a check that aborts on a
// path that is not live on fs; and the release.
HSErrorCode duplicatePath(HSFileSys fs, HSPathName path, HSPathName* out);
void checkLivePath(HSFileSys fs, HSPathName path, const char* op);
void releaseLivePath(HSFileSys fs, HSPathName path);
// The file name of the path, its last entry, in UTF-8.
std::string pathDisplayName(HSFileSys fs, HSPathName path);

// For the documents. A new path object on fs naming `where`, a path inside
// that file system ("/" its root), counted as a host allocation: the code,
// with its message, when refused.
HSErrorCode makePath(HSFileSys fs, const std::string& where, HSPathName* out);
// The POSIX path of a live path, and of a place on fs.
std::string platformPath(HSFileSys fs, HSPathName path);
std::string platformPathOf(HSFileSys fs, const std::string& where);
// Makes the folder behind the web cache, checked as the per-user folder
// is; the code, with its message, when it cannot.
HSErrorCode prepareWebCacheFolder();

// Where the per-user folder is: $FOLVHOST_TMPDIR when set and not empty,
// else ${TMPDIR:-/tmp}/folvhost-<uid>. Read at each request. The folder is
// refused unless this is an absolute path on which no symbolic link
// belongs to anyone but root or the user, and the folder itself is a
// folder of the user's, mode 0700.
std::string privateFolderLocation();
// The root of the web cache inside the per-user folder.
std::string webCacheRoot();

// Makes the nth call from now (1: the next one) of a file operation fail,
// by its SupportTable or ViewerTable name ("CreatePathName",
// "GetSpecialFolder", ...). Operations that answer with a code answer
// kHSErrInjected; the others raise it. 0 clears.
void failFileOperation(Host& host, const std::string& operation, uint64_t nth = 1);

}  // namespace fh

#endif
