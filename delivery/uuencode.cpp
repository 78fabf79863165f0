// SPDX-License-Identifier: MIT
#include "delivery/uuencode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "unix/regular_file.h"

namespace {

constexpr size_t kLineBytes = 45;
constexpr size_t kLineChars = 1 + kLineBytes / 3 * 4 + 1;  // count, groups, newline
// A block is a whole number of lines and of 4 KiB pages (720 KiB), so
// that reads go straight into it and stay aligned. Large blocks: the system
// calls, not the encoding, cost the most; the buffers stay the same size
// whatever the attachment's.
constexpr size_t kBlockLines = 16384;
constexpr size_t kBlockBytes = kBlockLines * kLineBytes;
constexpr size_t kBlockChars = kBlockLines * kLineChars;
constexpr size_t kSlack = 16;

// Six bits as a character from ' ' to '_'. Zero is a space: some readers
// take a backquote, but every reader takes a space.
inline char sixBits(unsigned value) { return static_cast<char>((value & 077) + ' '); }

inline void encodeGroup(const unsigned char* b, char* out) {
    out[0] = sixBits(b[0] >> 2u);
    out[1] = sixBits((b[0] << 4u) | (b[1] >> 4u));
    out[2] = sixBits((b[1] << 2u) | (b[2] >> 6u));
    out[3] = sixBits(b[2]);
}

using Bytes16 = unsigned char __attribute__((vector_size(16)));
using Words4 = uint32_t __attribute__((vector_size(16)));

// Four groups, read as sixteen bytes of which twelve are used, as their
// sixteen characters. Each group's bytes become one word, first byte
// highest; its four fields are then shifted into the four bytes of the
// word, in the order they are written.
inline void encodeFourGroups(const unsigned char* in, char* out) {
    if constexpr (std::endian::native == std::endian::little) {
        Bytes16 bytes;
        std::memcpy(&bytes, in, sizeof bytes);
        constexpr Bytes16 order = {2, 1, 0, 0, 5, 4, 3, 3, 8, 7, 6, 6, 11, 10, 9, 9};
        auto v = reinterpret_cast<Words4>(__builtin_shuffle(bytes, order));
        Words4 chars = ((v >> 18) & 0x3F) | ((v >> 4) & 0x3F00) | ((v << 10) & 0x3F0000) |
                       ((v << 24) & 0x3F000000);
        chars += 0x20202020;
        std::memcpy(out, &chars, sizeof chars);
    } else {
        for (int i = 0; i < 4; ++i) encodeGroup(in + 3 * i, out + 4 * i);
    }
}

// Whole lines of 45 bytes: three times four groups, then the last three
// groups from a fourth read of sixteen bytes, whose last character is
// followed by the newline. Each line reads up to 7 bytes past its end and
// writes up to 3 characters past its newline, which the next line
// overwrites. Where the processor has a byte shuffle (SSSE3) the groups
// are encoded four at a time; elsewhere the same code is compiled without
// it.
[[gnu::target_clones("ssse3", "default")]] char* encodeFullLines(const unsigned char* in,
                                                                 size_t lines, char* out) {
    for (size_t l = 0; l < lines; ++l, in += kLineBytes, out += kLineChars) {
        out[0] = static_cast<char>(kLineBytes + ' ');
        encodeFourGroups(in, out + 1);
        encodeFourGroups(in + 12, out + 17);
        encodeFourGroups(in + 24, out + 33);
        encodeFourGroups(in + 36, out + 49);
        out[kLineChars - 1] = '\n';
    }
    return out;
}

// The lines of n bytes; the two bytes after them complete the last group.
char* encodeLines(const unsigned char* in, size_t n, char* out) {
    size_t lines = n / kLineBytes;
    out = encodeFullLines(in, lines, out);
    in += lines * kLineBytes;
    n -= lines * kLineBytes;
    if (n > 0) {
        *out++ = static_cast<char>(n + ' ');
        for (size_t i = 0; i < n; i += 3, out += 4) encodeGroup(in + i, out);
        *out++ = '\n';
    }
    return out;
}

// The part after the last '/', or the whole path.
const char* fileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// "begin <mode> <name>\n" in one write. A newline or another control
// character in the name would end the header line early, or make a line
// a reader takes for something else: each becomes '_'.
bool writeHeader(FILE* out, mode_t mode, const char* name) {
    size_t nameLength = std::strlen(name);
    size_t size = nameLength + 32;
    auto* line = static_cast<char*>(std::malloc(size));
    if (!line) return false;
    int prefix = std::snprintf(line, size, "begin %o ", static_cast<unsigned>(mode & 0777));
    char* w = line + prefix;
    for (size_t i = 0; i < nameLength; ++i) {
        auto c = static_cast<unsigned char>(name[i]);
        *w++ = c < 0x20 || c == 0x7F ? '_' : static_cast<char>(c);
    }
    *w++ = '\n';
    size_t length = static_cast<size_t>(w - line);
    bool ok = std::fwrite(line, 1, length, out) == length;
    std::free(line);
    return ok;
}

// "<folder>/tmparXXXXXX" in system memory: the path is handed to the
// caller, who frees it with free().
char* messageFileTemplate(const char* folder) {
    size_t size = std::strlen(folder) + 13;
    auto* name = static_cast<char*>(std::malloc(size));
    if (name) std::snprintf(name, size, "%s/tmparXXXXXX", folder);
    return name;
}

}  // namespace

size_t readNBytesToBuf(FILE* in, unsigned char* buffer, size_t n) {
    size_t got = 0;
    while (got < n) {
        size_t r = std::fread(buffer + got, 1, n - got, in);
        if (r == 0) break;
        got += r;
    }
    return got;
}

