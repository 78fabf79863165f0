// SPDX-License-Identifier: MIT
#include "unix/regular_file.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

int pwOpenRegularFile(const char* path, struct stat* info) {
    if (!path || !info) {
        errno = EINVAL;
        return -1;
    }
    // O_NONBLOCK: opening a FIFO with no writer would wait for one.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    if (fstat(fd, info) != 0) {
        // The close below may overwrite errno, so the fstat error is kept for the caller.
        int saved = errno;
        close(fd);
        errno = saved;
        return -1;
    }
    // Checked on what was opened, not on the name, which may change.
    if (!S_ISREG(info->st_mode)) {
        close(fd);
        return kPWNotARegularFile;
    }
    int flags = fcntl(fd, F_GETFL);
    // Best effort: if either fcntl call fails, the descriptor is still returned, in non-blocking
    // mode.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool pwFitsFileSizeLimit(off_t size) {
    struct rlimit limit;
    // A limit that cannot be read counts as no limit.
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
    // A negative size is refused before the unsigned cast could make it huge; a size equal to the
    // limit still fits.
    return size >= 0 && static_cast<rlim_t>(size) <= limit.rlim_cur;
}

int pwFileSizeLimitError(off_t size) { return pwFitsFileSizeLimit(size) ? 0 : EFBIG; }

bool pwWriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // After 4 of 10 bytes are taken, the next write starts at offset 4 with 6 left.
        data += n;
        length -= static_cast<size_t>(n);
    }
    return true;
}
