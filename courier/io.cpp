// SPDX-License-Identifier: MIT
#include "courier/io.h"

#include <fcntl.h>
#include <sys/random.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>

#include <cerrno>
#include <cstring>

namespace courier {

// Repeats the raw system calls until a whole read, write or copy is done, and hands back 0 or the
// errno of what failed. An interrupted call is made again, and a short one goes on from where it
// stopped. The copy is built on the positional read and the full write; the random bytes and the
// error text stand apart.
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
        // Tested before the append, so out is never taken past limit; what it held on entry counts
        // too, and exactly limit bytes still pass.
        if (out.size() + static_cast<size_t>(r) > limit) return EFBIG;
        out.append(buffer, static_cast<size_t>(r));
    }
}

void randomBytes(unsigned char* bytes, size_t size) {
    if (getrandom(bytes, size, 0) == static_cast<ssize_t>(size)) return;
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    static uint64_t calls = 0;
    // The count makes two calls within one clock reading start from different values.
    uint64_t x = static_cast<uint64_t>(t.tv_nsec) ^ (static_cast<uint64_t>(getpid()) << 32) ^
                 (++calls * 0x9E3779B97F4A7C15u);
    for (size_t i = 0; i < size; ++i) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDu;
        bytes[i] = static_cast<unsigned char>(x >> 56);
    }
}

int copyFile(int in, int out) {
    char buffer[65536];
    for (off_t at = 0;;) {
        size_t got = 0;
        if (int error = preadFull(in, buffer, sizeof buffer, at, &got)) return error;
        // A file of exactly 65536 bytes takes two rounds: a full one, then this empty one.
        if (got == 0) return 0;
        if (int error = writeFull(out, buffer, got)) return error;
        at += static_cast<off_t>(got);
    }
}

std::string reason(int error) { return std::strerror(error); }

}  // namespace courier
