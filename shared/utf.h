// SPDX-License-Identifier: MIT
// UTF-8 and UTF-16 conversions, for the stand-in (layout names, drawn
// texts, host texts) and the generators (dictionary sources).
#ifndef POSTWICK_SHARED_UTF_H
#define POSTWICK_SHARED_UTF_H

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace utf {

// Null for malformed UTF-8 (cut sequences, overlong forms, surrogates,
// values past U+10FFFF).
std::optional<std::u16string> utf8ToUtf16(std::string_view in);
// Unpaired surrogates become U+FFFD, so any text can be drawn.
std::string utf16ToUtf8(std::u16string_view in);

// The code point at units[i] and how many units it takes; an unpaired
// surrogate stands for itself.
char32_t codePointAt(std::u16string_view units, size_t i, size_t* length);

}  // namespace utf

#endif