bool threeToFour(const unsigned char three[3], FILE* out) {
    char four[4];
    encodeGroup(three, four);
    return std::fwrite(four, 1, sizeof four, out) == sizeof four;
}

uint64_t pwUUEncodedSize(uint64_t size, const char* name) {
    char mode[16];
    uint64_t header = static_cast<uint64_t>(std::snprintf(mode, sizeof mode, "begin %o ", 0777u)) +
                      std::strlen(name) + 1;
    uint64_t lines = size / kLineBytes;
    uint64_t rest = size % kLineBytes;
    uint64_t data = lines * kLineChars + (rest ? 1 + (rest + 2) / 3 * 4 + 1 : 0);
    return header + data + 6;  // " \nend\n"
}

std::string pwMarkedBody(const char* body) {
    std::string out;
    if (!body) return out;
    size_t length = std::strlen(body);
    out.reserve(length + 16);
    for (size_t start = 0; start <= length;) {
        const char* line = body + start;
        size_t quotes = std::strspn(line, ">");
        if (std::strncmp(line + quotes, "begin", 5) == 0) out += '>';
        const char* end = std::strchr(line, '\n');
        size_t n = end ? static_cast<size_t>(end - line) + 1 : length - start;
        out.append(line, n);
        if (!end) break;
        start += n;
    }
    return out;
}

bool UUEncodeInternal(FILE* in, FILE* out, const char* name, uint64_t limit) {
    if (!in || !out || !name) return false;
    struct stat st;
    if (fstat(fileno(in), &st) != 0 || !writeHeader(out, st.st_mode, name)) return false;
    // Two zero bytes complete the last group: readers go by the count, but
    // what stood there before must not go out with the mail. Past them,
    // room for what a whole line reads and writes beyond its end.
    auto* data = static_cast<unsigned char*>(std::malloc(kBlockBytes + kSlack));
    auto* text = static_cast<char*>(std::malloc(kBlockChars + kSlack));
    bool ok = data && text;
    while (ok && limit > 0) {
        size_t want = limit < kBlockBytes ? static_cast<size_t>(limit) : kBlockBytes;
        size_t n = readNBytesToBuf(in, data, want);
        if (n == 0) break;
        limit -= n;
        data[n] = data[n + 1] = 0;
        size_t length = static_cast<size_t>(encodeLines(data, n, text) - text);
        ok = std::fwrite(text, 1, length, out) == length;
        if (n < want) break;
    }
    std::free(text);
    std::free(data);
    // A short read that was an error must not pass for the end of the file.
    return ok && !std::ferror(in) && std::fputs(" \nend\n", out) >= 0;
}

char* pwUUEncode(const char* attachmentPath, const char* tempFolder, const char* body,
                 PWMessageFailure* why) {
    PWMessageFailure ignored;
    PWMessageFailure& failure = why ? *why : ignored;
    failure = PWMessageFailure{};
    if (!tempFolder || (!attachmentPath && !body)) return nullptr;
    // Close-on-exec, both: other programs the viewer starts meanwhile must
    // not hold them. A FIFO or a device would block or never end.
    FILE* attachment = nullptr;
    struct stat info {};
    if (attachmentPath) {
        int fd = pwOpenRegularFile(attachmentPath, &info);
        if (fd >= 0 && !(attachment = fdopen(fd, "rb"))) close(fd);
        if (!attachment) {
            failure.attachment = true;
            failure.notRegular = fd == kPWNotARegularFile;
            failure.error = errno ? errno : EIO;
            return nullptr;
        }
    }
    std::string marked = pwMarkedBody(body);
    const char* name = attachmentPath ? fileName(attachmentPath) : nullptr;
    uint64_t size = (body ? marked.size() + 1 : 0) +
                    (attachment ? pwUUEncodedSize(static_cast<uint64_t>(info.st_size), name) : 0);
    // Past the limit the write would end the viewer with SIGXFSZ.
    if (int limit = pwFileSizeLimitError(static_cast<off_t>(size))) {
        if (attachment) std::fclose(attachment);
        failure.error = limit;
        return nullptr;
    }
    char* path = messageFileTemplate(tempFolder);
    FILE* message = nullptr;
    if (path) {
        int fd = mkostemp(path, O_CLOEXEC);  // exclusive, mode 0600
        if (fd >= 0 && !(message = fdopen(fd, "wb"))) {
            close(fd);
            unlink(path);
        }
    }
    if (!message) {
        failure.error = errno ? errno : ENOMEM;
        std::free(path);
        if (attachment) std::fclose(attachment);
        return nullptr;
    }
    // Everything is written in large pieces already: a stream buffer would
    // only copy them once more and split each write in two.
    std::setvbuf(message, nullptr, _IONBF, 0);
    bool ok = true;
    if (body) {
        ok = std::fwrite(marked.data(), 1, marked.size(), message) == marked.size() &&
             std::fputc('\n', message) != EOF;
    }
    int writeError = ok ? 0 : errno;
    bool readFailed = false;
    if (attachment && ok) {
        ok = UUEncodeInternal(attachment, message, name, static_cast<uint64_t>(info.st_size));
        if (!ok) {
            readFailed = std::ferror(attachment) != 0;
            writeError = errno ? errno : EIO;
        }
    }
    if (attachment) std::fclose(attachment);
    // A short message file must not go out as the whole message.
    if (std::fclose(message) != 0 && ok) {
        ok = false;
        writeError = errno ? errno : EIO;
    }
    if (!ok) {
        unlink(path);
        std::free(path);
        failure.attachment = readFailed;
        failure.error = writeError ? writeError : EIO;
        return nullptr;
    }
    return path;
}
