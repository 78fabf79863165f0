// SPDX-License-Identifier: MIT
// Whole reads and writes on descriptors, with the errno of a failure.
#ifndef POSTWICK_COURIER_IO_H
#define POSTWICK_COURIER_IO_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace courier {

// Writes all of data; 0 or the errno (EFBIG past RLIMIT_FSIZE).
int writeFull(int fd, const void* data, size_t n);
inline int writeFull(int fd, std::string_view s) { return writeFull(fd, s.data(), s.size()); }

// Reads up to n bytes at offset; fewer only at the end of the file.
int preadFull(int fd, void* data, size_t n, off_t offset, size_t* got);

// Reads fd to its end into out, at most limit bytes; 0, EFBIG past limit,
// or the errno. Throws std::bad_alloc.
int readAll(int fd, std::string& out, size_t limit);

// Fills bytes from the kernel's random source; should that fail, from
// the clock and the process, so that names made of them still differ.
void randomBytes(unsigned char* bytes, size_t size);

// Copies in (from offset 0) to out; 0 or errno.
int copyFile(int in, int out);

// The system's words for an errno.
std::string reason(int error);

}  // namespace courier

#endif
