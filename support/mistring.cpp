// SPDX-License-Identifier: MIT
#include "support/mistring.h"

#include <strings.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "support/mimemory.h"

namespace {

// The cast keeps bytes of 0x80 and above from turning negative where char is signed; without it
// the test for 0xFE in isUCS would fail there.
inline unsigned byteAt(char const* s, size_t off) { return static_cast<unsigned char>(s[off]); }

// Null counts as a byte string. The second byte is read only after the first matched 0xFE, so an
// empty string of one byte is not overrun.
inline bool isUCS(char const* s) { return s && byteAt(s, 0) == 0xFE && byteAt(s, 1) == 0xFF; }

// UCS-form units are stored high byte first whatever the machine's order.
inline uint32_t unitAt(char const* s, size_t off) {
    return byteAt(s, off) << 8 | byteAt(s, off + 1);
}

inline void putUnit(char* s, size_t off, uint32_t unit) {
    s[off] = static_cast<char>(unit >> 8);
    s[off + 1] = static_cast<char>(unit & 0xFF);
}

// tolower is defined just for unsigned char values and EOF, so units from 0x100 up are returned
// unfolded. Which of the lower ones fold depends on the C locale.
inline uint32_t foldLow(uint32_t unit) {
    return unit < 0x100 ? static_cast<uint32_t>(std::tolower(static_cast<int>(unit))) : unit;
}

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Saturates instead of casting blindly: converting a double outside the int32_t range is
// undefined. NaN fails every comparison, so it needs its own test and gives 0.
int32_t toInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Appends to the UCS-form dst the units of src (a UCS-form string after its
// mark, or a byte string widened unit by unit), at most room bytes of them,
// and terminates. True when all of src fitted.
bool appendUnits(char* dst, char const* src, uint64_t room) {
    // The length without terminator is also the offset of the terminator, so the first appended
    // unit overwrites it. src must therefore not be dst itself: the loop would lose the zero it
    // stops at.
    size_t end = miUCSStrlen(dst);
    bool ucs = isUCS(src);
    bool all = true;
    for (size_t i = ucs ? 2 : 0;; i += ucs ? 2 : 1) {
        uint32_t unit = ucs ? unitAt(src, i) : byteAt(src, i);
        if (unit == 0) break;
        // room covers the appended units alone; the caller has already set aside two bytes for the
        // terminator. A room of 5 takes two units, and the odd byte stays unused.
        if (room < 2) {
            all = false;
            break;
        }
        putUnit(dst, end, unit);
        end += 2;
        room -= 2;
    }
    putUnit(dst, end, 0);
    return all;
}

// Views that let the strip algorithms run on native units, on the
// big-endian units of a UCS-form mi string (which need not be aligned),
// and on bytes.
struct NativeUnits {
    // Tells markOffset that unit 0 may be a U+FEFF mark, which the strip functions must step over.
    static constexpr bool kMarked = true;
    uint16_t* p;
    uint32_t get(size_t i) const { return p[i]; }
    void set(size_t i, uint32_t v) { p[i] = static_cast<uint16_t>(v); }
    static bool space(uint32_t u) { return miUCSIsSpace(static_cast<uint16_t>(u)); }
};

struct BigEndianUnits {
    static constexpr bool kMarked = true;
    char* p;
    // i counts units, so the byte offset is twice that. Going through unitAt reads single bytes,
    // which is what makes an unaligned p acceptable.
    uint32_t get(size_t i) const { return unitAt(p, 2 * i); }
    void set(size_t i, uint32_t v) { putUnit(p, 2 * i, v); }
    static bool space(uint32_t u) { return miUCSIsSpace(static_cast<uint16_t>(u)); }
};

struct ByteUnits {
    static constexpr bool kMarked = false;
    char* p;
    uint32_t get(size_t i) const { return byteAt(p, i); }
    void set(size_t i, uint32_t v) { p[i] = static_cast<char>(v); }
    static bool space(uint32_t u) { return miIsspace(static_cast<int>(u)); }
};

// The index of the first unit after the mark. miUCSIsSpace counts U+FEFF as a space, so without
// this step stripping would remove the mark and with it the sign that the string is in UCS form.
template <class U>
size_t markOffset(U u) {
    return U::kMarked && u.get(0) == 0xFEFF ? 1 : 0;
}

// Moves the text left over the leading spaces, then cuts the trailing ones. For the bytes "  a b "
// i stops at 2, the copy leaves "a b " with w at 4, and last steps back from 3 to 2, so the
// terminator goes to 3. The result tells whether anything is left after the mark.
template <class U>
HSBool stripEnds(U u) {
    size_t start = markOffset(u);
    size_t i = start;
    while (U::space(u.get(i))) ++i;  // the zero unit is never a space
    if (u.get(i) != 0) {
        size_t w = start;
        for (; u.get(i) != 0; ++i, ++w) u.set(w, u.get(i));
        u.set(w, 0);
        // At least one unit was copied here, so w is above start and the subtraction cannot wrap.
        size_t last = w - 1;
        while (last > start && U::space(u.get(last))) --last;
        u.set(last + 1, 0);
    } else {
        // Nothing but spaces: the string becomes empty, and a mark in front of it stays.
        u.set(start, 0);
    }
    return u.get(start) != 0;
}

// Each removal shifts the rest left by one; the step bound keeps a
// pathological string from taking quadratic time, and what lies beyond the
// last step stays as the shifts left it.
constexpr uint32_t kStripAllSteps = 65535;

// Compacts in place: r reads each unit and w, never ahead of r, marks where the next kept one
// goes. For "a b" r ends at 3 and w at 2.
template <class U>
HSBool stripAll(U u) {
    size_t start = markOffset(u);
    size_t r = start, w = start;
    for (uint32_t steps = 0; steps < kStripAllSteps && u.get(r) != 0; ++steps, ++r) {
        if (U::space(u.get(r))) continue;
        if (w != r) u.set(w, u.get(r));
        ++w;
    }
    // With w equal to r nothing was removed and the terminator is already in place. Otherwise the
    // text from r on, present when the step bound ended the loop, is moved down unfiltered, spaces
    // included.
    if (w != r) {
        size_t k = r;
        for (; u.get(k) != 0; ++k, ++w) u.set(w, u.get(k));
        // The shifted-out cells up to the old terminator end up zero.
        for (; w <= k; ++w) u.set(w, 0);
    }
    return u.get(start) != 0;
}

// Shortens len so that the first len bytes hold no terminator.
uint32_t unitsBeforeZero(char const* s, uint32_t len) {
    // The result is even: an odd last byte of len is no whole unit and is dropped, so a len of 5
    // gives at most 4.
    uint32_t n = 0;
    while (n + 2 <= len && unitAt(s, n) != 0) n += 2;
    return n;
}

// The form of src decides how find and repl are read. The UCS branch matches exactly, the byte
// branch without regard to case. An empty or null find makes this a plain copy, and an empty or
// null repl deletes the matches. dst comes without a size, so the caller must provide room for the
// grown result.
char* replaceCore(char* dst, char const* src, char const* find, uint32_t findLen, char const* repl,
                  uint32_t replLen, bool twoZeros) {
    if (!find) findLen = 0;
    if (!repl) replLen = 0;
    size_t w = 0;
    if (isUCS(src)) {
        // The marks of find and repl are dropped: find's would keep it from matching inside src,
        // and repl's would end up in the middle of the result. Without a mark their bytes are
        // taken as big-endian units as they stand.
        if (findLen >= 2 && isUCS(find)) find += 2, findLen -= 2;
        if (replLen >= 2 && isUCS(repl)) repl += 2, replLen -= 2;
        findLen = findLen ? unitsBeforeZero(find, findLen) : 0;
        replLen = replLen ? unitsBeforeZero(repl, replLen) : 0;
        dst[0] = src[0];
        dst[1] = src[1];
        w = 2;
        size_t r = 2;
        while (unitAt(src, r) != 0) {
            // The comparison cannot run past the end of src, since find holds no zero unit within
            // findLen and so differs at the terminator. After a match r skips all of find and the
            // inserted text is not searched again: replacing "aa" in "aaa" gives one replacement
            // followed by "a".
            if (findLen && miUCSStrncmp(src + r, find, findLen) == 0) {
                if (replLen) std::memcpy(dst + w, repl, replLen);
                w += replLen;
                r += findLen;
            } else {
                dst[w++] = src[r++];
                dst[w++] = src[r++];
            }
        }
        dst[w] = 0;
        dst[w + 1] = 0;
        return dst;
    }
    // The given lengths are upper bounds: strnlen stops at an earlier terminator and reads no
    // further than the length when there is none.
    findLen = findLen ? static_cast<uint32_t>(strnlen(find, findLen)) : 0;
    replLen = replLen ? static_cast<uint32_t>(strnlen(repl, replLen)) : 0;
    size_t r = 0;
    while (src[r]) {
        if (findLen && strncasecmp(src + r, find, findLen) == 0) {
            if (replLen) std::memcpy(dst + w, repl, replLen);
            w += replLen;
            r += findLen;
        } else {
            dst[w++] = src[r++];
        }
    }
    dst[w] = 0;
    // This second zero takes one more byte of dst than the byte string itself needs. The UCS
    // branch writes a two-byte terminator in either case.
    if (twoZeros) dst[w + 1] = 0;
    return dst;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lengths and comparison

uint32_t miStrlen(char const* str) {
    if (!str) return 0;
    if (isUCS(str)) return miUCSStrlen(str);
    return static_cast<uint32_t>(std::strlen(str));
}

// Steps by whole units, so the zero high byte of a unit such as 0x0041 does not end the string.
// Null is not accepted here; miStrlen is the one that tests for it.
uint32_t miUCSStrlen(char const* str) {
    uint32_t off = 0;
    while (str[off] || str[off + 1]) off += 2;
    return off;
}

int miStrcmp(char const* lhs, char const* rhs) {
    if (isUCS(lhs) && isUCS(rhs)) {
        for (size_t off = 2;; off += 2) {
            uint32_t a = unitAt(lhs, off), b = unitAt(rhs, off);
            if (a < b) return -1;
            if (a > b) return 1;
            if (a == 0) return 0;
        }
    }
    // When just one side has the mark, strcmp finds a difference within the first two bytes, so
    // strings of different forms do not compare equal.
    return std::strcmp(lhs, rhs);
}

// n is in bytes and, for the UCS form, includes the mark. The two forms differ in strictness: UCS
// strings are compared exactly, byte strings without regard to case.
int miStrncmp(char const* a, char const* b, uint32_t n) {
    if (isUCS(a) && isUCS(b)) return miUCSStrncmp(a, b, n);
    return strncasecmp(a, b, n);
}

namespace {

// n counts bytes, not units. No mark is looked for, so callers can pass pointers into the middle
// of a string, as replaceCore and miCountStr do.
template <class Fold>
int ucsCompareN(char const* a, char const* b, uint32_t n, Fold fold) {
    for (uint32_t off = 0; off < n; off += 2) {
        uint32_t ua, ub;
        if (off + 1 < n) {
            ua = fold(unitAt(a, off));
            ub = fold(unitAt(b, off));
        } else {  // an odd count ends on a high byte
            ua = byteAt(a, off);
            ub = byteAt(b, off);
        }
        if (ua < ub) return -1;
        if (ua > ub) return 1;
        // Both units are equal here, so a zero means that both strings ended before n.
        if (ua == 0) return 0;
    }
    return 0;
}

}  // namespace

int miUCSStrncmp(char const* a, char const* b, uint32_t n) {
    return ucsCompareN(a, b, n, [](uint32_t u) { return u; });
}

int miUCSStrnicmp(char const* a, char const* b, uint32_t n) {
    return ucsCompareN(a, b, n, foldLow);
}

int miStricmp(char const* a, char const* b) {
    if (isUCS(a) && isUCS(b)) {
        for (size_t off = 2;; off += 2) {
            uint32_t ua = foldLow(unitAt(a, off)), ub = foldLow(unitAt(b, off));
            if (ua < ub) return -1;
            if (ua > ub) return 1;
            if (ua == 0) return 0;
        }
    }
    return strcasecmp(a, b);
}

HSBool miStrEq(char const* a, char const* b) {
    // Two nulls are equal, while a null and an empty string are not.
    if (!a || !b) return !a && !b;
    return miStrcmp(a, b) == 0;
}

// Looks at one byte, so a UCS-form string that holds just its mark does not count as empty.
HSBool miStrEmpty(char const* s) { return !s || s[0] == 0; }

// Counts matches that do not overlap: "aa" occurs twice in "aaaa". As in miStrncmp, UCS strings
// must match exactly and byte strings may differ in case. An empty sub gives 0, which also keeps
// the loops from standing still on a zero step.
uint32_t miCountStr(char const* s, char const* sub) {
    if (!s || !sub) return 0;
    uint32_t count = 0;
    if (isUCS(s) && isUCS(sub)) {
        uint32_t len = miUCSStrlen(sub) - 2;
        if (len == 0) return 0;
        for (size_t off = 2; unitAt(s, off) != 0;) {
            if (miUCSStrncmp(s + off, sub + 2, len) == 0) {
                ++count;
                off += len;
            } else {
                off += 2;
            }
        }
        return count;
    }
    size_t len = std::strlen(sub);
    if (len == 0) return 0;
    for (size_t i = 0; s[i];) {
        if (strncasecmp(s + i, sub, len) == 0) {
            ++count;
            i += len;
        } else {
            ++i;
        }
    }
    return count;
}

// ---------------------------------------------------------------------------
// Searching

char* miStrchr(char* str, int ch) {
    if (!str) return nullptr;
    if (isUCS(str)) return miUCSStrchr_(str, ch);
    return std::strchr(str, ch);
}

// The const_cast selects the overload for char*; without it this function would call itself.
char const* miStrchr(char const* str, int ch) { return miStrchr(const_cast<char*>(str), ch); }

char* miUCSStrchr_(char const* str, int ch) {
    if (!str) return nullptr;
    for (size_t off = 0;; off += 2) {
        uint32_t unit = unitAt(str, off);
        // Tested before the end of the string, so a ch of 0 finds the terminator, as with strchr.
        // The scan starts at offset 0, where the mark itself can match 0xFEFF.
        if (static_cast<int>(unit) == ch) return const_cast<char*>(str + off);
        if (unit == 0) return nullptr;
    }
}

char* miStrrchr(char const* str, int ch) {
    return str ? const_cast<char*>(std::strrchr(str, ch)) : nullptr;
}

char* miStrstr(char const* str, char const* sub) {
    return str && sub ? const_cast<char*>(std::strstr(str, sub)) : nullptr;
}

namespace {

// The code point at units[i] (a surrogate pair counts as one) and its width.
unsigned long codePointAt(unsigned short const* units, size_t i, size_t* width) {
    unsigned long u = units[i];
    *width = 1;
    // Reading units[i + 1] stays within the string: a high surrogate is not zero, so at least the
    // terminator follows. A surrogate without its partner is returned as it is, with width 1.
    if (u >= 0xD800 && u <= 0xDBFF && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        *width = 2;
        // For 0xD83D 0xDE00 this is 0x10000 + 0xF400 + 0x200 = 0x1F600.
        return 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u);
    }
    return u;
}

}  // namespace

unsigned short const* miUCSStrchr(unsigned short const* str, unsigned long cp) {
    if (!str) return nullptr;
    // Advancing by width steps over a pair as a whole, so its low half is not matched on its own.
    for (size_t i = 0, width;; i += width) {
        unsigned long c = codePointAt(str, i, &width);
        if (c == cp) return str + i;
        if (c == 0) return nullptr;
    }
}

unsigned short const* miUCSStrrchr(unsigned short const* str, unsigned long cp) {
    if (!str) return nullptr;
    unsigned short const* last = nullptr;
    for (size_t i = 0, width;; i += width) {
        unsigned long c = codePointAt(str, i, &width);
        // Recorded before the end test, so a cp of 0 returns the terminator's position rather than
        // null.
        if (c == cp) last = str + i;
        if (c == 0) return last;
    }
}

char const* miUCSStrstr(char const* str, char const* sub) {
    if (!isUCS(str) || !isUCS(sub)) return nullptr;
    uint32_t len = miUCSStrlen(sub) - 2;
    for (size_t off = 2;; off += 2) {
        // The comparison comes before the end test, so a sub of nothing but a mark (len 0) matches
        // right after str's mark, even when str is empty too.
        if (miUCSStrncmp(str + off, sub + 2, len) == 0) return str + off;
        if (unitAt(str, off) == 0) return nullptr;
    }
}

// ---------------------------------------------------------------------------
// Copying and appending

char* miStrcpySAFE(char* dst, char const* src) {
    if (isUCS(src)) {
        std::memcpy(dst, src, miUCSStrlen(src) + size_t{2});
        return dst;
    }
    return miStrcpy_localSAFE(dst, src);
}

// size is the whole of dst in bytes. Returns 1 when src fitted with its terminator and 0 when it
// was cut; a cut copy is still terminated unless size is 0.
HSBool miStrncpySAFE(char* dst, char const* src, uint32_t size) {
    uint32_t len = miStrlen(src);
    if (isUCS(src)) {
        // Rounding down puts the terminator on a unit boundary: a size of 7 is used as 6, which
        // holds the mark, one unit and the zero unit.
        uint32_t even = size & ~1u;
        // The sum is made in 64 bits so that a length near the 32-bit limit cannot wrap and appear
        // to fit.
        if (uint64_t{len} + 2 <= even) {
            miStrcpySAFE(dst, src);
            return 1;
        }
        if (even == 0) {  // no room for a zero unit; leave at least an empty string
            if (size) dst[0] = 0;
            return 0;
        }
        std::memcpy(dst, src, even);
        dst[even - 2] = 0;
        dst[even - 1] = 0;
        return 0;
    }
    if (uint64_t{len} + 1 > size) {
        if (size == 0) return 0;
        std::memcpy(dst, src, size);
        dst[size - 1] = 0;
        return 0;
    }
    miStrcpy_localSAFE(dst, src);
    return 1;
}

HSBool miStrncpy_StandardSAFE(char* dst, char const* src, uint32_t n) {
    // "Whole" includes the terminator, two bytes for the UCS form.
    uint64_t whole = uint64_t{miStrlen(src)} + (isUCS(src) ? 2 : 1);
    if (whole <= n) {
        miStrcpySAFE(dst, src);
        return 1;
    }
    // A cut copy fills all n bytes and gets no terminator, so on a 0 result the caller must not
    // treat dst as a string. Reading n bytes stays inside src, because whole is larger than n.
    std::memcpy(dst, src, n);
    return 0;
}

char* miStrcpy_localSAFE(char* dst, char const* src) { return std::strcpy(dst, src); }

char* miStrcat_localSAFE(char* dst, char const* src) { return std::strcat(dst, src); }

char* miStrcatSAFE(char* dst, char const* src) {
    if (isUCS(dst)) {
        // A byte src is widened to units on the way. The room is unlimited in effect, so dst must
        // be large enough for both strings.
        appendUnits(dst, src, UINT64_MAX);
        return dst;
    }
    return std::strcat(dst, src);
}

// size is the total size of dst, not the number of bytes to append. Returns 1 only when all of src
// was added.
HSBool miStrncatSAFE(char* dst, char const* src, uint32_t size) {
    if (isUCS(dst)) {
        uint32_t even = size & ~1u;
        uint32_t len = miUCSStrlen(dst);
        // What dst already holds leaves no place for a terminator within size, so it is cut to
        // fit, and nothing is appended.
        if (uint64_t{len} + 2 > even) {
            if (even >= 2) putUnit(dst, even - 2, 0);
            return 0;
        }
        // With a size of 12 and 6 bytes in use, 4 remain for two units, and the zero unit takes
        // the last two.
        return appendUnits(dst, src, even - len - 2);
    }
    if (size == 0) return 0;
    size_t len = std::strlen(dst);
    if (len + 1 > size) {
        dst[size - 1] = 0;
        return 0;
    }
    // With a size of 8 and "abc" in dst the room is 4, so appending "hello" leaves "abchell" and
    // returns 0.
    size_t room = size - len - 1;
    size_t add = std::strlen(src);
    size_t n = add < room ? add : room;
    std::memcpy(dst + len, src, n);
    dst[len + n] = 0;
    return add <= room;
}

void* miMemsetSAFE(void* dst, int value, uint32_t size) { return std::memset(dst, value, size); }

void miMemcpySAFE(void* dst, void const* src, uint32_t size) { std::memcpy(dst, src, size); }

void* miMemmoveSAFE(void* dst, void const* src, uint32_t size) {
    return std::memmove(dst, src, size);
}

char* miReplaceStrSAFE(char* dst, char const* src, char const* find, char const* repl) {
    // miStrlen gives 0 for a null find or repl. For the UCS form it counts the mark, which
    // replaceCore takes off again.
    return replaceCore(dst, src, find, miStrlen(find), repl, miStrlen(repl), false);
}

char* miReplaceStrExSAFE(char* dst, char const* src, char const* find, uint32_t findLen,
                         char const* repl, uint32_t replLen) {
    return replaceCore(dst, src, find, findLen, repl, replLen, true);
}

// ---------------------------------------------------------------------------
// Formatting

int miSprintfSAFE(char* dst, char const* format, ...) {
    va_list args;
    va_start(args, format);
    int n = miVsprintfSAFE(dst, format, args);
    va_end(args);
    return n;
}

int miSnprintfSAFE(char* dst, uint32_t size, char const* format, ...) {
    va_list args;
    va_start(args, format);
    int n = miVsnprintfSAFE(dst, size, format, args);
    va_end(args);
    return n;
}

int miVsprintfSAFE(char* dst, char const* format, va_list args) {
    return std::vsprintf(dst, format, args);
}

int miVsnprintfSAFE(char* dst, uint32_t size, char const* format, va_list args) {
    // This is the length the full text would have had, so a result of size or more means that it
    // was cut.
    int n = std::vsnprintf(dst, size, format, args);
    if (size) dst[size - 1] = 0;
    return n;
}

// dst needs 12 bytes for the longest value, "-2147483648" with its terminator.
char* miItoa(int32_t value, char* dst) {
    std::sprintf(dst, "%d", value);
    return dst;
}

char* miStrftime(char const* format) {
    // One buffer serves all calls: the next call overwrites the text returned by this one, and
    // threads must not call this at the same time. A caller that keeps the text copies it.
    static char buffer[130];
    std::time_t now = std::time(nullptr);
    if (!format) {
        if (!ctime_r(&now, buffer)) buffer[0] = 0;
    } else {
        std::tm local{};
        localtime_r(&now, &local);
        // strftime returns 0 when the text does not fit, and the buffer's content is then
        // unspecified, so it is made an empty string.
        if (std::strftime(buffer, sizeof buffer, format, &local) == 0) buffer[0] = 0;
    }
    size_t len = std::strlen(buffer);
    // ctime_r ends its text with a newline, which is dropped here; one at the end of a caller's
    // format goes too.
    if (len && buffer[len - 1] == '\n') buffer[len - 1] = 0;
    return buffer;
}

// ---------------------------------------------------------------------------
// Case, numbers and in-place edits

int32_t miAtoi(char const* s) { return std::atoi(s); }

long miAtol(char const* s) { return std::atol(s); }

// Edits s in place and returns it, null included. The cast to unsigned char is needed because
// tolower is undefined for negative values other than EOF.
char* miStrlwr(char* s) {
    for (char* p = s; p && *p; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    return s;
}

char* miStrupr(char* s) {
    for (char* p = s; p && *p; ++p)
        *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    return s;
}

char* miTranslate(char* s, char from, char to) {
    for (char* p = s; p && *p; ++p)
        if (*p == from) *p = to;
    return s;
}

char* miSubstituteDots(char* path) {
    if (!path) return path;
    // "/./" goes first, so that "." is never taken for the component that a
    // following ".." removes ("a/./../b" is "b").
    for (char* p; (p = std::strstr(path, "/./"));) std::memmove(p, p + 2, std::strlen(p + 2) + 1);
    // Where the next search starts. Each pass either shortens the path or moves this past a ".."
    // that has to stay, so the loop ends. A trailing "/.." has no closing slash and is left alone.
    size_t from = 0;
    for (char* p; (p = std::strstr(path + from, "/../"));) {
        size_t at = static_cast<size_t>(p - path);
        // Walks back to the start of the component before "/../". In "/a/b/../c" at is 4 and comp
        // is 3, so cut becomes 2 and "/c" moves there, giving "/a/c".
        size_t comp = at;
        while (comp > 0 && path[comp - 1] != '/') --comp;
        if (at - comp == 2 && path[comp] == '.' && path[comp + 1] == '.') {
            from = at + 1;  // "../.." cannot be collapsed
            continue;
        }
        if (comp == 0 && at > 0) {
            // A relative path's first component: "a/../b" is "b".
            std::memmove(path, p + 4, std::strlen(p + 4) + 1);
            from = 0;
        } else {
            // Keep the slash after the removed ".."; at the root, "/../" is "/".
            size_t cut = comp == 0 ? 0 : comp - 1;
            std::memmove(path + cut, p + 3, std::strlen(p + 3) + 1);
            // The join can form a new "/../" right at cut: "x/y/../../z" first becomes "x/../z",
            // and the search must find that one as well.
            from = cut;
        }
    }
    return path;
}

int32_t miFloor(double x) { return toInt32(std::floor(x)); }

int32_t miCeil(double x) { return toInt32(std::ceil(x)); }

// Halves go toward zero: 2.5 gives 2, -2.5 gives -2 and 2.6 gives 3. For an infinity frac is NaN,
// both tests fail, and toInt32 saturates the value.
int32_t miRoundToInt(double x) {
    double whole = std::trunc(x);
    double frac = x - whole;  // exact for doubles
    if (frac > 0.5) whole += 1;
    else if (frac < -0.5) whole -= 1;
    return toInt32(whole);
}

// ---------------------------------------------------------------------------
// Fields

char* miSnarf(char const* s, char const* start, char const* end, char* out, uint32_t max) {
    // Emptied before any search, so a null result leaves an empty string in out instead of old
    // contents.
    if (out && max) out[0] = 0;
    if (!s || !start || !end) return nullptr;
    char const* a = std::strstr(s, start);
    if (!a) return nullptr;
    // The search for end starts after start, so both may be the same text: with "|" for each,
    // "a|b|c" gives "b".
    a += std::strlen(start);
    char const* b = std::strstr(a, end);
    if (!b) return nullptr;
    if (out && max) {
        size_t n = static_cast<size_t>(b - a);
        if (n > max - 1) n = max - 1;
        std::memcpy(out, a, n);
        out[n] = 0;
    }
    // The position does not depend on how much fitted into out, so a caller can go on from here
    // even after a cut field.
    return const_cast<char*>(b + std::strlen(end));
}

char* miSnarfEntry(char const* s, uint32_t* pos, HSBool keepQuotes) {
    if (!s || !pos) return nullptr;
    size_t len = std::strlen(s);
    // A position past the end is pulled back to the terminator, which yields an empty field, not
    // null. A caller looping over fields therefore has to compare *pos with the length to know
    // when to stop.
    size_t i = *pos < len ? *pos : len;
    while (isBlank(s[i])) ++i;
    // Every input byte gives at most one output byte.
    char* out = static_cast<char*>(HSSureMalloc(static_cast<uint32_t>(len - i + 1)));
    size_t n = 0;
    // The output length that trimming must not go below. For the field "a " in quotes followed by
    // a blank and a comma, n is 3 and kept is 2, so the blank inside the quotes stays and the one
    // after them goes.
    size_t kept = 0;  // quoted or escaped text is never trimmed
    bool quoted = false;
    for (; s[i]; ++i) {
        char c = s[i];
        if (c == '"') {
            quoted = !quoted;
            if (HSBoolTrue(keepQuotes)) out[n++] = c, kept = n;
            continue;
        }
        // Escapes work inside and outside quotes: an escaped quote does not toggle quoted, and an
        // escaped comma does not end the field. A backslash that is the last character is copied
        // as it is.
        if (c == '\\' && s[i + 1]) {
            c = s[++i];
            out[n++] = c == 'n' ? '\n' : c == 'r' ? '\r' : c;
            kept = n;
            continue;
        }
        if (c == ',' && !quoted) {
            // Steps over the comma so that the next call starts at the following field.
            ++i;
            break;
        }
        out[n++] = c;
        if (quoted) kept = n;
    }
    while (n > kept && isBlank(out[n - 1])) --n;
    out[n] = 0;
    *pos = static_cast<uint32_t>(i);
    return out;
}

// ---------------------------------------------------------------------------
// Characters

HSBool miIsspace(int c) { return c == 0x20 || (c >= 0x09 && c <= 0x0D); }

// Zero must stay outside this set, since stripEnds relies on it to stop at the terminator. The set
// differs from miIsspace: 0x000B and 0x000C are not in it, while 0x0001 to 0x0008 are.
HSBool miUCSIsSpace(uint16_t unit) {
    switch (unit) {
    case 0x0009:
    case 0x000A:
    case 0x000D:
    case 0x0020:
    case 0x00A0:
    case 0x3000:
    case 0xE009:
    case 0xFEFF:
    case 0xFF01:
    case 0xFF9F: return 1;
    default:
        return (unit >= 0x0001 && unit <= 0x0008) || (unit >= 0x2001 && unit <= 0x2003) ||
               (unit >= 0x2007 && unit <= 0x200B);
    }
}

HSBool miUCSIsComma(uint16_t unit) { return unit == 0x002C || unit == 0x3001 || unit == 0xFF0C; }

// partner may be null, and it is left untouched when unit is no quote.
HSBool miUCSIsQuote(uint16_t unit, uint16_t* partner) {
    uint16_t match;
    switch (unit) {
    case 0x0022:
    case 0x0027: match = unit; break;
    case 0x00AB: match = 0x00BB; break;
    case 0x00BB: match = 0x00AB; break;
    case 0x2039: match = 0x203A; break;
    case 0x203A: match = 0x2039; break;
    default:
        // U+2018..U+201F pair up as (even, odd).
        if (unit < 0x2018 || unit > 0x201F) return 0;
        // Flipping the lowest bit swaps the two members of a pair: 0x201C gives 0x201D and the
        // other way round.
        match = static_cast<uint16_t>(unit ^ 1);
    }
    if (partner) *partner = match;
    return 1;
}

HSBool miUCSIsDigit(uint16_t unit, HSBool asciiOnly) {
    if (unit >= 0x0030 && unit <= 0x0039) return 1;
    if (HSBoolTrue(asciiOnly)) return 0;
    return (unit >= 0x0660 && unit <= 0x0669) || (unit >= 0x06F0 && unit <= 0x06F9) ||
           (unit >= 0x0966 && unit <= 0x096F);
}

// A fixed ASCII zero, whatever the user's locale.
uint16_t miGetUserNativeZeroDigit(void) { return 0x0030; }

HSBool miIsCurrentKeyBoardRightToLeft(void) { return 0; }

// ---------------------------------------------------------------------------
// Whitespace

HSBool miUCSStrip(uint16_t* units) { return units ? stripEnds(NativeUnits{units}) : 0; }

HSBool miUCSStripAll(uint16_t* units) { return units ? stripAll(NativeUnits{units}) : 0; }

// The mark selects the view, so a UCS-form string is stripped by whole units and keeps its mark,
// while a byte string is judged by miIsspace. Null gives 0, the same answer as a string with
// nothing left.
HSBool miStrip(char* s) {
    if (!s) return 0;
    return isUCS(s) ? stripEnds(BigEndianUnits{s}) : stripEnds(ByteUnits{s});
}

HSBool miStripAll(char* s) {
    if (!s) return 0;
    return isUCS(s) ? stripAll(BigEndianUnits{s}) : stripAll(ByteUnits{s});
}
