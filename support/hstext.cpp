// SPDX-License-Identifier: MIT
#include "support/hstext.h"

#include <cstdlib>
#include <string>

#include "plugin/except.h"
#include "support/mimemory.h"
#include "support/mistring.h"

namespace {

// Two zero bytes: an empty string in every form, also a zero unit.
const char kNoBytes[2] = {0, 0};
const unsigned short kNoUnits[1] = {0};

// long is 64 bits wide on some platforms and 32 on others, while the host's calls take 32 bits; a
// value beyond that range does not survive the cast.
int32_t narrow32(long v) { return static_cast<int32_t>(v); }

// A length below zero tells the host to read up to the terminator.
int32_t hostLength(long len) { return len < 0 ? -1 : narrow32(len); }

// Shared by both byte-string set() overloads. What param means depends on type: a script code, an
// encoding or a Unicode format. The document and language types ignore it and ask the host at each
// call, so the same bytes can convert differently after a setting changes.
HSText createText(char const* str, int32_t len, CHSText::encodingType type, long param) {
    switch (type) {
    case CHSText::scriptText:
        return SupportExtra::TextCreateFromScriptText(str, len, narrow32(param));
    // The host has separate operations for terminated and sized encoded bytes, so a negative
    // length picks the one that takes no length.
    case CHSText::encodedText:
        if (len < 0) return SupportExtra::TextCreateFromEncoded(str, narrow32(param));
        return SupportExtra::TextCreateFromSizedEncoded(str, len, narrow32(param));
    case CHSText::docEncodedText:
        return SupportExtra::TextCreateFromSizedEncoded(str, len, DocModel::GetHostEncoding());
    case CHSText::languageEncodedText:
        return SupportExtra::TextCreateFromSizedEncoded(str, len, Viewer::GetLanguageEncoding());
    case CHSText::unicodeText:
        return SupportExtra::TextCreateFromUnicode(str, len, static_cast<int16_t>(param));
    default: return SupportExtra::TextCreateFromPDText(str, len);
    }
}

// A stream is read in chunks of this many bytes.
constexpr uint32_t kStreamChunk = 1026;
// The longest text a stream can give: the host's lengths are 32-bit.
constexpr uint32_t kLongestStream = INT32_MAX;

// Reads the stream to its end into *block, a host block that grows as it
// needs and that the caller frees; *length gets the bytes read.
void readWhole(HSStream stream, char** block, int32_t* length) {
    uint32_t size = 0;
    uint32_t capacity = 0;
    for (;;) {
        // Room for a full chunk is made before each read. Capacity doubles, but by at least one
        // chunk: it goes 0, 1026, 2052, 4104, so long streams need few reallocations.
        if (capacity - size < kStreamChunk) {
            // Checked before the additions below, so size + kStreamChunk stays within INT32_MAX
            // and the final cast to int32_t cannot overflow.
            if (size > kLongestStream - kStreamChunk) HSRaise(kPWErrNoMemory);
            uint32_t grown = capacity > kLongestStream / 2 ? kLongestStream : capacity * 2;
            if (grown < size + kStreamChunk) grown = size + kStreamChunk;
            auto* bigger = static_cast<char*>(Support::MemRealloc(*block, grown));
            if (!bigger) HSRaise(kPWErrNoMemory);
            *block = bigger;
            // *block is already updated here, so if a later read raises, the caller's cleanup
            // frees the current block and not a stale one.
            capacity = grown;
        }
        // A short read is what ends the loop. A stream of exactly 1026 bytes therefore takes a
        // second read, which gives 0. An empty stream still leaves a block, with length 0.
        uint32_t got = Support::StreamRead(*block + size, 1, kStreamChunk, stream);
        size += got;
        if (got < kStreamChunk) break;
    }
    *length = static_cast<int32_t>(size);
}

// Flag is tested first, so param has no influence on a PDF text string; -1 is reserved for the
// document layer's encoding and cannot be passed on as a script code.
HSText cosText(char const* bytes, int32_t len, unsigned short flag, long param) {
    if (flag == 0) return SupportExtra::TextCreateFromPDText(bytes, len);
    if (param == -1)
        return SupportExtra::TextCreateFromSizedEncoded(bytes, len, DocModel::GetHostEncoding());
    return SupportExtra::TextCreateFromScriptText(bytes, len, narrow32(param));
}

// The casts matter where char is signed: there 0xFE would read as -2 and not match. The second
// byte is read only after the first matched, so an empty string is not read past its terminator.
bool isUCSMarked(char const* s) {
    return s && static_cast<unsigned char>(s[0]) == 0xFE &&
           static_cast<unsigned char>(s[1]) == 0xFF;
}

// The zero digits of the scripts whose digits replaceDigits maps.
constexpr unsigned long kZeroDigits[20] = {0x0030, 0x0660, 0x06F0, 0x0966, 0x09E6, 0x0A66, 0x0AE6,
                                           0x0B66, 0x0BE6, 0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0,
                                           0x0F20, 0x1040, 0x1368, 0x17E0, 0x1810, 0xFF10};

bool isZeroDigit(unsigned long u) {
    for (unsigned long z : kZeroDigits)
        if (z == u) return true;
    return false;
}

bool isBlank(unsigned short u) { return u == u' ' || u == u'\t'; }

constexpr unsigned short kCR = 0x0D;
constexpr unsigned short kLF = 0x0A;

}  // namespace

