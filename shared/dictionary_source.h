// SPDX-License-Identifier: MIT
// Dictionary sources: UTF-8 text, one string per line as KEY, a tab and the
// text, with backslash escapes. The format is described in
// docs/dictionary-format.md.
#ifndef POSTWICK_SHARED_DICTIONARY_SOURCE_H
#define POSTWICK_SHARED_DICTIONARY_SOURCE_H

#include <stdexcept>
#include <string>
#include <vector>

namespace dictsrc {

struct String {
    std::string key;
    std::u16string text;
    int line;
};

// Thrown with "file:line: what went wrong".
struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The strings of the source file at path, in file order.
std::vector<String> read(const std::string& path);
// The same from text already in memory; path names it in errors.
std::vector<String> parse(const std::string& text, const std::string& path);

}  // namespace dictsrc

#endif
