// SPDX-License-Identifier: MIT
#include "courier/base64.h"

#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "courier/io.h"

namespace courier {

namespace {

constexpr size_t kLineBytes = 57;
constexpr size_t kLineChars = 77;  // 76 and the newline
// A block of whole lines (912 KiB): the system calls, not the encoding,
// cost the most, so the blocks are large; they are the same whatever the
// size of the file.
constexpr size_t kBlockLines = 16384;
constexpr size_t kBlockBytes = kBlockLines * kLineBytes;
constexpr size_t kBlockChars = kBlockLines * kLineChars;
constexpr size_t kSlack = 16;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Signed16 = signed char __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Four groups of three bytes (of sixteen read) as their sixteen
// characters. Each group becomes one word, first byte highest, whose four
// six-bit fields are shifted into its four bytes in the order they are
// written; each field then gets the offset of its range of the alphabet
// (A-Z, a-z, 0-9, '+', '/'), found by a byte shuffle of a small table.
inline void encodeFourGroups(const unsigned char* in, char* out) {
    Bytes16 bytes;
    std::memcpy(&bytes, in, sizeof bytes);
    constexpr Bytes16 order = {2, 1, 0, 0, 5, 4, 3, 3, 8, 7, 6, 6, 11, 10, 9, 9};
    auto v = reinterpret_cast<Words4>(__builtin_shuffle(bytes, order));
    Words4 fields = ((v >> 18) & 0x3F) | ((v >> 4) & 0x3F00) | ((v << 10) & 0x3F0000) |
                    ((v << 24) & 0x3F000000);
    auto six = reinterpret_cast<Signed16>(fields);
    // 0..25 -> 13, 26..51 -> 0, 52..61 -> 1..10, 62 -> 11, 63 -> 12.
    Signed16 range = (six - 51) & (six > 51);
    range |= (six < 26) & 13;
    constexpr Signed16 offsets = {'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                                  '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62,
                                  '/' - 63, 'A',      0,        0};
    Signed16 chars = six + __builtin_shuffle(offsets, range);
    std::memcpy(out, &chars, sizeof chars);
}

// Whole lines of 57 bytes: five times four groups (the last reads and
// writes past the line, which the newline and the next line overwrite).
[[gnu::target_clones("avx2", "ssse3", "default")]] char* encodeFullLines(const unsigned char* in,
                                                                         size_t lines, char* out) {
    for (size_t l = 0; l < lines; ++l, in += kLineBytes, out += kLineChars) {
        encodeFourGroups(in, out);
        encodeFourGroups(in + 12, out + 16);
        encodeFourGroups(in + 24, out + 32);
        encodeFourGroups(in + 36, out + 48);
        encodeFourGroups(in + 48, out + 64);
        out[kLineChars - 1] = '\n';
    }
    return out;
}

char* encodeTail(const unsigned char* in, size_t n, char* out) {
    for (; n >= 3; n -= 3, in += 3) {
        *out++ = kAlphabet[in[0] >> 2];
        *out++ = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
        *out++ = kAlphabet[((in[1] & 15) << 2) | (in[2] >> 6)];
        *out++ = kAlphabet[in[2] & 63];
    }
    if (n > 0) {
        unsigned b1 = n > 1 ? in[1] : 0;
        *out++ = kAlphabet[in[0] >> 2];
        *out++ = kAlphabet[((in[0] & 3) << 4) | (b1 >> 4)];
        *out++ = n > 1 ? kAlphabet[(b1 & 15) << 2] : '=';
        *out++ = '=';
    }
    return out;
}

}  // namespace

uint64_t base64Size(uint64_t n) {
    uint64_t chars = (n + 2) / 3 * 4;
    return chars + (chars + 75) / 76;
}

size_t base64Lines(const unsigned char* in, size_t n, char* out) {
    size_t lines = n / kLineBytes;
    char* w = encodeFullLines(in, lines, out);
    size_t rest = n - lines * kLineBytes;
    if (rest > 0) {
        w = encodeTail(in + lines * kLineBytes, rest, w);
        *w++ = '\n';
    }
    return static_cast<size_t>(w - out);
}

std::string base64Text(std::string_view text) {
    std::string in(text);
    in.append(kSlack, '\0');
    std::string out(base64Size(text.size()) + kSlack, '\0');
    auto* bytes = reinterpret_cast<const unsigned char*>(in.data());
    out.resize(base64Lines(bytes, text.size(), out.data()));
    return out;
}

int base64File(int in, int out, uint64_t* written, bool* readFailed) {
    *written = 0;
    *readFailed = false;
    auto* data = static_cast<unsigned char*>(std::malloc(kBlockBytes + kSlack));
    auto* text = static_cast<char*>(std::malloc(kBlockChars + kSlack));
    int error = data && text ? 0 : ENOMEM;
    for (off_t at = 0; error == 0;) {
        size_t n = 0;
        error = preadFull(in, data, kBlockBytes, at, &n);
        if (error != 0) {
            *readFailed = true;
            break;
        }
        if (n == 0) break;
        at += static_cast<off_t>(n);
        std::memset(data + n, 0, kSlack);
        size_t length = base64Lines(data, n, text);
        error = writeFull(out, text, length);
        if (error == 0) *written += length;
        if (n < kBlockBytes) break;
    }
    std::free(text);
    std::free(data);
    return error;
}

}  // namespace courier