// ---------------------------------------------------------------------------
// Construction and ownership

CHSText::CHSText() {
    // Never raises, so that an object holding texts can be made anywhere:
    // a text the host could not make stays null until its first use.
    if (gSupportExtraHFT) HSQuietly([&] { m_text = SupportExtra::TextCreateEmpty(); });
}

// Each object owns its own duplicate, since both destructors destroy their handle. A null source
// gives a null copy, and the cached string is not copied.
CHSText::CHSText(CHSText const& other)
    : m_text(other.m_text ? SupportExtra::TextDuplicate(other.m_text) : nullptr) {}

// Accepts a null pointer as well as a pointer to a null handle; both give a null text. The caller
// keeps its handle.
CHSText::CHSText(HSText const* text)
    : m_text(text && *text ? SupportExtra::TextDuplicate(*text) : nullptr) {}

CHSText::CHSText(unsigned long value)
    : m_text(SupportExtra::TextCreateFromUns32(static_cast<uint32_t>(value))) {}

CHSText::CHSText(char c) {
    // The length passed is -1, so the character needs a terminator after it.
    const char bytes[2] = {c, 0};
    m_text = SupportExtra::TextCreateFromPDText(bytes, -1);
}

CHSText::CHSText(CosObj obj, unsigned short flag, long param) {
    char* block = nullptr;
    HSStream stream = nullptr;
    // The stream and the block are held in locals outside the frame, so the cleanup can reach them
    // whether the body finishes or the host raises halfway.
    HSWithCleanup(
        [&] {
            char const* bytes = nullptr;
            int32_t len = 0;
            switch (Object::CosObjGetType(obj)) {
            case kCosString: bytes = Object::CosStringValue(obj, &len); break;
            case kCosName:
                // A name carries no length of its own here, so it is measured up to its
                // terminator. Like a string's bytes, the atom's bytes are not freed below; only
                // stream data is put into block.
                bytes = Core::AtomGetString(Object::CosNameValue(obj));
                if (bytes) len = static_cast<int32_t>(miStrlen(bytes));
                break;
            case kCosStream:
                stream = Object::CosStreamOpen(obj);
                readWhole(stream, &block, &len);
                bytes = block;
                break;
            default: break;
            }
            // bytes stays null for object types without text, which selects the empty text. An
            // empty stream has a block and so still goes through cosText with length 0.
            m_text = bytes ? cosText(bytes, len, flag, param) : SupportExtra::TextCreateEmpty();
        },
        [&] {
            // Closing runs in its own quiet frame so that a raise from it cannot skip freeing the
            // block.
            if (stream) HSQuietly([&] { Support::StreamClose(stream); });
            if (block) Support::MemFree(block);
        });
}

CHSText::~CHSText() { erase(true); }

