// SPDX-License-Identifier: MIT
// Host texts: Unicode strings held as UTF-16 units, with conversions to
// and from the host's byte encodings, scripts, PDF text strings and
// Unicode forms.
//
// Operations that raise check their arguments before they build anything,
// and build their results in calls that have returned by the time they
// raise, so that a raise never jumps over a live string.
#include <glib.h>
#include <langinfo.h>
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/state.h"
#include "host/text/text.h"

struct HSTextRec {
    std::u16string units;
    // The last TextGetEncoded, TextGetScriptText or TextGetUnicode answer:
    // valid until the next of them on this text or until it is destroyed.
    std::string encoded;
};

namespace fh {

namespace {

struct TextState {
    std::unordered_set<HSText> live;
    std::string atomBytes;  // kept here so that no local lives across a raise
};

TextState& T() { return part<TextState>(); }

HSText checked(HSText text, const char* op = runningOperation()) {
    if (!text || !T().live.count(text)) {
        contractBroken("%s on %p, which is not a live text", op, static_cast<void*>(text));
    }
    return text;
}

const char* charsetOf(int32_t encoding) {
    switch (encoding) {
    case kHSEncodingHost: return hostCharset();
    case kHSEncodingUTF8: return "UTF-8";
    default: return nullptr;
    }
}

bool isUTF8(const char* charset) {
    return strcasecmp(charset, "UTF-8") == 0 || strcasecmp(charset, "UTF8") == 0;
}

const char* const kUTF16Host = G_BYTE_ORDER == G_LITTLE_ENDIAN ? "UTF-16LE" : "UTF-16BE";

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Unpaired surrogates would make iconv refuse the whole text; they become
// U+FFFD, which then takes the charset's fallback like any other character
// it cannot hold.
std::u16string pairedSurrogates(const std::u16string& in) {
    std::u16string out = in;
    for (size_t i = 0; i < out.size(); ++i) {
        if (isHigh(out[i]) && i + 1 < out.size() && isLow(out[i + 1])) {
            ++i;
        } else if (isHigh(out[i]) || isLow(out[i])) {
            out[i] = u'\uFFFD';
        }
    }
    return out;
}

// Unrepresentable characters become '?'.
std::string toCharset(const std::u16string& units, const char* charset) {
    std::u16string clean = pairedSurrogates(units);
    gsize written = 0;
    gchar* out = g_convert_with_fallback(reinterpret_cast<const gchar*>(clean.data()),
                                         static_cast<gssize>(clean.size() * 2), charset, kUTF16Host,
                                         "?", nullptr, &written, nullptr);
    std::string result = out ? std::string(out, written) : std::string();
    g_free(out);
    return result;
}

// The text in the charset, or false with the index of the first unit whose
// character the charset lacks (npos when the charset is not known at all).
// An unpaired surrogate has no character and fits no charset.
bool toCharsetExactly(const std::u16string& units, const char* charset, std::string* out,
                      size_t* unfit) {
    for (size_t i = 0; i < units.size(); ++i) {
        if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
            ++i;
        } else if (isHigh(units[i]) || isLow(units[i])) {
            *unfit = i;
            return false;
        }
    }
    gsize read = 0, written = 0;
    GError* error = nullptr;
    gchar* converted = g_convert(reinterpret_cast<const gchar*>(units.data()),
                                 static_cast<gssize>(units.size() * 2), charset, kUTF16Host, &read,
                                 &written, &error);
    if (!converted) {
        bool illegal = g_error_matches(error, G_CONVERT_ERROR, G_CONVERT_ERROR_ILLEGAL_SEQUENCE);
        g_clear_error(&error);
        *unfit = illegal ? read / 2 : std::string::npos;
        return false;
    }
    out->assign(converted, written);
    g_free(converted);
    return true;
}

// Why a text cannot be written in an encoding, naming the first character
// that does not fit, so that a person can find it in what they typed.
std::string unfitMessage(const char* op, const std::u16string& units, size_t at, int32_t encoding) {
    const char* charset = charsetOf(encoding);
    std::string where = encoding == kHSEncodingHost ? std::string("the host encoding, ") + charset
                                                    : std::string(charset);
    std::string head =
        std::string(op) + ": \"" + toCharset(units, "UTF-8") + "\" cannot be written in " + where;
    if (at == std::string::npos) return head + ", which this system cannot convert to";
    size_t position = 1;  // in characters, not units
    for (size_t i = 0; i < at; ++i)
        if (!(isLow(units[i]) && i > 0 && isHigh(units[i - 1]))) ++position;
    bool pair = isHigh(units[at]) && at + 1 < units.size() && isLow(units[at + 1]);
    uint32_t c =
        pair ? 0x10000 + ((units[at] - 0xD800u) << 10) + (units[at + 1] - 0xDC00u) : units[at];
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
    std::string shown = !pair && (isHigh(units[at]) || isLow(units[at]))
                            ? std::string(", an unpaired surrogate,")
                            : " \"" + toCharset(units.substr(at, pair ? 2 : 1), "UTF-8") + "\"";
    return head + ": character " + std::to_string(position) + ", " + code + shown +
           ", does not fit";
}

// Bytes that do not decode, and a sequence cut off at the end, become
// U+FFFD one byte at a time; the rest of the input still decodes.
std::u16string fromCharset(const char* bytes, size_t length, const char* charset) {
    GIConv cd = g_iconv_open(kUTF16Host, charset);
    if (cd == reinterpret_cast<GIConv>(-1)) return {};
    std::u16string result;
    gchar* in = const_cast<gchar*>(bytes);
    gsize inLeft = length;
    char buffer[512];
    while (inLeft > 0) {
        gchar* out = buffer;
        gsize outLeft = sizeof buffer;
        gsize r = g_iconv(cd, &in, &inLeft, &out, &outLeft);
        int err = errno;
        size_t produced = static_cast<size_t>(out - buffer) / 2;
        size_t at = result.size();
        result.resize(at + produced);
        std::memcpy(result.data() + at, buffer, produced * 2);
        if (r == static_cast<gsize>(-1) && err != E2BIG) {
            result += u'\uFFFD';
            ++in;
            --inLeft;
        }
    }
    g_iconv_close(cd);
    return result;
}

std::u16string fromUTF8(const char* bytes, size_t length) {
    gchar* valid = g_utf8_make_valid(bytes, static_cast<gssize>(length));
    glong n = 0;
    gunichar2* u = g_utf8_to_utf16(valid, -1, nullptr, &n, nullptr);
    std::u16string result =
        u ? std::u16string(reinterpret_cast<char16_t*>(u), n) : std::u16string();
    g_free(u);
    g_free(valid);
    return result;
}

std::u16string decodeCharset(const char* bytes, size_t length, const char* charset) {
    if (!bytes || !charset) return {};
    if (isUTF8(charset)) return fromUTF8(bytes, length);
    return fromCharset(bytes, length, charset);
}

// PDFDocEncoding: Latin-1 for most bytes, except these. Bytes 0x7F, 0x9F
// and 0xAD have no character.
constexpr char16_t kPDFDoc18[8] = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr char16_t kPDFDoc80[33] = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC};

