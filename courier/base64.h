// SPDX-License-Identifier: MIT
// Base64 (RFC 2045) in lines of 76 characters, for the attachment and the
// body of a message. Streams a file through two fixed buffers, so that the
// memory used does not grow with the attachment.
#ifndef POSTWICK_COURIER_BASE64_H
#define POSTWICK_COURIER_BASE64_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace courier {

// The characters of n bytes in lines of 76, each line ended by '\n'.
uint64_t base64Size(uint64_t n);

// Encodes n bytes, a whole number of 57-byte lines unless it is the last
// piece, into out, which holds base64Size(n) + 16 characters; in must be
// readable 16 bytes past n. Returns the characters written.
size_t base64Lines(const unsigned char* in, size_t n, char* out);

// The encoding of text, in lines. Throws std::bad_alloc.
std::string base64Text(std::string_view text);

// Encodes the whole of the file open as in, read with pread from offset
// 0, to out. Returns 0, or the errno of the read or the write that failed
// (*readFailed then tells which). *written counts what went to out.
int base64File(int in, int out, uint64_t* written, bool* readFailed);

}  // namespace courier

#endif