CHSText& CHSText::operator=(CHSText const& other) {
    // Assignment duplicates through set(), so a null source makes this text null and drops the
    // cached string too.
    if (this != &other) set(other.m_text);
    return *this;
}

// The old handle is destroyed before the new one is stored, so text must not be the handle this
// object already holds.
void CHSText::adopt(HSText text) {
    erase(true);
    m_text = text;
}

// The caller must destroy the returned handle or hand it to another owner. The cached string stays
// with this object until erase() or the next pdText getString().
HSText CHSText::release() {
    HSText text = m_text;
    m_text = nullptr;
    return text;
}

// Both pointers are nulled after they are freed, so a repeated call, such as the destructor's
// after an explicit erase, does nothing.
void CHSText::erase(bool) {
    if (m_text) SupportExtra::TextDestroy(m_text);
    m_text = nullptr;
    if (m_cache) Support::MemFree(m_cache);
    m_cache = nullptr;
}

// Turns the null state into an empty text with a handle. makeEmpty() does not do this, so a caller
// that needs a handle calls ensure() first.
void CHSText::ensure() {
    if (!m_text) m_text = SupportExtra::TextCreateEmpty();
}

void CHSText::makeEmpty() {
    if (m_text) SupportExtra::TextMakeEmpty(m_text);
}

// ---------------------------------------------------------------------------
// Setting

void CHSText::set(HSText const& text) {
    // Duplicated before the erase, so that setting a text from its own
    // handle keeps it.
    HSText copy = text ? SupportExtra::TextDuplicate(text) : nullptr;
    // Also frees the cached string, unlike the overloads below, which replace only the handle.
    erase(true);
    m_text = copy;
}

// The old text is destroyed before str is read, so str must not point into memory of that text, as
// getString's results for types 1 to 5 do. A pdText result lies in the cache, which stays alive
// here.
void CHSText::set(char const* str, encodingType type, long param) {
    if (!gSupportExtraHFT) return;
    if (!str) str = kNoBytes;
    if (m_text) SupportExtra::TextDestroy(m_text);
    // Nulled before the host is asked for a new text: if that raises, the object is left null and
    // the destructor does not destroy the old handle twice.
    m_text = nullptr;
    m_text = createText(str, -1, type, param);
}

void CHSText::set(char const* str, long len, encodingType type, long param) {
    // The length is reset with the pointer, since the caller's len would otherwise run past the
    // two substitute bytes.
    if (!str) str = kNoBytes, len = 0;
    if (m_text) SupportExtra::TextDestroy(m_text);
    m_text = nullptr;
    m_text = createText(str, hostLength(len), type, param);
}

void CHSText::set(long value) {
    // Made before the old text is destroyed, so a raise here leaves the object unchanged.
    HSText number = SupportExtra::TextCreateFromInt32(narrow32(value));
    if (m_text) SupportExtra::TextDestroy(m_text);
    m_text = number;
}

void CHSText::set(unsigned short const* units, long len, short format) {
    if (!units) units = kNoUnits, len = 0;
    // The host counts bytes: 3 UTF-16 units become 6, while a UTF-8 length is already in bytes. A
    // length of 0 becomes -1, so this overload cannot be used to set an empty range of a longer
    // string.
    int32_t bytes = len <= 0 ? -1 : narrow32(format == kHSUnicodeUTF8 ? len : len * 2);
    // Made before the old text goes: units may be that text's own.
    HSText made =
        SupportExtra::TextCreateFromUnicode(reinterpret_cast<char const*>(units), bytes, format);
    if (m_text) SupportExtra::TextDestroy(m_text);
    m_text = made;
}