char16_t pdfDocToUnicode(unsigned char b) {
    if (b >= 0x18 && b <= 0x1F) return kPDFDoc18[b - 0x18];
    if (b >= 0x80 && b <= 0xA0) return kPDFDoc80[b - 0x80];
    if (b == 0x7F || b == 0xAD) return 0xFFFD;
    return b;
}

// The byte for a unit, or -1 when PDFDocEncoding has none (a zero unit
// has none either: it would end the string).
int unicodeToPDFDoc(char16_t u) {
    if ((u >= 0x01 && u <= 0x17) || (u >= 0x20 && u <= 0x7E) ||
        (u >= 0xA1 && u <= 0xFF && u != 0xAD))
        return u;
    for (int i = 0; i < 8; ++i)
        if (kPDFDoc18[i] == u) return 0x18 + i;
    for (int i = 0; i < 33; ++i)
        if (kPDFDoc80[i] == u && u != 0xFFFD) return 0x80 + i;
    return -1;
}

bool isUCSMarked(const char* bytes, size_t length) {
    return length >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFE &&
           static_cast<unsigned char>(bytes[1]) == 0xFF;
}

// The length of a zero-terminated PDF text string: up to the zero unit
// for the UTF-16 form, the zero byte otherwise.
size_t pdTextLength(const char* bytes) {
    if (!(static_cast<unsigned char>(bytes[0]) == 0xFE &&
          static_cast<unsigned char>(bytes[1]) == 0xFF))
        return std::strlen(bytes);
    size_t n = 2;
    while (bytes[n] || bytes[n + 1]) n += 2;
    return n;
}

