#include "delivery/uuencode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kLineBytes = 45;
constexpr size_t kLineChars = 1 + kLineBytes / 3 * 4 + 1;  // count, groups, newline
constexpr size_t kBlockLines = 91;                          // 4095 bytes
constexpr size_t kStreamBuffer = 64 * 1024;

// Six bits as a character from ' ' to '_'. Zero is a space: some readers
// take a backquote, but every reader takes a space.
inline char sixBits(unsigned value) {
    return static_cast<char>((value & 077) + ' ');
}

inline void encodeGroup(const unsigned char* b, char* out) {
    out[0] = sixBits(b[0] >> 2u);
    out[1] = sixBits((b[0] << 4u) | (b[1] >> 4u));
    out[2] = sixBits((b[1] << 2u) | (b[2] >> 6u));
    out[3] = sixBits(b[2]);
}

// The part after the last '/', or the whole path.
const char* fileName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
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

bool UUEncodeInternal(FILE* in, FILE* out, const char* name) {
    if (!in || !out || !name) return false;
    struct stat st;
    if (fstat(fileno(in), &st) != 0) return false;
    if (std::fprintf(out, "begin %o %s\n", static_cast<unsigned>(st.st_mode & 0777), name) < 0)
        return false;
    // Many lines are read and written at a time; the stream calls, not the
    // encoding, would cost the most otherwise. Two spare bytes complete the
    // last group: readers go by the count, but what stood there before
    // must not go out with the mail.
    unsigned char data[kBlockLines * kLineBytes + 2];
    char text[kBlockLines * kLineChars];
    for (;;) {
        size_t n = readNBytesToBuf(in, data, kBlockLines * kLineBytes);
        if (n == 0) break;
        data[n] = data[n + 1] = 0;
        char* t = text;
        for (size_t line = 0; line < n; line += kLineBytes) {
            size_t count = n - line < kLineBytes ? n - line : kLineBytes;
            *t++ = static_cast<char>(count + ' ');
            for (size_t i = 0; i < count; i += 3, t += 4) encodeGroup(data + line + i, t);
            *t++ = '\n';
        }
        size_t length = static_cast<size_t>(t - text);
        if (std::fwrite(text, 1, length, out) != length) return false;
        if (n < kBlockLines * kLineBytes) break;
    }
    // A short read that was an error must not pass for the end of the file.
    if (std::ferror(in)) return false;
    return std::fputs(" \nend\n", out) >= 0;
}

char* pwUUEncode(const char* attachmentPath, const char* tempFolder, const char* body) {
    if (!tempFolder || (!attachmentPath && !body)) return nullptr;
    // Close-on-exec, both: other programs the viewer starts meanwhile must
    // not hold them.
    FILE* attachment = nullptr;
    if (attachmentPath && !(attachment = std::fopen(attachmentPath, "rbe"))) return nullptr;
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
        std::free(path);
        if (attachment) std::fclose(attachment);
        return nullptr;
    }
    // Fewer, larger writes and reads; the file is many times the block.
    std::setvbuf(message, nullptr, _IOFBF, kStreamBuffer);
    if (attachment) std::setvbuf(attachment, nullptr, _IOFBF, kStreamBuffer);
    bool ok = true;
    if (body) {
        size_t length = std::strlen(body);
        ok = std::fwrite(body, 1, length, message) == length && std::fputc('\n', message) != EOF;
    }
    if (attachment) {
        ok = ok && UUEncodeInternal(attachment, message, fileName(attachmentPath));
        std::fclose(attachment);
    }
    // What is still buffered is written at close, and may fail there. A
    // short message file must not go out as the whole message.
    ok = std::fclose(message) == 0 && ok;
    if (!ok) {
        unlink(path);
        std::free(path);
        return nullptr;
    }
    return path;
}