long CHSText::getDefaultFormat(encodingType type) {
    switch (type) {
    case encodedText: return Viewer::GetLanguageEncoding();
    case unicodeText: return kHSUnicodeUTF16;
    default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Conversion

bool CHSText::isEmpty() const { return !m_text || HSBoolTrue(SupportExtra::TextIsEmpty(m_text)); }

// Works in two steps: the host converts inside a frame, then the length is found in the way the
// form needs. Null stands for an empty text as well as for a failed conversion, and *outLen is 0
// in both cases.
char* CHSText::getStringCopy(long* outLen, encodingType type, long param) const {
    if (outLen) *outLen = 0;
    if (isEmpty() || type < pdText || type > ucsMarkedText) return nullptr;

    char* copy = nullptr;
    int32_t pdLen = 0;
    HSFrameResult failed = HSTry([&] {
        switch (type) {
        // Only this form takes its length from the host. A PDF text string may be marked UTF-16,
        // where \"A\" is FE FF 00 41, so a zero byte does not show its end.
        case pdText: copy = SupportExtra::TextCopyPDText(m_text, &pdLen); break;
        case scriptText: copy = SupportExtra::TextCopyScriptText(m_text, narrow32(param)); break;
        case encodedText: copy = SupportExtra::TextCopyEncoded(m_text, narrow32(param)); break;
        case docEncodedText:
            copy = SupportExtra::TextCopyEncoded(m_text, DocModel::GetHostEncoding());
            break;
        case languageEncodedText:
            copy = SupportExtra::TextCopyEncoded(m_text, Viewer::GetLanguageEncoding());
            break;
        case unicodeText:
            copy = SupportExtra::TextCopyUnicode(m_text, static_cast<int16_t>(param));
            break;
        case ucsMarkedText: copy = SupportExtra::TextCopyUnicode(m_text, kHSUnicodeUTF16BE); break;
        }
    });
    if (failed || !copy) return nullptr;

    switch (type) {
    case pdText:
        if (outLen) *outLen = pdLen;
        return copy;
    case unicodeText:
        // UTF-16 holds zero bytes inside ordinary characters, so it is measured up to the zero
        // unit and doubled: \"AB\" gives 4. UTF-8 ends at its first zero byte.
        if (outLen)
            *outLen =
                static_cast<int16_t>(param) == kHSUnicodeUTF8
                    ? static_cast<long>(miStrlen(copy))
                    : static_cast<long>(utf16len(reinterpret_cast<unsigned short*>(copy)) * 2);
        return copy;
    case ucsMarkedText: {
        // The units are big-endian, but counting them in host order is right too, because a zero
        // unit is zero in either byte order.
        unsigned long n = utf16len(reinterpret_cast<unsigned short*>(copy));
        // Two bytes for the mark and two for the zero unit are added. For \"AB\" n is 2: 8 bytes
        // are allocated and *outLen becomes 6, mark included and terminator not.
        auto* marked = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(n * 2 + 4)));
        if (marked) {
            marked[0] = static_cast<char>(0xFE);
            marked[1] = static_cast<char>(0xFF);
            miMemcpySAFE(marked + 2, copy, static_cast<uint32_t>(n * 2));
            marked[n * 2 + 2] = 0;
            marked[n * 2 + 3] = 0;
            if (outLen) *outLen = static_cast<long>(n * 2 + 2);
        }
        // The unmarked copy is freed even when the second allocation failed; the result is then
        // null and *outLen still 0.
        Support::MemFree(copy);
        return marked;
    }
    default:
        if (outLen) *outLen = miStrlen(copy);
        return copy;
    }
}