// The length of zero-terminated Unicode bytes in a format.
size_t unicodeLength(const char* bytes, int32_t format) {
    if (format == kHSUnicodeUTF8) return std::strlen(bytes);
    size_t n = 0;
    while (bytes[n] || bytes[n + 1]) n += 2;
    return n;
}

bool knownFormat(int32_t format) {
    return format == kHSUnicodeUTF8 || format == kHSUnicodeUTF16BE || format == kHSUnicodeUTF16;
}

std::u16string decodeUnicode(const char* bytes, size_t length, int32_t format) {
    if (format == kHSUnicodeUTF8) return fromUTF8(bytes, length);
    std::u16string units(length / 2, u'\0');
    for (size_t i = 0; i < units.size(); ++i) {
        auto hi = static_cast<unsigned char>(bytes[2 * i]);
        auto lo = static_cast<unsigned char>(bytes[2 * i + 1]);
        if (format == kHSUnicodeUTF16BE) {
            units[i] = static_cast<char16_t>(hi << 8 | lo);
        } else {
            std::memcpy(&units[i], bytes + 2 * i, 2);
        }
    }
    return units;
}

std::string unicodeBytes(const std::u16string& units, int32_t format) {
    std::string bytes;
    if (format == kHSUnicodeUTF8) {
        bytes = toCharset(units, "UTF-8");
    } else if (format == kHSUnicodeUTF16BE) {
        for (char16_t u : units) bytes += char(u >> 8), bytes += char(u & 0xFF);
    } else {
        bytes.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
    }
    return bytes;
}

}  // namespace

// Read at each conversion, so that the host follows setlocale as the
// programs it starts do. The C and POSIX locales name only ASCII, which
// UTF-8 extends: there, as GLib does for file names, the host takes UTF-8,
// rather than refuse every path and text that is not ASCII.
const char* hostCharset() {
    const char* charset = nl_langinfo(CODESET);
    if (!charset || !*charset || strcasecmp(charset, "ANSI_X3.4-1968") == 0 ||
        strcasecmp(charset, "ASCII") == 0 || strcasecmp(charset, "US-ASCII") == 0)
        return "UTF-8";
    return charset;
}

const char* scriptCharset(int32_t script) {
    switch (script) {
    case kHSScriptRoman: return "ISO-8859-1";
    case kHSScriptJapanese: return "SHIFT_JIS";
    case kHSScriptTradChinese: return "BIG5";
    case kHSScriptKorean: return "EUC-KR";
    case kHSScriptArabic: return "ISO-8859-6";
    case kHSScriptHebrew: return "ISO-8859-8";
    case kHSScriptGreek: return "ISO-8859-7";
    case kHSScriptCyrillic: return "ISO-8859-5";
    case kHSScriptThai: return "TIS-620";
    case kHSScriptSimpChinese: return "GB2312";
    case kHSScriptCentralEurope: return "ISO-8859-2";
    default: return nullptr;
    }
}

std::u16string decodeBytes(const char* bytes, size_t length, int32_t encoding) {
    return decodeCharset(bytes, length, charsetOf(encoding));
}

std::string encodeText(const std::u16string& units, int32_t encoding) {
    const char* charset = charsetOf(encoding);
    return charset ? toCharset(units, charset) : std::string();
}

std::u16string decodePDText(const char* bytes, size_t length) {
    if (!bytes) return {};
    if (isUCSMarked(bytes, length)) return decodeUnicode(bytes + 2, length - 2, kHSUnicodeUTF16BE);
    std::u16string units(length, u'\0');
    for (size_t i = 0; i < length; ++i)
        units[i] = pdfDocToUnicode(static_cast<unsigned char>(bytes[i]));
    return units;
}

// The byte form when every character has a byte, so that texts that fit
// stay readable by every PDF consumer; the UTF-16 form otherwise.
std::string encodePDText(const std::u16string& units) {
    std::string bytes;
    for (char16_t u : units) {
        int b = unicodeToPDFDoc(u);
        if (b < 0) return "\xFE\xFF" + unicodeBytes(units, kHSUnicodeUTF16BE);
        bytes += static_cast<char>(b);
    }
    return bytes;
}

