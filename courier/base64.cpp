// SPDX-License-Identifier: MIT
#include "courier/base64.h"

#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "courier/io.h"

namespace courier {

namespace {

constexpr size_t kLineBytes = 57;
constexpr size_t kLineChars = 77;  // 76 and the newline
// A block of whole lines (912 KiB in, 1.2 MiB out): small enough that its
// text is still in the cache when it is written, large enough that the
// system calls cost little; the same whatever the size of the file.
constexpr size_t kStreamLines = 16384;
constexpr size_t kStreamBytes = kStreamLines * kLineBytes;
constexpr size_t kStreamChars = kStreamLines * kLineChars;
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

namespace {

// The stream of a file in blocks, each read, encoded and written at its
// own place in out by whichever worker takes it next. Writing to the page
// cache costs about as much as the reading and the encoding together; done
// side by side the three take little more than the writing alone, and
// each worker writes text it has just made, still in its own cache. Every
// block but the last has the same size in text, so that its place is
// known before the blocks before it are written. The buffers are of a
// fixed size: the memory does not grow with the file.
class Stream {
public:
    static constexpr size_t kWorkers = 2;

    Stream(int in, int out, off_t base) : m_in(in), m_out(out), m_base(base) {}

    // 0 or the first errno; *readFailed when it was a read's.
    int run(uint64_t* written, bool* readFailed);

private:
    void work();
    bool block(uint64_t index, unsigned char* data, char* text);
    void fail(int error, bool read);

    int m_in, m_out;
    off_t m_base;
    std::atomic<uint64_t> m_next{0};
    std::atomic<uint64_t> m_written{0};
    std::atomic<uint64_t> m_end{UINT64_MAX};  // the block after the last
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    int m_error = 0;
    bool m_readFailed = false;
};

void Stream::fail(int error, bool read) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_error == 0) {
        m_error = error;
        m_readFailed = read;
    }
    m_stop = true;
}

bool Stream::block(uint64_t index, unsigned char* data, char* text) {
    size_t n = 0;
    if (int error =
            preadFull(m_in, data, kStreamBytes, static_cast<off_t>(index * kStreamBytes), &n)) {
        fail(error, true);
        return false;
    }
    if (n < kStreamBytes) {
        uint64_t end = m_end.load();
        while (index + 1 < end && !m_end.compare_exchange_weak(end, index + 1)) {}
    }
    std::memset(data + n, 0, kSlack);
    size_t length = base64Lines(data, n, text);
    off_t at = m_base + static_cast<off_t>(index * kStreamChars);
    for (size_t done = 0; done < length;) {
        ssize_t w = pwrite(m_out, text + done, length - done, at + static_cast<off_t>(done));
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            fail(w < 0 ? errno : EIO, false);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    m_written += length;
    return n == kStreamBytes;
}

void Stream::work() {
    auto* data = static_cast<unsigned char*>(std::malloc(kStreamBytes + kSlack));
    auto* text = static_cast<char*>(std::malloc(kStreamChars + kSlack));
    if (!data || !text) fail(ENOMEM, false);
    while (data && text && !m_stop) {
        uint64_t index = m_next++;
        if (index >= m_end || !block(index, data, text)) break;
    }
    std::free(text);
    std::free(data);
}

int Stream::run(uint64_t* written, bool* readFailed) {
    std::vector<std::thread> helpers;
    try {
        for (size_t i = 1; i < kWorkers; ++i) helpers.emplace_back(&Stream::work, this);
    } catch (const std::system_error&) {
        // Fewer workers only take longer.
    }
    work();
    for (std::thread& t : helpers) t.join();
    *written = m_written;
    *readFailed = m_readFailed;
    if (m_error == 0 && lseek(m_out, m_base + static_cast<off_t>(*written), SEEK_SET) < 0)
        return errno;
    return m_error;
}

// A pipe or a terminal has no places: one block after the other.
int sequential(int in, int out, uint64_t* written, bool* readFailed) {
    auto* data = static_cast<unsigned char*>(std::malloc(kStreamBytes + kSlack));
    auto* text = static_cast<char*>(std::malloc(kStreamChars + kSlack));
    int error = data && text ? 0 : ENOMEM;
    for (off_t at = 0; error == 0;) {
        size_t n = 0;
        if ((error = preadFull(in, data, kStreamBytes, at, &n)) != 0) {
            *readFailed = true;
            break;
        }
        at += static_cast<off_t>(n);
        std::memset(data + n, 0, kSlack);
        size_t length = base64Lines(data, n, text);
        if ((error = writeFull(out, text, length)) == 0) *written += length;
        if (n < kStreamBytes) break;
    }
    std::free(text);
    std::free(data);
    return error;
}

}  // namespace

int base64File(int in, int out, uint64_t* written, bool* readFailed) {
    *written = 0;
    *readFailed = false;
    struct stat st {};
    off_t base = lseek(out, 0, SEEK_CUR);
    if (base < 0 || fstat(out, &st) != 0 || !S_ISREG(st.st_mode))
        return sequential(in, out, written, readFailed);
    Stream stream(in, out, base);
    return stream.run(written, readFailed);
}

}  // namespace courier