// Ownership differs by type: pdText needs a copy that the object caches, while the other forms are
// borrowed from the host text and must not be freed by the caller.
char const* CHSText::getString(long* outLen, encodingType type, long param) {
    if (outLen) *outLen = 0;
    if (isEmpty() || type < pdText || type > unicodeText) return nullptr;
    if (type == pdText) {
        char* copy = getStringCopy(outLen, pdText, 0);
        if (!copy) return nullptr;
        // The previous pdText result dies here, so a caller may not keep it across calls. It is
        // freed only once the new copy exists; a failed conversion leaves it usable.
        if (m_cache) Support::MemFree(m_cache);
        m_cache = copy;
        return m_cache;
    }

    char const* bytes = nullptr;
    HSFrameResult failed = HSTry([&] {
        switch (type) {
        case scriptText: bytes = SupportExtra::TextGetScriptText(m_text, narrow32(param)); break;
        case encodedText: bytes = SupportExtra::TextGetEncoded(m_text, narrow32(param)); break;
        case docEncodedText:
            bytes = SupportExtra::TextGetEncoded(m_text, DocModel::GetHostEncoding());
            break;
        case languageEncodedText:
            bytes = SupportExtra::TextGetEncoded(m_text, Viewer::GetLanguageEncoding());
            break;
        // Only unicodeText can get here: pdText has returned already and the range test at the top
        // turned the marked form away.
        default: bytes = SupportExtra::TextGetUnicode(m_text, static_cast<int16_t>(param)); break;
        }
    });
    if (failed || !bytes) return nullptr;
    if (outLen) {
        if (type == unicodeText && static_cast<int16_t>(param) != kHSUnicodeUTF8)
            *outLen =
                static_cast<long>(utf16len(reinterpret_cast<unsigned short const*>(bytes)) * 2);
        else *outLen = miStrlen(bytes);
    }
    return bytes;
}

// Makes and frees a full conversion just to measure it, so a caller that also needs the bytes does
// better to take the length from getStringCopy.
long CHSText::len(encodingType type, long param) const {
    long n = 0;
    HSIfNotNullFree(getStringCopy(&n, type, param));
    return n;
}

// The starting point of the editing methods, which change this copy and put it back. An empty text
// that has a handle is not turned away here, unlike in getStringCopy; null means no handle or a
// failed conversion.
unsigned short* CHSText::unitsCopy() const {
    if (!m_text) return nullptr;
    char* copy = nullptr;
    if (HSTry([&] { copy = SupportExtra::TextCopyUnicode(m_text, kHSUnicodeUTF16); }))
        return nullptr;
    return reinterpret_cast<unsigned short*>(copy);
}

// Takes over units in every case, so callers must not touch them afterwards. The text is read up
// to the zero unit, which lets an edit shorten it by writing an earlier terminator.
void CHSText::setUnitsAndFree(unsigned short* units) {
    HSWithCleanup([&] { set(reinterpret_cast<char const*>(units), unicodeText, kHSUnicodeUTF16); },
                  [&] { Support::MemFree(units); });
}

// Counts 16-bit units, so a character outside the basic plane, stored as a surrogate pair, counts
// as 2.
unsigned long CHSText::charLen() const {
    unsigned short* units = unitsCopy();
    unsigned long n = utf16len(units);
    HSIfNotNullFree(units);
    return n;
}

unsigned short CHSText::operator[](unsigned long index) const {
    unsigned short* units = unitsCopy();
    // A failed copy has length 0, so this one test covers both a null pointer and an index past
    // the end. Each call converts the whole text, which makes a loop over it costly.
    unsigned short unit = index < utf16len(units) ? units[index] : 0;
    HSIfNotNullFree(units);
    return unit;
}

// ---------------------------------------------------------------------------
// Editing

void CHSText::stripSpaces(bool all) {
    if (!m_text) return;
    unsigned short* units = unitsCopy();
    if (!units) return;
    // Both helpers edit the copy in place and report whether anything is left.
    HSBool left = all ? miUCSStripAll(units) : miUCSStrip(units);
    if (HSBoolTrue(left)) {
        setUnitsAndFree(units);
    } else {
        // Nothing is left, so the object becomes null and has no handle, rather than an empty text
        // with one.
        erase(true);
        Support::MemFree(units);
    }
}

void CHSText::normalizeEndOfLineFast() {
    unsigned short* units = unitsCopy();
    if (!units) return;
    bool anyCR = false;
    for (unsigned short* p = units; *p; ++p) anyCR = anyCR || *p == kCR;
    // Without a CR the text is left as it is, with its handle and without a second conversion.
    if (!anyCR) {
        Support::MemFree(units);
        return;
    }
    // A pair of different line-end units is one line end.
    unsigned long r = 0, w = 0;
    // Compacts in place, as w cannot pass r. For \"a CR LF b\", r is 1 at the CR, sees the LF,
    // writes one LF and moves to 3. Two equal units, such as CR CR, stay two line ends. Looking at
    // r + 1 reads the terminator at worst.
    while (units[r]) {
        unsigned short c = units[r];
        if (c == kCR || c == kLF) {
            units[w++] = kLF;
            r += units[r + 1] == (c == kCR ? kLF : kCR) ? 2 : 1;
        } else {
            units[w++] = units[r++];
        }
    }
    units[w] = 0;
    setUnitsAndFree(units);
}