HSText newText(const std::u16string& units) {
    auto* t = new HSTextRec{units, {}};
    T().live.insert(t);
    return t;
}

std::u16string& textUnits(HSText text) { return checked(text, "a text operation")->units; }

void destroyText(HSText text) {
    checked(text, "TextDestroy");  // named: cabinets and menus destroy their texts through it too
    T().live.erase(text);
    delete text;
}

size_t liveTexts() { return T().live.size(); }

std::u16string applyUIFilter(const std::u16string& in, int16_t filter) {
    if (!(filter & kHSUIFilterNoMnemonics)) return in;
    std::u16string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'&') {
            if (i + 1 < in.size() && in[i + 1] == u'&') out += u'&', ++i;
            continue;
        }
        out += in[i];
    }
    return out;
}

namespace {

char* hostCopy(const std::string& bytes, size_t terminator) {
    auto* p = static_cast<char*>(hostAlloc(static_cast<uint32_t>(bytes.size() + terminator)));
    if (!p) return nullptr;
    std::memcpy(p, bytes.data(), bytes.size());
    std::memset(p + bytes.size(), 0, terminator);
    return p;
}

// A length below zero means "up to the terminator"; sized bytes need
// not be terminated, so the terminator is looked for only then.
template <class Terminated>
size_t sized(int32_t length, Terminated terminated) {
    return length < 0 ? terminated() : static_cast<size_t>(length);
}

HSText TextCreateEmpty() {
    chargeAllocation("a text");
    return newText({});
}

HSText TextCreateFromEncoded(const char* bytes, int32_t encoding) {
    if (!bytes || !charsetOf(encoding))
        raiseWithReason(kHSErrBadParameter, "no bytes or unknown encoding");
    chargeAllocation("a text");
    return newText(decodeBytes(bytes, std::strlen(bytes), encoding));
}

void TextDestroy(HSText text) {
    if (text) destroyText(text);
}

void TextAppend(HSText text, HSText tail) { checked(text)->units += checked(tail)->units; }

HSBool TextIsEmpty(HSText text) { return checked(text)->units.empty(); }

// The text's bytes in an encoding, or the code to raise, its message
// recorded: a text is refused rather than altered, since what it names
// (a path, a program) would be another one with any character changed.
HSErrorCode encodeExactly(const std::u16string& units, int32_t encoding, std::string* out) {
    size_t unfit = 0;
    if (toCharsetExactly(units, charsetOf(encoding), out, &unfit)) return 0;
    Host::current().state().messages[kHSErrBadParameter] =
        unfitMessage(runningOperation(), units, unfit, encoding);
    return kHSErrBadParameter;
}

HSErrorCode encodedCopy(const std::u16string& units, int32_t encoding, char** out) {
    std::string bytes;
    if (HSErrorCode code = encodeExactly(units, encoding, &bytes)) return code;
    *out = hostCopy(bytes, 1);
    if (*out) return 0;
    return failWithReason(kHSErrNoMemory, "out of memory");
}

char* TextCopyEncoded(HSText text, int32_t encoding) {
    checked(text);
    if (!charsetOf(encoding)) raiseWithReason(kHSErrBadParameter, "unknown encoding");
    char* copy = nullptr;
    if (HSErrorCode code = encodedCopy(text->units, encoding, &copy)) fh::raise(code);
    return copy;
}

char* unicodeCopy(const std::u16string& units, int32_t format) {
    return hostCopy(unicodeBytes(units, format), format == kHSUnicodeUTF8 ? 1 : 2);
}

char* TextCopyUnicode(HSText text, int32_t format) {
    checked(text);
    if (!knownFormat(format)) raiseWithReason(kHSErrBadParameter, "unknown format");
    char* copy = unicodeCopy(text->units, format);
    if (!copy) raiseWithReason(kHSErrNoMemory, "out of memory");
    return copy;
}

void TextMakeEmpty(HSText text) { checked(text)->units.clear(); }

const char* TextGetEncoded(HSText text, int32_t encoding) {
    checked(text);
    if (!charsetOf(encoding)) raiseWithReason(kHSErrBadParameter, "unknown encoding");
    if (HSErrorCode code = encodeExactly(text->units, encoding, &text->encoded)) fh::raise(code);
    return text->encoded.c_str();
}

void TextSetEncoded(HSText text, const char* bytes, int32_t length, int32_t encoding) {
    checked(text);
    if (!bytes || !charsetOf(encoding))
        raiseWithReason(kHSErrBadParameter, "no bytes or unknown encoding");
    text->units = decodeBytes(bytes, sized(length, [&] { return std::strlen(bytes); }), encoding);
}

void TextApplyUIFilter(HSText text, int16_t filter) {
    checked(text);
    text->units = applyUIFilter(text->units, filter);
}

HSText TextDuplicate(HSText text) {
    checked(text);
    chargeAllocation("a text");
    return newText(text->units);
}

HSText TextCreateFromPDText(const char* bytes, int32_t length) {
    if (!bytes) raiseWithReason(kHSErrBadParameter, "no bytes");
    chargeAllocation("a text");
    return newText(decodePDText(bytes, sized(length, [&] { return pdTextLength(bytes); })));
}

// Both forms end in two zero bytes, so that the copy is a whole mi string
// whichever form it takes.
char* pdTextCopy(const std::u16string& units, int32_t* length) {
    std::string bytes = encodePDText(units);
    if (length) *length = static_cast<int32_t>(bytes.size());
    return hostCopy(bytes, 2);
}

char* TextCopyPDText(HSText text, int32_t* length) {
    checked(text);
    char* copy = pdTextCopy(text->units, length);
    if (!copy) raiseWithReason(kHSErrNoMemory, "out of memory");
    return copy;
}

HSText TextCreateFromScriptText(const char* bytes, int32_t length, int32_t script) {
    if (!bytes || !scriptCharset(script))
        raiseWithReason(kHSErrBadParameter, "no bytes or unknown script");
    size_t n = sized(length, [&] { return std::strlen(bytes); });
    chargeAllocation("a text");
    return newText(decodeCharset(bytes, n, scriptCharset(script)));
}

char* TextCopyScriptText(HSText text, int32_t script) {
    checked(text);
    if (!scriptCharset(script)) raiseWithReason(kHSErrBadParameter, "unknown script");
    char* copy = hostCopy(toCharset(text->units, scriptCharset(script)), 1);
    if (!copy) raiseWithReason(kHSErrNoMemory, "out of memory");
    return copy;
}

const char* TextGetScriptText(HSText text, int32_t script) {
    checked(text);
    if (!scriptCharset(script)) raiseWithReason(kHSErrBadParameter, "unknown script");
    text->encoded = toCharset(text->units, scriptCharset(script));
    return text->encoded.c_str();
}

HSText TextCreateFromSizedEncoded(const char* bytes, int32_t length, int32_t encoding) {
    if (!bytes || !charsetOf(encoding))
        raiseWithReason(kHSErrBadParameter, "no bytes or unknown encoding");
    chargeAllocation("a text");
    return newText(decodeBytes(bytes, sized(length, [&] { return std::strlen(bytes); }), encoding));
}

// Lengths are in bytes in every format; an odd last byte of a UTF-16
// form is ignored.
HSText TextCreateFromUnicode(const char* bytes, int32_t length, int32_t format) {
    if (!bytes || !knownFormat(format))
        raiseWithReason(kHSErrBadParameter, "no bytes or unknown format");
    size_t n = sized(length, [&] { return unicodeLength(bytes, format); });
    chargeAllocation("a text");
    return newText(decodeUnicode(bytes, n, format));
}

const char* TextGetUnicode(HSText text, int32_t format) {
    checked(text);
    if (!knownFormat(format)) raiseWithReason(kHSErrBadParameter, "unknown format");
    text->encoded = unicodeBytes(text->units, format);
    // std::string adds one zero byte; a UTF-16 form needs a zero unit.
    if (format != kHSUnicodeUTF8) text->encoded += '\0';
    return text->encoded.c_str();
}

std::u16string ascii(const char* s) { return std::u16string(s, s + std::strlen(s)); }

HSText TextCreateFromInt32(int32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", value);
    chargeAllocation("a text");
    return newText(ascii(digits));
}

HSText TextCreateFromUns32(uint32_t value) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    chargeAllocation("a text");
    return newText(ascii(digits));
}

