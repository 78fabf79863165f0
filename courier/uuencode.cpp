// SPDX-License-Identifier: MIT
#include "courier/uuencode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "courier/io.h"

namespace courier {

namespace {

constexpr size_t kLineBytes = 45;
constexpr size_t kLineChars = 1 + kLineBytes / 3 * 4 + 1;  // count, groups, newline
constexpr size_t kBlockLines = 16384;
constexpr size_t kBlockBytes = kBlockLines * kLineBytes;
constexpr size_t kBlockChars = kBlockLines * kLineChars;
constexpr size_t kLongestLine = 940;

// Six bits as a character from ' ' to '_'; every reader takes a space for
// zero.
inline char sixBits(unsigned value) { return static_cast<char>((value & 077) + ' '); }

char* encodeLines(const unsigned char* in, size_t n, char* out) {
    for (size_t at = 0; at < n; at += kLineBytes) {
        size_t line = n - at < kLineBytes ? n - at : kLineBytes;
        *out++ = static_cast<char>(line + ' ');
        for (size_t i = 0; i < line; i += 3, out += 4) {
            const unsigned char* b = in + at + i;
            out[0] = sixBits(b[0] >> 2u);
            out[1] = sixBits((b[0] << 4u) | (b[1] >> 4u));
            out[2] = sixBits((b[1] << 2u) | (b[2] >> 6u));
            out[3] = sixBits(b[2]);
        }
        *out++ = '\n';
    }
    return out;
}

// GNU uudecode (sharutils 4.15) takes the first line that begins with
// "begin" for the block's own, and stops with "Invalid or missing 'begin'
// line" when it is not one; a line beginning otherwise (">begin", " begin",
// "Begin") it passes over.
bool takenForBegin(std::string_view line) { return line.starts_with("begin"); }

// "begin <mode> <name>\n"; a control character in the name would end the
// line early or start another, so each becomes '_'.
std::string header(std::string_view name, unsigned mode) {
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "begin %o ", mode & 0777);
    std::string line = prefix;
    for (char c : name) {
        auto u = static_cast<unsigned char>(c);
        line += u < 0x20 || u == 0x7F ? '_' : c;
    }
    return line + '\n';
}

}  // namespace

std::string shortLines(std::string_view body) {
    std::string out;
    out.reserve(body.size() + body.size() / kLongestLine + 1);
    size_t run = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        auto c = static_cast<unsigned char>(body[i]);
        // A break before a character, never inside one (UTF-8 goes on
        // with 10xxxxxx).
        if (run >= kLongestLine && (c & 0xC0) != 0x80 && c != '\n') {
            out += '\n';
            run = 0;
        }
        out += body[i];
        run = c == '\n' ? 0 : run + 1;
    }
    return out;
}

std::string markedBody(std::string_view body) {
    std::string out;
    out.reserve(body.size() + 16);
    for (size_t start = 0; start < body.size();) {
        size_t end = body.find('\n', start);
        size_t n = end == std::string_view::npos ? body.size() - start : end - start + 1;
        std::string_view line = body.substr(start, n);
        if (takenForBegin(line)) out += '>';
        out.append(line);
        start += n;
    }
    return out;
}

int uuencodeFile(int in, int out, std::string_view name, unsigned mode, uint64_t* written,
                 bool* readFailed) {
    *readFailed = false;
    std::string head = header(name, mode);
    int error = writeFull(out, head);
    *written = error ? 0 : head.size();
    // Two zero bytes complete the last group, so that nothing that stood
    // there before goes out with the mail.
    auto* data = static_cast<unsigned char*>(std::malloc(kBlockBytes + 2));
    auto* text = static_cast<char*>(std::malloc(kBlockChars));
    if (!error && !(data && text)) error = ENOMEM;
    for (off_t at = 0; error == 0;) {
        size_t n = 0;
        if ((error = preadFull(in, data, kBlockBytes, at, &n)) != 0) {
            *readFailed = true;
            break;
        }
        if (n == 0) break;
        at += static_cast<off_t>(n);
        data[n] = data[n + 1] = 0;
        size_t length = static_cast<size_t>(encodeLines(data, n, text) - text);
        if ((error = writeFull(out, text, length)) == 0) *written += length;
        if (n < kBlockBytes) break;
    }
    std::free(text);
    std::free(data);
    if (error == 0 && (error = writeFull(out, " \nend\n")) == 0) *written += 6;
    return error;
}

}  // namespace courier