void CHSText::replaceDigits(unsigned long fromZero, unsigned long toZero) {
    // Both zeros must be in the table, which keeps the mapping below within 16 bits: the highest
    // digit it can produce is 0xFF10 + 9, or 0xFF19.
    if (fromZero == toZero || !isZeroDigit(fromZero) || !isZeroDigit(toZero)) return;
    unsigned short* units = unitsCopy();
    if (!units) return;
    bool changed = false;
    for (unsigned short* p = units; *p; ++p) {
        // Ten consecutive units from fromZero are the digits. From 0x0660 to 0x0030, the unit
        // 0x0663 has offset 3 and becomes 0x0033.
        if (*p >= fromZero && *p <= fromZero + 9) {
            *p = static_cast<unsigned short>(toZero + (*p - fromZero));
            changed = true;
        }
    }
    if (changed) setUnitsAndFree(units);
    else Support::MemFree(units);
}

CHSText& CHSText::operator+=(HSText const* text) {
    // Appending nothing leaves a null text null instead of giving it an empty handle.
    if (!text || !*text || HSBoolTrue(SupportExtra::TextIsEmpty(*text))) return *this;
    if (m_text) SupportExtra::TextAppend(m_text, *text);
    else m_text = SupportExtra::TextDuplicate(*text);
    return *this;
}

CHSText CHSText::operator+(HSText const& text) const {
    HSText sum = nullptr;
    // The cleanup runs after success as well as after a raise; this flag tells it whether sum is
    // the result to keep or a partial text to destroy.
    bool made = false;
    HSWithCleanup(
        [&] {
            if (m_text) sum = SupportExtra::TextDuplicate(m_text);
            if (text && !HSBoolTrue(SupportExtra::TextIsEmpty(text))) {
                if (sum) SupportExtra::TextAppend(sum, text);
                else sum = SupportExtra::TextDuplicate(text);
            }
            made = true;
        },
        [&] {
            if (!made && sum) SupportExtra::TextDestroy(sum);
        });
    // Hands sum over without another duplication. When neither side has anything to give, sum is
    // null and so is the result.
    return CHSText(Adopt{}, sum);
}

void CHSText::appendInt32(long value) {
    HSText number = SupportExtra::TextCreateFromInt32(narrow32(value));
    // += copies the number's text or appends it, so the temporary is still ours to destroy. Going
    // through += also makes this work on a null text.
    HSWithCleanup([&] { *this += &number; }, [&] { SupportExtra::TextDestroy(number); });
}

void CHSText::appendUns32(unsigned long value, short) {
    HSText number = SupportExtra::TextCreateFromUns32(static_cast<uint32_t>(value));
    HSWithCleanup([&] { *this += &number; }, [&] { SupportExtra::TextDestroy(number); });
}

void CHSText::replace(CHSText const& what, CHSText const& with) {
    if (!m_text || !what.m_text) return;
    if (with.m_text) {
        SupportExtra::TextReplace(m_text, what.m_text, with.m_text);
        return;
    }
    // A null replacement means deletion, but the call is given a handle in every case, so an empty
    // text stands in for it and is destroyed afterwards.
    HSText none = SupportExtra::TextCreateEmpty();
    HSWithCleanup([&] { SupportExtra::TextReplace(m_text, what.m_text, none); },
                  [&] { SupportExtra::TextDestroy(none); });
}