// Texts compare unit by unit; the case-insensitive form lowers each unit
// first. The answer is -1, 0 or 1.
int32_t compareUnits(const std::u16string& a, const std::u16string& b, bool foldCase) {
    auto fold = [&](char16_t u) -> uint32_t {
        if (!foldCase || isHigh(u) || isLow(u)) return u;
        gunichar l = g_unichar_tolower(u);
        return l <= 0xFFFF ? l : u;
    };
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        uint32_t x = fold(a[i]), y = fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
}

int32_t TextCompare(HSText a, HSText b) {
    return compareUnits(checked(a)->units, checked(b)->units, true);
}

int32_t TextCompareCaseSensitive(HSText a, HSText b) {
    return compareUnits(checked(a)->units, checked(b)->units, false);
}

// The index in units of the first occurrence, -1 when there is none; an
// empty text is found at 0.
int32_t TextFind(HSText text, HSText what) {
    size_t at = checked(text)->units.find(checked(what)->units);
    return at == std::u16string::npos ? -1 : static_cast<int32_t>(at);
}

// Every occurrence, left to right, without looking again at replaced
// units; an empty text to find changes nothing.
void TextReplace(HSText text, HSText what, HSText with) {
    checked(text);
    const std::u16string find = checked(what)->units;
    const std::u16string repl = checked(with)->units;
    if (find.empty()) return;
    std::u16string out;
    const std::u16string& in = text->units;
    size_t from = 0;
    for (size_t at; (at = in.find(find, from)) != std::u16string::npos; from = at + find.size())
        out.append(in, from, at - from).append(repl);
    out.append(in, from, std::u16string::npos);
    text->units = out;
}

