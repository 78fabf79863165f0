/*
 * Turns a dictionary source, one key, tab and text per line, into a list of keys with UTF-16 texts
 * and their line numbers. read loads the file and hands it to parse, which checks the key,
 * resolves the escapes and only then decodes the UTF-8. The first bad line throws, so a caller
 * gets the whole list or none of it. The two converters keep no state and can be used on their
 * own.
 */
#include "tools/dictionary_source.h"

#include <fstream>
#include <set>
#include <sstream>

namespace dictsrc {

namespace {

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
    throw Error(path + ":" + std::to_string(line) + ": " + what);
}

// Because empty keys are refused, a line that starts with a tab fails.
bool validKey(const std::string& key) {
    if (key.empty()) return false;
    for (unsigned char c : key)
        if (c <= 0x20 || c >= 0x7F) return false;  // printable ASCII, no blanks
    return true;
}

// Works on bytes before decoding, which is sound because every byte of a multibyte UTF-8 character
// is 0x80 or above and cannot look like a backslash.
std::string unescape(const std::string& raw, const std::string& path, int line) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') fail(path, line, "carriage return in the text (write \\r)");
        if (c != '\\') {
            out += c;
            continue;
        }
        // Steps onto the escape letter, so a doubled backslash is used up as a pair: \\n gives a
        // backslash and an n, not a newline.
        if (++i == raw.size()) fail(path, line, "backslash at the end of the line");
        switch (raw[i]) {
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case '\\': out += '\\'; break;
        default: fail(path, line, std::string("unknown escape \\") + raw[i]);
        }
    }
    return out;
}

}  // namespace

// On false, out holds whatever was decoded before the bad byte.
bool utf8ToUtf16(const std::string& in, std::u16string& out) {
    out.clear();
    for (size_t i = 0; i < in.size();) {
        auto b = static_cast<unsigned char>(in[i]);
        uint32_t cp;
        size_t n;
        if (b < 0x80) cp = b, n = 1;
        else if ((b & 0xE0) == 0xC0) cp = b & 0x1F, n = 2;
        else if ((b & 0xF0) == 0xE0) cp = b & 0x0F, n = 3;
        else if ((b & 0xF8) == 0xF0) cp = b & 0x07, n = 4;
        else return false;
        if (in.size() - i < n) return false;
        for (size_t k = 1; k < n; ++k) {
            auto c = static_cast<unsigned char>(in[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            cp = cp << 6 | (c & 0x3F);
        }
        // The smallest code point that needs n bytes, indexed by n. It refuses overlong forms such
        // as C0 80, which decodes to 0, below 0x80.
        static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here, which splits into D83D and DE00.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += n;
    }
    return true;
}

std::string utf16ToUtf8(const std::u16string& in) {
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        uint32_t cp = in[i];
        // Joins a high surrogate with the low one after it; the index moves on so that the low
        // half is not encoded again.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[++i] - 0xDC00);
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::vector<String> parse(const std::string& text, const std::string& path) {
    std::vector<String> strings;
    std::set<std::string> keys;
    int line = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        // Counted before blank and comment lines are skipped, so messages give the file's real
        // line numbers.
        ++line;
        if (content.empty() || content[0] == '#') continue;
        // Only the first tab separates; later ones belong to the text, which may also be empty.
        size_t tab = content.find('\t');
        if (tab == std::string::npos) fail(path, line, "no tab between key and text");
        std::string key = content.substr(0, tab);
        if (!validKey(key)) fail(path, line, "a key is printable ASCII without blanks: \"" + key + "\"");
        if (!keys.insert(key).second) fail(path, line, "key " + key + " given twice");
        std::u16string units;
        if (!utf8ToUtf16(unescape(content.substr(tab + 1), path, line), units))
            fail(path, line, "text is not valid UTF-8");
        strings.push_back({key, units, line});
    }
    return strings;
}

std::vector<String> read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error(path + ": cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    return parse(text.str(), path);
}

}  // namespace dictsrc