void CHSText::replace(char const* what, CHSText const& with) {
    if (!m_text || !what) return;
    HSText find = nullptr, none = nullptr;
    HSWithCleanup(
        [&] {
            find = SupportExtra::TextCreateFromPDText(what, -1);
            // repl is only borrowed: it may be the handle owned by with, so the cleanup destroys
            // find and none but not repl.
            HSText repl = with.m_text;
            if (!repl) repl = none = SupportExtra::TextCreateEmpty();
            SupportExtra::TextReplace(m_text, find, repl);
        },
        [&] {
            if (find) SupportExtra::TextDestroy(find);
            if (none) SupportExtra::TextDestroy(none);
        });
}

// ---------------------------------------------------------------------------
// Queries

int CHSText::compare(CHSText const& other) const {
    // A null text sorts before one with a handle, even an empty one, so two texts that both answer
    // true to isEmpty() can still compare as different.
    if (!m_text || !other.m_text) return m_text == other.m_text ? 0 : m_text ? 1 : -1;
    return SupportExtra::TextCompare(m_text, other.m_text);
}

int CHSText::compareCaseSensitive(CHSText const& other) const {
    if (!m_text || !other.m_text) return m_text == other.m_text ? 0 : m_text ? 1 : -1;
    return SupportExtra::TextCompareCaseSensitive(m_text, other.m_text);
}

long CHSText::find(HSText const& text) const {
    if (!m_text || !text) return -1;
    return SupportExtra::TextFind(m_text, text);
}

// Looks at what the host's conversion produced: a marked result means the text needed Unicode. An
// empty text gives no copy and answers true.
bool CHSText::canPDEncode() const {
    char* copy = getStringCopy(nullptr, pdText, 0);
    bool bytes = !isUCSMarked(copy);
    HSIfNotNullFree(copy);
    return bytes;
}

HSAtom CHSText::getHSAtom() const {
    if (isEmpty()) return 0xFFFF;
    return SupportExtra::TextGetAtom(m_text, Viewer::GetLanguageEncoding());
}

int32_t CHSText::getBestEncoding() const {
    if (isEmpty()) return 0;
    return SupportExtra::TextGetBestEncoding(m_text, DocModel::GetHostEncoding());
}

int32_t CHSText::valueAsHSInt32() const {
    unsigned short* units = unitsCopy();
    if (!units) return 0;
    // Parsed as atoi does: leading white space is skipped and reading stops at the first other
    // character, so \"42abc\" gives 42 and a text without digits gives 0.
    int32_t value = unix_wtoi(units);
    Support::MemFree(units);
    return value;
}

long CHSText::snarf(CHSText const& start, CHSText const& end, CHSText& out) const {
    // Copies first: out may be this text, start or end.
    unsigned short* s = unitsCopy();
    unsigned short* a = start.unitsCopy();
    unsigned short* b = end.unitsCopy();
    unsigned short const* from = nullptr;
    unsigned short const* to = nullptr;
    long after = -1;
    // With \"a[bc]d\", \"[\" and \"]\", from ends at index 2, to is found at 4 and after becomes 4
    // + 1 = 5. The end is searched only behind the start, and a missing copy leaves after at -1.
    if (s && a && b && (from = utf16strstr(s, a))) {
        from += utf16len(a);
        if ((to = utf16strstr(from, b))) after = static_cast<long>(to - s + utf16len(b));
    }
    HSWithCleanup(
        [&] {
            if (after < 0) {
                out.ensure();
                out.makeEmpty();
            } else {
                // from and to point into s, so s is freed only in the cleanup. The length is
                // explicit because the text goes on after to; when start and end touch it is 0,
                // which this overload passes on as 0.
                out.set(reinterpret_cast<char const*>(from), static_cast<long>((to - from) * 2),
                        unicodeText, kHSUnicodeUTF16);
            }
        },
        [&] {
            HSIfNotNullFree(s);
            HSIfNotNullFree(a);
            HSIfNotNullFree(b);
        });
    return after;
}

