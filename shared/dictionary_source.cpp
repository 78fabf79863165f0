// SPDX-License-Identifier: MIT
#include "shared/dictionary_source.h"

#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include "shared/utf.h"

namespace dictsrc {

namespace {

[[noreturn]] void fail(const std::string& path, int line, const std::string& what) {
    throw Error(path + ":" + std::to_string(line) + ": " + what);
}

bool validKey(const std::string& key) {
    if (key.empty()) return false;
    for (unsigned char c : key)
        if (c <= 0x20 || c >= 0x7F) return false;  // printable ASCII, no blanks
    return true;
}

std::string unescape(const std::string& raw, const std::string& path, int line) {
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
        char c = raw[i];
        if (c == '\r') fail(path, line, "carriage return in the text (write \\r)");
        if (c != '\\') {
            out += c;
            continue;
        }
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

std::vector<String> parse(const std::string& text, const std::string& path) {
    std::vector<String> strings;
    std::set<std::string> keys;
    int line = 0;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string content = text.substr(start, end - start);
        start = end + 1;
        ++line;
        if (content.empty() || content[0] == '#') continue;
        size_t tab = content.find('\t');
        if (tab == std::string::npos) fail(path, line, "no tab between key and text");
        std::string key = content.substr(0, tab);
        if (!validKey(key))
            fail(path, line, "a key is printable ASCII without blanks: \"" + key + "\"");
        if (!keys.insert(key).second) fail(path, line, "key " + key + " given twice");
        std::optional<std::u16string> units =
            utf::utf8ToUtf16(unescape(content.substr(tab + 1), path, line));
        if (!units) fail(path, line, "text is not valid UTF-8");
        strings.push_back({key, std::move(*units), line});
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
