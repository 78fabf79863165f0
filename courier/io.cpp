// SPDX-License-Identifier: MIT
#include "courier/io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace courier {

int writeFull(int fd, const void* data, size_t n) {
    auto* p = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) return errno;
        if (w == 0) return EIO;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

int preadFull(int fd, void* data, size_t n, off_t offset, size_t* got) {
    *got = 0;
    auto* p = static_cast<char*>(data);
    while (*got < n) {
        ssize_t r = pread(fd, p + *got, n - *got, offset + static_cast<off_t>(*got));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) break;
        *got += static_cast<size_t>(r);
    }
    return 0;
}

int readAll(int fd, std::string& out, size_t limit) {
    char buffer[65536];
    for (;;) {
        ssize_t r = read(fd, buffer, sizeof buffer);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return errno;
        if (r == 0) return 0;
        if (out.size() + static_cast<size_t>(r) > limit) return EFBIG;
        out.append(buffer, static_cast<size_t>(r));
    }
}

int readFile(const std::string& path, std::string& out, size_t limit) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return errno;
    int error = readAll(fd, out, limit);
    close(fd);
    return error;
}

int copyFile(int in, int out) {
    char buffer[65536];
    for (off_t at = 0;;) {
        size_t got = 0;
        if (int error = preadFull(in, buffer, sizeof buffer, at, &got)) return error;
        if (got == 0) return 0;
        if (int error = writeFull(out, buffer, got)) return error;
        at += static_cast<off_t>(got);
    }
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace courier