CHSText CHSText::snarfEntry(unsigned long* pos, bool keepQuotes) const {
    unsigned short* s = pos ? unitsCopy() : nullptr;
    if (!s) return CHSText(Adopt{}, nullptr);
    unsigned long len = utf16len(s);
    // A position past the end is brought back to the terminator, where both loops stop at once and
    // the field comes out empty.
    unsigned long i = *pos < len ? *pos : len;
    while (isBlank(s[i])) ++i;
    // Every unit read gives at most one unit of the field.
    auto* field =
        static_cast<unsigned short*>(Support::MemAlloc(static_cast<uint32_t>((len - i + 1) * 2)));
    // No cleanup frame is active yet, so the copy is freed by hand before the raise.
    if (!field) {
        Support::MemFree(s);
        HSRaise(kPWErrNoMemory);
    }
    unsigned long n = 0;
    unsigned long kept = 0;  // quoted or escaped units are never trimmed
    bool quoted = false;
    // Reading ' \"a, b\" , c' from 0 gives 'a, b': the quoted comma is data, kept becomes 4, the
    // blank after the closing quote makes n 5 and is trimmed again, and *pos ends just behind the
    // second comma.
    for (; s[i]; ++i) {
        unsigned short c = s[i];
        // A quote only switches the state, so it may open or close in the middle of a field. An
        // escaped quote does not get here, since the backslash branch consumes it.
        if (c == u'"') {
            quoted = !quoted;
            if (keepQuotes) field[n++] = c, kept = n;
            continue;
        }
        // The escaped unit is taken literally unless it is n or r, so an escaped comma does not
        // end the field. A backslash that ends the text has nothing to escape and is kept as an
        // ordinary unit.
        if (c == u'\\' && s[i + 1]) {
            c = s[++i];
            field[n++] = c == u'n' ? kLF : c == u'r' ? kCR : c;
            kept = n;
            continue;
        }
        if (c == u',' && !quoted) {
            // Steps over the comma, so the next call starts at the following field.
            ++i;
            break;
        }
        field[n++] = c;
        if (quoted) kept = n;
    }
    while (n > kept && isBlank(field[n - 1])) --n;
    *pos = i;

    HSText made = nullptr;
    HSWithCleanup(
        [&] {
            // field has no terminator, so its length is given in bytes; an empty field passes 0.
            made = SupportExtra::TextCreateFromUnicode(
                reinterpret_cast<char const*>(field), static_cast<int32_t>(n * 2), kHSUnicodeUTF16);
        },
        [&] {
            Support::MemFree(field);
            Support::MemFree(s);
        });
    return CHSText(Adopt{}, made);
}

// ---------------------------------------------------------------------------
// Zero-terminated 16-bit strings

unsigned long utf16len(unsigned short const* units) {
    // Null counts as length 0, which callers rely on when a conversion failed.
    unsigned long n = 0;
    if (units)
        while (units[n]) ++n;
    return n;
}

unsigned long utf16bytelen(unsigned short const* units) { return utf16len(units) * 2; }

unsigned short const* utf16strstr(unsigned short const* str, unsigned short const* sub) {
    if (!str || !sub) return nullptr;
    for (;; ++str) {
        unsigned long k = 0;
        while (sub[k] && str[k] == sub[k]) ++k;
        // Tested before the end of str, so an empty sub matches at once, even in an empty str. The
        // inner loop cannot run past str, because its zero unit differs from a nonzero sub[k].
        if (!sub[k]) return str;
        if (!*str) return nullptr;
    }
}

int utf16tomb(char* dst, unsigned short unit) {
    if (dst) *dst = static_cast<char>(unit & 0xFF);
    return 1;
}

unsigned long utf16tombs(char* dst, unsigned short const* src, unsigned long size) {
    if (!dst || size == 0) return 0;
    unsigned long n = 0;
    // n + 1 < size keeps a byte for the terminator: \"abcd\" with size 3 gives \"ab\" and returns
    // 2. A null src gives an empty string.
    if (src)
        for (; src[n] && n + 1 < size; ++n) utf16tomb(dst + n, src[n]);
    dst[n] = 0;
    return n;
}

int unix_wtoi(unsigned short const* units) {
    std::string narrow(utf16len(units), '\0');
    // The extra byte is the string's own terminator position, where writing a zero is allowed, so
    // no unit is cut off.
    utf16tombs(narrow.data(), units, narrow.size() + 1);
    return std::atoi(narrow.c_str());
}