bool fitsEncoding(const std::u16string& units, int32_t encoding) {
    std::string bytes;
    size_t unfit = 0;
    return toCharsetExactly(units, charsetOf(encoding), &bytes, &unfit);
}

// The preferred encoding when it holds every character of the text, else
// UTF-8, which holds them all.
int32_t TextGetBestEncoding(HSText text, int32_t preferred) {
    checked(text);
    if (charsetOf(preferred) && fitsEncoding(text->units, preferred)) return preferred;
    return kHSEncodingUTF8;
}

HSAtom TextGetAtom(HSText text, int32_t encoding) {
    checked(text);
    if (!charsetOf(encoding)) raiseWithReason(kHSErrBadParameter, "unknown encoding");
    if (HSErrorCode code = encodeExactly(text->units, encoding, &T().atomBytes)) fh::raise(code);
    return internAtom(T().atomBytes.c_str());
}

int32_t GetHostEncoding() { return kHSEncodingHost; }

// Texts of the user interface are written as the user's terminal and
// programs read them: in the locale's charset, which is the host
// encoding's.
int32_t GetLanguageEncoding() { return isUTF8(hostCharset()) ? kHSEncodingUTF8 : kHSEncodingHost; }

}  // namespace

void registerTextOps(Host::State& s) {
#define FH_SET_(name) FH_SERVE(s, SupportExtra, name)
    FH_SET_(TextCreateEmpty);
    FH_SET_(TextCreateFromEncoded);
    FH_SET_(TextDestroy);
    FH_SET_(TextAppend);
    FH_SET_(TextIsEmpty);
    FH_SET_(TextCopyEncoded);
    FH_SET_(TextCopyUnicode);
    FH_SET_(TextMakeEmpty);
    FH_SET_(TextGetEncoded);
    FH_SET_(TextSetEncoded);
    FH_SET_(TextApplyUIFilter);
    FH_SET_(TextDuplicate);
    FH_SET_(TextCreateFromPDText);
    FH_SET_(TextCopyPDText);
    FH_SET_(TextCreateFromScriptText);
    FH_SET_(TextCopyScriptText);
    FH_SET_(TextGetScriptText);
    FH_SET_(TextCreateFromSizedEncoded);
    FH_SET_(TextCreateFromUnicode);
    FH_SET_(TextGetUnicode);
    FH_SET_(TextCreateFromInt32);
    FH_SET_(TextCreateFromUns32);
    FH_SET_(TextCompare);
    FH_SET_(TextCompareCaseSensitive);
    FH_SET_(TextFind);
    FH_SET_(TextReplace);
    FH_SET_(TextGetBestEncoding);
    FH_SET_(TextGetAtom);
#undef FH_SET_
    FH_SERVE(s, DocModel, GetHostEncoding);
    FH_SERVE(s, Viewer, GetLanguageEncoding);
}

}  // namespace fh
