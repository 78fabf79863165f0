// SPDX-License-Identifier: MIT
// UTF-8 and UTF-16 conversions for layout names and drawn texts.
#ifndef POSTWICK_HOST_LAYOUT_UTF_H
#define POSTWICK_HOST_LAYOUT_UTF_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fh::layout {

// Null for malformed UTF-8 (cut sequences, overlong forms, surrogates,
// values past U+10FFFF).
std::optional<std::u16string> utf8ToUtf16(std::string_view in);
// Unpaired surrogates become U+FFFD, so any text can be drawn.
std::string utf16ToUtf8(std::u16string_view in);

// The code point at units[i] and how many units it takes; an unpaired
// surrogate stands for itself.
char32_t codePointAt(std::u16string_view units, size_t i, size_t* length);

}  // namespace fh::layout

#endif
