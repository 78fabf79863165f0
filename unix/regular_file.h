// SPDX-License-Identifier: MIT
// Files the plug-in reads for a message: attachments are opened so that a
// FIFO, a device or a folder given as one can neither block the viewer nor
// feed it without end, and written files are kept within the file size
// limit, so that passing it is a refusal and not SIGXFSZ.
#ifndef POSTWICK_UNIX_REGULAR_FILE_H
#define POSTWICK_UNIX_REGULAR_FILE_H

#include <sys/stat.h>
#include <sys/types.h>

// Answer of pwOpenRegularFile for an entry that is there but is not a
// regular file (FIFO, device, folder, socket).
constexpr int kPWNotARegularFile = -2;

// Opens path for reading without waiting for a writer or a device, and
// answers the descriptor (close-on-exec, blocking again) once fstat on it
// shows a regular file; *info then holds what fstat said, and nothing
// should read past info->st_size. Otherwise -1 with errno set, or
// kPWNotARegularFile, and nothing is left open.
int pwOpenRegularFile(const char* path, struct stat* info);

// True when a file of size bytes may be written under the process's file
// size limit.
bool pwFitsFileSizeLimit(off_t size);

// EFBIG when a file of size bytes would pass the limit, else 0: for the
// callers that report a failure by errno.
int pwFileSizeLimitError(off_t size);

// Writes all length bytes to fd: a write may take fewer than asked (a
// file size limit, a signal), and the rest is written again until it all
// went or a write fails. False, with errno set, when it did not all go.
bool pwWriteAll(int fd, const char* data, size_t length);

#endif
