// SPDX-License-Identifier: MIT
// Host texts, for the other parts of the stand-in.
#ifndef POSTWICK_HOST_TEXT_TEXT_H
#define POSTWICK_HOST_TEXT_TEXT_H

#include <string>

#include "plugin/hft.h"

namespace fh {

// The host script codes the script-text operations accept, and the
// charset each one stands for in this host. Any other code is refused
// with kHSErrBadParameter.
constexpr int32_t kHSScriptRoman = 0;           // ISO-8859-1
constexpr int32_t kHSScriptJapanese = 1;        // Shift_JIS
constexpr int32_t kHSScriptTradChinese = 2;     // Big5
constexpr int32_t kHSScriptKorean = 3;          // EUC-KR
constexpr int32_t kHSScriptArabic = 4;          // ISO-8859-6
constexpr int32_t kHSScriptHebrew = 5;          // ISO-8859-8
constexpr int32_t kHSScriptGreek = 6;           // ISO-8859-7
constexpr int32_t kHSScriptCyrillic = 7;        // ISO-8859-5
constexpr int32_t kHSScriptThai = 21;           // TIS-620
constexpr int32_t kHSScriptSimpChinese = 25;    // GB2312 (EUC-CN)
constexpr int32_t kHSScriptCentralEurope = 29;  // ISO-8859-2

// The charset of the host encoding (kHSEncodingHost): that of the locale's
// LC_CTYPE, as setlocale left it; UTF-8 in the C and POSIX locales. The
// language encoding is the same charset. Texts that it cannot hold are
// refused by the encoded copies with a message naming the first character
// that does not fit; bytes that are not valid in it decode to U+FFFD, one
// a byte.
const char* hostCharset();

// The charset of a script code, or null for a code the host does not know.
const char* scriptCharset(int32_t script);

std::u16string decodeBytes(const char* bytes, size_t length, int32_t encoding);
std::string encodeText(const std::u16string& units, int32_t encoding);
// PDF text strings: PDFDocEncoding bytes, or 0xFE 0xFF and UTF-16BE.
std::u16string decodePDText(const char* bytes, size_t length);
std::string encodePDText(const std::u16string& units);
std::u16string applyUIFilter(const std::u16string& units, int16_t filter);
HSText newText(const std::u16string& units);
// Destroys a live text, as TextDestroy does.
void destroyText(HSText text);
std::u16string& textUnits(HSText text);  // aborts for a text that is not live
size_t liveTexts();

}  // namespace fh

#endif
