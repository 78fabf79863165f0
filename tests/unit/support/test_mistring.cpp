// SPDX-License-Identifier: MIT
// The mi string, whitespace and host-memory utilities.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/except.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "tests/unit/bound_plugin.h"

namespace {

using Bytes = std::vector<char>;

// A UCS-form mi string, exactly as long as it has to be, so that a read
// past the terminator shows under AddressSanitizer.
Bytes ucs(std::u16string_view units) {
    // The mark FE FF goes first, then each unit with its high byte first, so U+0100 becomes the
    // bytes 01 00. The order is built by hand and does not depend on the machine.
    Bytes v{'\xFE', '\xFF'};
    for (char16_t u : units) {
        v.push_back(static_cast<char>(u >> 8));
        v.push_back(static_cast<char>(u & 0xFF));
    }
    // The terminator is a whole zero unit, hence two bytes. ucs(u"ab") is FE FF 00 61 00 62 00 00:
    // eight bytes, of which miStrlen counts six.
    v.push_back(0);
    v.push_back(0);
    return v;
}

// A byte-form string with its one terminator and nothing after it.
Bytes bytes(std::string_view s) {
    // The terminator is part of the returned vector, so comparing a buffer with bytes("ab") checks
    // three bytes and proves that the copy was terminated. An expected value without a terminator
    // has to be spelled out as a Bytes list instead.
    Bytes v(s.begin(), s.end());
    v.push_back(0);
    return v;
}

// The first n bytes of a buffer.
Bytes head(char const* p, size_t n) { return Bytes(p, p + n); }

// A buffer pre-filled with a canary, to see what a bounded copy touched.
constexpr char kCanary = '\x5A';
// 0x5A is also the letter 'Z', so a stray 'Z' written past the end would not show. Keep that
// letter out of the strings copied into a Canary.
struct Canary {
    std::array<char, 48> b;
    Canary() { b.fill(kCanary); }
    char* data() { return b.data(); }
    // Passing the size of the expected result checks that nothing was written behind it. With from
    // at 48 or more there is nothing left to look at and the answer is true.
    bool untouchedFrom(size_t from) const {
        for (size_t i = from; i < b.size(); ++i)
            if (b[i] != kCanary) return false;
        return true;
    }
};

// Builds units in the machine's own order, as the functions taking uint16_t pointers expect,
// unlike ucs(), which lays out big-endian bytes. The zero terminator is added here, so the tables
// leave it out.
std::vector<uint16_t> units(std::initializer_list<uint16_t> list) {
    std::vector<uint16_t> v(list);
    v.push_back(0);
    return v;
}

// Reads up to the zero unit and drops it, which is why the expected lists in the strip tests have
// no terminator. The input must hold a zero unit or the loop runs off the end.
std::vector<uint16_t> upToZero(uint16_t const* p) {
    std::vector<uint16_t> v;
    while (*p) v.push_back(*p++);
    return v;
}

// ---------------------------------------------------------------------------
// Forms and lengths

TEST(MiString, LengthCountsTheMarkButNotTheTerminator) {
    // Lengths are in bytes, not characters: two units make four bytes and the mark adds two,
    // giving 6 for "ab" and 2 for an empty UCS string. Only FE FF in that order selects the UCS
    // form; FF FE is counted as ordinary bytes.
    struct Case {
        const char* name;
        Bytes s;
        uint32_t length;
    } cases[] = {
        {"ucs ab", ucs(u"ab"), 6},
        {"ucs empty", ucs(u""), 2},
        {"ucs with zero high bytes", ucs(u"\u0100\u0001"), 6},
        {"bytes ab", bytes("ab"), 2},
        {"bytes empty", bytes(""), 0},
        {"FE not followed by FF",
         bytes("\xFE"
               "abc"),
         4},
        {"little-endian mark",
         bytes("\xFF\xFE"
               "a"),
         3},
    };
    for (const Case& c : cases) EXPECT_EQ(miStrlen(c.s.data()), c.length) << c.name;
    EXPECT_EQ(miUCSStrlen(ucs(u"ab").data()), 6u);
}

// 0xFE followed by anything but 0xFF must never be read as UTF-16.
TEST(MiString, FEWithoutFFIsTreatedAsBytesEverywhere) {
    // The literal is split because a \x escape takes in every hex digit that follows it: "\xFEa"
    // would be read as one number too large for a char.
    Bytes s = bytes(
        "\xFE"
        "a"
        "bc");
    EXPECT_EQ(miStrlen(s.data()), 4u);
    EXPECT_EQ(miStrchr(s.data(), 'b'), s.data() + 2);  // a unit scan would miss it

    Canary out;
    // Size 3 leaves room for two bytes and the terminator. The result 0 says that the source was
    // cut.
    EXPECT_EQ(miStrncpySAFE(out.data(), s.data(), 3), 0);
    EXPECT_EQ(head(out.data(), 3), bytes("\xFE"
                                         "a"));
    EXPECT_TRUE(out.untouchedFrom(3));

    Canary whole;
    miStrcpySAFE(whole.data(), s.data());
    EXPECT_EQ(head(whole.data(), 5), s);
    EXPECT_TRUE(whole.untouchedFrom(5));

    Bytes other = bytes(
        "\xFE"
        "a"
        "bd");
    // The strings differ only in their fourth byte, 'c' against 'd', so the comparison has to run
    // through the leading FE and on to the end.
    EXPECT_LT(miStrcmp(s.data(), other.data()), 0);
    // There is nothing to trim here, so the string must come back unchanged with a nonzero result,
    // meaning that text is left.
    EXPECT_NE(miStrip(s.data()), 0);
    EXPECT_EQ(head(s.data(), 5), bytes("\xFE"
                                       "abc"));
}

// ---------------------------------------------------------------------------
// Bounded copies and formatting

TEST(MiStrncpySAFE, CopiesAtMostSizeBytesAndAlwaysTerminates) {
    // The size counts the terminator, which takes one byte in the byte form and two in the UCS
    // form. For "ab" in UCS with size 7, the odd byte is dropped, leaving 6: two for the mark, two
    // for 'a' and two for the terminator.
    struct Case {
        const char* name;
        Bytes src;
        uint32_t size;
        Bytes result;  // what lands in dst, terminator included
        // The expected return value: 1 when the whole source was copied, 0 when it was cut.
        HSBool whole;
    } cases[] = {
        {"bytes fit", bytes("abc"), 4, bytes("abc"), 1},
        {"bytes one short", bytes("abc"), 3, bytes("ab"), 0},
        {"bytes size 1", bytes("abc"), 1, bytes(""), 0},
        {"bytes empty", bytes(""), 1, bytes(""), 1},
        {"ucs fits exactly", ucs(u"ab"), 8, ucs(u"ab"), 1},
        {"ucs roomy", ucs(u"ab"), 9, ucs(u"ab"), 1},
        {"ucs odd size rounds down", ucs(u"ab"), 7, ucs(u"a"), 0},
        {"ucs one unit short", ucs(u"ab"), 6, ucs(u"a"), 0},
        {"ucs only the mark fits", ucs(u"ab"), 4, ucs(u""), 0},
        {"ucs high bytes kept", ucs(u"\u0100\u0102"), 6, ucs(u"\u0100"), 0},
    };
    for (const Case& c : cases) {
        Canary dst;
        EXPECT_EQ(miStrncpySAFE(dst.data(), c.src.data(), c.size), c.whole) << c.name;
        EXPECT_EQ(head(dst.data(), c.result.size()), c.result) << c.name;
        // The check starts at the end of the result, not at c.size, so it also rules out zero
        // padding of unused room as strncpy does. In "ucs roomy" the ninth byte must keep its
        // canary although the size allows writing it.
        EXPECT_TRUE(dst.untouchedFrom(c.result.size())) << c.name << ": wrote past the result";
    }
}

// The contract differs from miStrncpySAFE: when the source does not fit, the full n bytes are
// given to text and no terminator is written. A caller must look at the result before treating the
// buffer as a string.
TEST(MiStrncpy_StandardSAFE, CopiesWholeOrExactlyNBytesUnterminated) {
    Canary fits;
    // Four bytes hold the three letters and the terminator, so this is a whole copy and returns 1.
    EXPECT_EQ(miStrncpy_StandardSAFE(fits.data(), "abc", 4), 1);
    EXPECT_EQ(head(fits.data(), 4), bytes("abc"));

    Canary cut;
    EXPECT_EQ(miStrncpy_StandardSAFE(cut.data(), "abcdef", 3), 0);
    // bytes("abc") would add a terminator that must not be there, so the three bytes are listed.
    // The outer parentheses keep the macro from splitting its arguments at the commas.
    EXPECT_EQ(head(cut.data(), 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(cut.untouchedFrom(3));

    // The UCS terminator takes two bytes; one spare byte is not enough.
    Bytes u = ucs(u"a");
    // The string is six bytes long: mark, one unit, terminator. With size 5 the copy counts as cut
    // and must not write the sixth byte.
    Canary ucsCut;
    EXPECT_EQ(miStrncpy_StandardSAFE(ucsCut.data(), u.data(), 5), 0);
    EXPECT_TRUE(ucsCut.untouchedFrom(5));
}

// The return value is the full length, 11 for "hello world", even when the buffer is too small, as
// with snprintf. With size 8 the buffer gets seven characters and the terminator, so a caller
// detects the cut by comparing the result with the size.
TEST(MiSnprintfSAFE, TruncatedResultKeepsSizeMinusOneCharacters) {
    struct Case {
        uint32_t size;
        Bytes result;
    } cases[] = {
        {8, bytes("hello w")},
        {12, bytes("hello world")},
        {1, bytes("")},
    };
    for (const Case& c : cases) {
        Canary dst;
        EXPECT_EQ(miSnprintfSAFE(dst.data(), c.size, "%s %s", "hello", "world"), 11) << c.size;
        EXPECT_EQ(head(dst.data(), c.result.size()), c.result) << c.size;
        EXPECT_TRUE(dst.untouchedFrom(c.size)) << c.size;
    }
    char buf[32];
    EXPECT_EQ(miSprintfSAFE(buf, "%d-%s", 42, "x"), 4);
    EXPECT_STREQ(buf, "42-x");
    EXPECT_STREQ(miItoa(-17, buf), "-17");
}

// ---------------------------------------------------------------------------
// Comparison

TEST(MiStrcmp, UCSComparesFullUnitsBytesCompareRaw) {
    // U+0201 against U+01FF has the larger high byte but the smaller low byte, so a wrong byte
    // order would flip the sign. In the mixed cases the mark byte FE is compared with 'a' (0x61):
    // unsigned it is larger, while as a signed char it would be -2 and smaller.
    struct Case {
        const char* name;
        Bytes lhs, rhs;
        int sign;
    } cases[] = {
        // Raw bytes would stop at the zero high byte and call these equal.
        {"ascii units", ucs(u"a"), ucs(u"b"), -1},
        {"high byte decides", ucs(u"\u0201"), ucs(u"\u01FF"), 1},
        {"above U+00FF", ucs(u"x\u0100"), ucs(u"x\u00FF"), 1},
        {"prefix is smaller", ucs(u"ab"), ucs(u"abc"), -1},
        {"equal", ucs(u"\u3000z"), ucs(u"\u3000z"), 0},
        // One side in the byte form: raw bytes up to the first zero byte.
        {"ucs vs ascii bytes", ucs(u"a"), bytes("abc"), 1},
        {"bytes compare unsigned", bytes("abc"), ucs(u"a"), -1},
        {"bytes are case-sensitive", bytes("abc"), bytes("ABC"), 1},
    };
    for (const Case& c : cases) {
        int r = miStrcmp(c.lhs.data(), c.rhs.data());
        // Reduces the result to -1, 0 or 1, since the table fixes only the sign and not the size
        // of the difference.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
    }
    // The units differ by 2 (0x0201 minus 0x01FF), so returning the plain difference would fail
    // here even though its sign is right.
    EXPECT_EQ(miStrcmp(ucs(u"\u0201").data(), ucs(u"\u01FF").data()), 1);  // exactly 1
}

// In the UCS form n counts bytes and includes the mark. For "abX" and "abY", 6 covers the mark,
// 'a' and 'b', so they compare equal; 8 brings in the third unit and they differ.
TEST(MiStrncmp, ByteFormIgnoresCaseUCSFormDoesNot) {
    struct Case {
        const char* name;
        Bytes a, b;
        uint32_t n;
        int sign;
    } cases[] = {
        {"case ignored", bytes("ABCdef"), bytes("abcXYZ"), 3, 0},
        {"differs within n", bytes("abc"), bytes("ABD"), 3, -1},
        {"differs after n", bytes("abc"), bytes("ABD"), 2, 0},
        {"ucs case counts", ucs(u"A"), ucs(u"a"), 4, -1},
        {"ucs equal prefix", ucs(u"abX"), ucs(u"abY"), 6, 0},
        {"ucs differs", ucs(u"abX"), ucs(u"abY"), 8, -1},
        // Stops at the common zero unit instead of reading on.
        {"ucs common end", ucs(u"ab"), ucs(u"ab"), 400, 0},
    };
    for (const Case& c : cases) {
        int r = miStrncmp(c.a.data(), c.b.data(), c.n);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.name;
    }
}

// U+0100 and U+0101 are the upper and lower case of one letter, yet they must stay different
// because folding stops below 0x0100. Only ASCII letters are tried below that bound.
TEST(MiStricmp, LowerCasesOnlyUnitsBelow0100) {
    EXPECT_EQ(miStricmp(ucs(u"ABC").data(), ucs(u"abc").data()), 0);
    EXPECT_EQ(miStricmp(ucs(u"\u0100").data(), ucs(u"\u0101").data()), -1);
    EXPECT_EQ(miStricmp(bytes("Hello").data(), bytes("hELLO").data()), 0);
    EXPECT_EQ(miUCSStrnicmp(ucs(u"AbZ").data(), ucs(u"aBz").data(), 8), 0);
    // Four bytes cover the mark and the first letter, so the differing second unit is not reached.
    // The next check extends the count to six and finds it.
    EXPECT_EQ(miUCSStrnicmp(ucs(u"A\u0100").data(), ucs(u"a\u0101").data(), 4), 0);
    EXPECT_EQ(miUCSStrnicmp(ucs(u"A\u0100").data(), ucs(u"a\u0101").data(), 6), -1);
}

TEST(MiStrEq, NullsAndForms) {
    // Two nulls are equal, and a null differs from a real string on either side, so callers may
    // pass null without a check of their own.
    EXPECT_TRUE(miStrEq(nullptr, nullptr));
    EXPECT_FALSE(miStrEq("a", nullptr));
    EXPECT_FALSE(miStrEq(nullptr, "a"));
    EXPECT_TRUE(miStrEq(ucs(u"xy").data(), ucs(u"xy").data()));
    EXPECT_FALSE(miStrEq(ucs(u"xy").data(), ucs(u"xz").data()));
    EXPECT_TRUE(miStrEmpty(nullptr));
    EXPECT_TRUE(miStrEmpty(""));
    EXPECT_FALSE(miStrEmpty(ucs(u"").data()));  // the mark is a first byte
}

// The search goes on behind a match, not one character further: in "aaaa" the pair "aa" is found
// at 0 and 2, which makes 2 and not 3. An empty search string counts 0. For UCS, the mark of the
// search string is not part of what is looked for, or "xy" could not be found twice.
TEST(MiCountStr, NonOverlappingAndCaseInsensitiveInBytes) {
    struct Case {
        Bytes s, sub;
        uint32_t count;
    } cases[] = {
        {bytes("aaaa"), bytes("aa"), 2}, {bytes("aaa"), bytes("aa"), 1},
        {bytes("Abab"), bytes("AB"), 2}, {bytes("abc"), bytes(""), 0},
        {ucs(u"xyxyx"), ucs(u"xy"), 2},  {ucs(u"\u0101\u0101"), ucs(u"\u0101"), 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(miCountStr(c.s.data(), c.sub.data()), c.count) << c.s.data();
}

// ---------------------------------------------------------------------------
// Searching

TEST(MiStrchr, UCSMatchesWholeUnitValues) {
    // The bytes are FE FF, 00 61, 01 00, 00 62, so the units start at offsets 0, 2, 4 and 6.
    // Returned pointers are byte addresses, hence p + 4 for the second character. Looking for 255
    // must not hit the FF inside the mark.
    Bytes s = ucs(u"a\u0100b");
    char* p = s.data();
    EXPECT_EQ(miStrchr(p, 256), p + 4);
    EXPECT_EQ(miStrchr(p, 255), nullptr);
    EXPECT_EQ(miStrchr(p, 1), nullptr);  // the high byte of U+0100 alone is no unit
    EXPECT_EQ(miStrchr(p, 'b'), p + 6);
    EXPECT_EQ(miStrchr(p, 0xFEFF), p);  // the mark is scanned like any unit
    char const* cp = p;
    EXPECT_EQ(miStrchr(cp, 'a'), cp + 2);

    Bytes b = bytes("path/to/file");
    EXPECT_EQ(miStrchr(b.data(), '/'), b.data() + 4);
    EXPECT_EQ(miStrrchr(b.data(), '/'), b.data() + 7);
    EXPECT_EQ(miStrstr(b.data(), "to"), b.data() + 5);
}

TEST(MiUCSStrchr, CombinesSurrogatePairs) {
    // The units are in machine order without a mark. 0xD83D and 0xDE00 combine to 0x10000 + 0x3D *
    // 0x400 + 0x200 = 0x1F600, and a match points at the first half of the pair. The last 0xDC00
    // follows a complete pair, so it stands alone.
    const unsigned short s[] = {'a', 0xD83D, 0xDE00, 'b', 0xD83D, 0xDE00, 0xDC00, 0};
    EXPECT_EQ(miUCSStrchr(s, 0x1F600ul), s + 1);
    EXPECT_EQ(miUCSStrrchr(s, 0x1F600ul), s + 4);
    EXPECT_EQ(miUCSStrchr(s, 0xD83Dul), nullptr);  // half of a pair is not a match
    EXPECT_EQ(miUCSStrchr(s, 0xDC00ul), s + 6);    // a lone surrogate is
    EXPECT_EQ(miUCSStrchr(s, 'b'), s + 3);
    EXPECT_EQ(miUCSStrrchr(s, 'z'), nullptr);
}

TEST(MiUCSStrstr, FindsUnitsAtEvenOffsets) {
    // After the two bytes of the mark, the characters lie at offsets 2, 4, 6, 8 and 10. "bc"
    // occurs at 4 and 8 and the first one wins. The mark of the search string is left out of the
    // match.
    Bytes s = ucs(u"abcbc");
    EXPECT_EQ(miUCSStrstr(s.data(), ucs(u"bc").data()), s.data() + 4);
    EXPECT_EQ(miUCSStrstr(s.data(), ucs(u"cb").data()), s.data() + 6);
    EXPECT_EQ(miUCSStrstr(s.data(), ucs(u"bd").data()), nullptr);
    // U+6162 spans the bytes of "ab" shifted by one; only even offsets count.
    Bytes t = ucs(u"\u0061\u6263");
    // The bytes 61 62 do occur in t, at offset 3, in the middle of two units.
    EXPECT_EQ(miUCSStrstr(t.data(), ucs(u"\u6162").data()), nullptr);
}

// ---------------------------------------------------------------------------
// Characters

TEST(MiUCSIsSpace, ExactlyTheListedUnits) {
    // The set is written out here independently of the implementation, so a change to either one
    // shows up in the sweep. U+FEFF, the mark itself, counts as a space, which matters to the
    // strip functions.
    auto listed = [](uint32_t u) {
        return (u >= 0x0001 && u <= 0x000A) || u == 0x000D || u == 0x0020 || u == 0x00A0 ||
               (u >= 0x2001 && u <= 0x2003) || (u >= 0x2007 && u <= 0x200B) || u == 0x3000 ||
               u == 0xE009 || u == 0xFEFF || u == 0xFF01 || u == 0xFF9F;
    };
    int wrong = 0;
    // The counter is wider than 16 bits on purpose: a uint16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t u = 0; u <= 0xFFFF; ++u) {
        if ((miUCSIsSpace(static_cast<uint16_t>(u)) != 0) != listed(u)) {
            ADD_FAILURE() << "U+" << std::hex << u;
            // Stops after eleven mismatches, so that a broken table does not flood the log with up
            // to 65,536 failures.
            if (++wrong > 10) break;
        }
    }
    // These are the gaps next to or between the listed ranges. U+000B and U+000C are worth noting,
    // as miIsspace does accept 0x0B and 0x0C.
    for (uint16_t u : {0x0000, 0x000B, 0x000C, 0x2000, 0x2004, 0x2005, 0x2006})
        EXPECT_EQ(miUCSIsSpace(u), 0) << std::hex << u;
}

TEST(MiIsspace, ExactlyTheSixAsciiSpaces) {
    // The range covers a char passed either as signed or as unsigned. Negative values must simply
    // answer no, whereas the standard isspace has undefined behavior for them, EOF aside.
    for (int c = -128; c < 256; ++c)
        EXPECT_EQ(miIsspace(c) != 0, c == ' ' || (c >= 9 && c <= 13)) << c;
}

TEST(MiUCSIsQuote, ReportsEachQuoteWithItsPartner) {
    // The relation runs both ways: where 0x00AB gives 0x00BB, the reverse holds too. The two ASCII
    // quotes are their own partners.
    struct Case {
        uint16_t unit, partner;
    } cases[] = {
        {0x0022, 0x0022}, {0x0027, 0x0027}, {0x00AB, 0x00BB}, {0x00BB, 0x00AB}, {0x2018, 0x2019},
        {0x2019, 0x2018}, {0x201A, 0x201B}, {0x201B, 0x201A}, {0x201C, 0x201D}, {0x201D, 0x201C},
        {0x201E, 0x201F}, {0x201F, 0x201E}, {0x2039, 0x203A}, {0x203A, 0x2039},
    };
    for (const Case& c : cases) {
        uint16_t partner = 0;
        EXPECT_EQ(miUCSIsQuote(c.unit, &partner), 1) << std::hex << c.unit;
        EXPECT_EQ(partner, c.partner) << std::hex << c.unit;
        // The partner pointer is optional; with null only the yes or no answer is given.
        EXPECT_EQ(miUCSIsQuote(c.unit, nullptr), 1);
    }
    for (uint16_t u : {0x0060, 0x00B4, 0x2017, 0x2020, 0x2038, 0x203B, 0x300C}) {
        // A nonzero start value makes a stray write of 0 visible as well. The output must be left
        // alone when the unit is no quote.
        uint16_t partner = 0x1234;
        EXPECT_EQ(miUCSIsQuote(u, &partner), 0) << std::hex << u;
        EXPECT_EQ(partner, 0x1234) << "partner written for a non-quote";
    }
}

TEST(MiUCSCharacterClasses, DigitsAndCommas) {
    // The second argument of miUCSIsDigit narrows the answer: with 0 the digits of the other
    // scripts in the table count, with 1 only the ASCII ones do. The rows sit on the range edges,
    // such as 0x0039 against 0x003A.
    struct Case {
        uint16_t unit;
        bool any, ascii;
    } digits[] = {
        {0x0030, true, true},   {0x0039, true, true},  {0x002F, false, false},
        {0x003A, false, false}, {0x0660, true, false}, {0x0669, true, false},
        {0x066A, false, false}, {0x06F0, true, false}, {0x06F9, true, false},
        {0x0966, true, false},  {0x096F, true, false}, {0x0970, false, false},
    };
    for (const Case& c : digits) {
        EXPECT_EQ(miUCSIsDigit(c.unit, 0) != 0, c.any) << std::hex << c.unit;
        EXPECT_EQ(miUCSIsDigit(c.unit, 1) != 0, c.ascii) << std::hex << c.unit;
    }
    for (uint16_t u : {0x002C, 0x3001, 0xFF0C}) EXPECT_EQ(miUCSIsComma(u), 1);
    for (uint16_t u : {0x002E, 0x060C, 0x3002}) EXPECT_EQ(miUCSIsComma(u), 0);
    // No locale or keyboard is set up before these calls, so the expected answers, the digit '0'
    // and left to right, must not depend on the machine that runs the test.
    EXPECT_EQ(miGetUserNativeZeroDigit(), 0x0030);
    EXPECT_EQ(miIsCurrentKeyBoardRightToLeft(), 0);
}

// ---------------------------------------------------------------------------
// Whitespace

TEST(MiUCSStrip, TrimsBothEndsAndKeepsTheMark) {
    // The mark is itself a space by miUCSIsSpace, so a leading one needs special treatment to
    // survive. The result tells whether anything besides the mark is left: for a mark followed by
    // spaces it is 0, although the output still holds one unit.
    struct Case {
        const char* name;
        std::vector<uint16_t> in, out;
        HSBool left;
    } cases[] = {
        {"mark, space, a, nbsp", units({0xFEFF, 0x20, 'a', 0xA0}), {0xFEFF, 'a'}, 1},
        {"only spaces", units({0x20, 0x3000}), {}, 0},
        {"mark and spaces", units({0xFEFF, 0x20, 0x09}), {0xFEFF}, 0},
        {"inner space stays", units({0x20, 'a', 0x20, 'b', 0x20}), {'a', 0x20, 'b'}, 1},
        {"VT, FF, U+2000 are not spaces", units({0x0B, 'a', 0x2000}), {0x0B, 'a', 0x2000}, 1},
        {"em space range", units({0x2001, 0x200B, 'x', 0x2007}), {'x'}, 1},
        {"empty", units({}), {}, 0},
    };
    for (const Case& c : cases) {
        // Stripping works in place, so each case runs on a copy of its input.
        std::vector<uint16_t> v = c.in;
        EXPECT_EQ(miUCSStrip(v.data()), c.left) << c.name;
        EXPECT_EQ(upToZero(v.data()), c.out) << c.name;
    }
    EXPECT_EQ(miUCSStrip(nullptr), 0);
}

TEST(MiUCSStripAll, RemovesEverySpaceWithinTheStepBound) {
    // Only the mark at the start is kept. In "mark stays" the second 0xFEFF, between 'a' and 'b',
    // is removed like any other space.
    struct Case {
        const char* name;
        std::vector<uint16_t> in, out;
        HSBool left;
    } cases[] = {
        {"spaces around and between", units({0x20, 'a', 0x20, 'b', 0x20}), {'a', 'b'}, 1},
        {"mark stays", units({0xFEFF, 0x3000, 'a', 0xFEFF, 'b'}), {0xFEFF, 'a', 'b'}, 1},
        {"only spaces", units({0x20, 0x0A, 0xA0}), {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> v = c.in;
        EXPECT_EQ(miUCSStripAll(v.data()), c.left) << c.name;
        EXPECT_EQ(upToZero(v.data()), c.out) << c.name;
    }
    EXPECT_EQ(miUCSStripAll(nullptr), 0);

    // 65,535 steps: what follows them is left as the shifts left it.
    struct Long {
        // Each removed space uses up one step of the bound. With 70,000 leading spaces, 65,535 are
        // removed and 4,465 stay; with 65,536 just one stays. The rows around 65,535 pin the bound
        // exactly.
        size_t spaces;
        size_t spacesLeft;
    } longs[] = {{70000, 70000 - 65535}, {65535, 0}, {65536, 1}, {65534, 0}};
    for (const Long& c : longs) {
        std::vector<uint16_t> v(c.spaces, 0x20);
        v.push_back('a');
        v.push_back('b');
        v.push_back(0);
        // The result is 1 even when spaces remain, since it reports that text is left and not that
        // the work was completed.
        EXPECT_EQ(miUCSStripAll(v.data()), 1) << c.spaces;
        std::vector<uint16_t> expected(c.spacesLeft, 0x20);
        expected.push_back('a');
        expected.push_back('b');
        EXPECT_EQ(upToZero(v.data()), expected) << c.spaces;
    }
}

// The mi forms: UCS units are big-endian whatever the machine, and an odd
// address is fine.
TEST(MiStrip, WorksOnBothMiForms) {
    // The two forms have different sets of spaces: VT and FF are trimmed from byte strings, while
    // miUCSIsSpace rejects U+000B and U+000C.
    struct Case {
        const char* name;
        Bytes in, stripped, strippedAll;
    } cases[] = {
        {"bytes", bytes(" \t a b \n"), bytes("a b"), bytes("ab")},
        {"bytes VT and FF are spaces here", bytes("\v\fx\f"), bytes("x"), bytes("x")},
        {"ucs", ucs(u" a b\u3000"), ucs(u"a b"), ucs(u"ab")},
        {"ucs only spaces", ucs(u"\u00A0 "), ucs(u""), ucs(u"")},
    };
    for (const Case& c : cases) {
        for (bool all : {false, true}) {
            // One extra byte in front shifts the string to an odd address, where reading units
            // through a uint16_t pointer would be misaligned. The buffer still ends exactly with
            // the terminator, so reading too far remains detectable.
            Bytes buf(c.in.size() + 1);
            char* s = buf.data() + 1;  // odd address
            std::memcpy(s, c.in.data(), c.in.size());
            const Bytes& want = all ? c.strippedAll : c.stripped;
            HSBool left = all ? miStripAll(s) : miStrip(s);
            // The expected result is derived from the wanted text: something is left if it is
            // longer than its empty form, which is 2 bytes for UCS because of the mark and 0 for
            // bytes.
            EXPECT_EQ(left != 0, miStrlen(want.data()) > (want[0] == '\xFE' ? 2u : 0u)) << c.name;
            EXPECT_EQ(head(s, want.size()), want) << c.name << (all ? " (all)" : "");
        }
    }
    EXPECT_EQ(miStrip(nullptr), 0);
}

// ---------------------------------------------------------------------------
// Appending and replacing

TEST(MiStrncatSAFE, AppendsWhatFitsAndAlwaysTerminates) {
    // The size is that of the whole destination, including the text already there and the
    // terminator: "abc" plus "def" needs 7. With size 3 even the existing text is too long, so it
    // is cut to "ab" and the result is 0. Appending an empty string to a full buffer still counts
    // as complete.
    struct Case {
        uint32_t size;
        const char* src;
        Bytes result;
        HSBool all;
    } cases[] = {
        {7, "def", bytes("abcdef"), 1}, {6, "def", bytes("abcde"), 0}, {4, "def", bytes("abc"), 0},
        {4, "", bytes("abc"), 1},       {3, "def", bytes("ab"), 0},
    };
    for (const Case& c : cases) {
        Canary dst;
        std::memcpy(dst.data(), "abc", 4);
        EXPECT_EQ(miStrncatSAFE(dst.data(), c.src, c.size), c.all) << c.size;
        EXPECT_EQ(head(dst.data(), c.result.size()), c.result) << c.size;
        // The setup copy already wrote four bytes, so with size 3 the canary is intact only from
        // offset 4 on.
        EXPECT_TRUE(dst.untouchedFrom(std::max<size_t>(c.size, 4))) << c.size;
    }

    Canary u;
    Bytes ab = ucs(u"ab");
    std::memcpy(u.data(), ab.data(), ab.size());
    // Size 11 rounds down to 10: the mark, 'a', 'b', one appended unit and the two-byte
    // terminator. The mark of the source takes no room because it is not copied.
    EXPECT_EQ(miStrncatSAFE(u.data(), ucs(u"cde").data(), 11), 0);  // room for one unit
    EXPECT_EQ(head(u.data(), 10), ucs(u"abc"));
    EXPECT_TRUE(u.untouchedFrom(10));
}

// No size is passed, so the caller must provide the room. The result takes 12 bytes: one mark,
// four units and the terminator. A second mark in the middle would shift the appended units and
// fail the comparison.
TEST(MiStrcatSAFE, UCSAppendsUnitsAfterTheSourceMark) {
    Canary dst;
    Bytes ab = ucs(u"a\u0100");
    std::memcpy(dst.data(), ab.data(), ab.size());
    miStrcatSAFE(dst.data(), ucs(u"\u0101c").data());
    EXPECT_EQ(head(dst.data(), 12), ucs(u"a\u0100\u0101c"));

    char b[16] = "ab";
    EXPECT_STREQ(miStrcatSAFE(b, "cd"), "abcd");
}

TEST(MiReplaceStr, ReplacesEveryOccurrenceMatchedAsStrncmp) {
    // A null replacement removes the matches. The search goes on behind each match, so "aaa" with
    // "aa" replaced by "b" gives "ba": the match at 0 uses two letters and the last one is copied.
    struct Case {
        const char* name;
        Bytes src;
        const char* find;
        const char* repl;
        Bytes result;
    } cases[] = {
        {"case-insensitive", bytes("Hello hello HELLO"), "hello", "bye", bytes("bye bye bye")},
        {"removal", bytes("a--b--c"), "--", nullptr, bytes("abc")},
        {"longer replacement", bytes("x.y"), ".", "[dot]", bytes("x[dot]y")},
        {"no match", bytes("abc"), "z", "y", bytes("abc")},
        {"non-overlapping", bytes("aaa"), "aa", "b", bytes("ba")},
    };
    for (const Case& c : cases) {
        Canary dst;
        miReplaceStrSAFE(dst.data(), c.src.data(), c.find, c.repl);
        EXPECT_EQ(head(dst.data(), c.result.size()), c.result) << c.name;

        Canary ex;
        // The length is passed separately from the pointer, so a null replacement goes with length
        // 0 and strlen is not called on null.
        uint32_t replLen = c.repl ? static_cast<uint32_t>(std::strlen(c.repl)) : 0;
        miReplaceStrExSAFE(ex.data(), c.src.data(), c.find,
                           static_cast<uint32_t>(std::strlen(c.find)), c.repl, replLen);
        // The Ex variant ends its output with two zero bytes even in the byte form, so its
        // destination needs one byte more than the string itself.
        Bytes twoZeros = c.result;
        twoZeros.push_back(0);
        EXPECT_EQ(head(ex.data(), twoZeros.size()), twoZeros) << c.name << " (Ex)";
        EXPECT_TRUE(ex.untouchedFrom(twoZeros.size())) << c.name << " (Ex)";
    }
}

TEST(MiReplaceStrExSAFE, UsesTheGivenLengthsAndMatchesUCSUnitwise) {
    Canary part;
    // The lengths decide, not the terminators: "twofold" cut to 3 searches for "two", and "2..."
    // cut to 1 inserts "2". The output is "one 2" followed by the two zero bytes.
    miReplaceStrExSAFE(part.data(), "one two", "twofold", 3, "2...", 1);
    EXPECT_EQ(head(part.data(), 7), (Bytes{'o', 'n', 'e', ' ', '2', 0, 0}));

    Bytes src = ucs(u"a-b-\u2D00");
    Bytes find = ucs(u"-");
    Bytes repl = ucs(u"+\u00FF");
    Canary dst;
    // miStrlen includes the mark, so the lengths passed are 4 for one unit and 6 for two. Neither
    // mark may turn up in the output, which keeps only the one from the source.
    miReplaceStrExSAFE(dst.data(), src.data(), find.data(), miStrlen(find.data()), repl.data(),
                       miStrlen(repl.data()));
    Bytes want = ucs(u"a+\u00FFb+\u00FF\u2D00");
    EXPECT_EQ(head(dst.data(), want.size()), want);
    // In the UCS form the two closing zero bytes are the terminator itself, and nothing is added
    // behind it.
    EXPECT_TRUE(dst.untouchedFrom(want.size()));

    // U+2D00 holds the byte '-' (0x2D) in its high half: no byte-wise match.
    Canary odd;
    miReplaceStrExSAFE(odd.data(), ucs(u"\u2D00").data(), find.data(), 4, nullptr, 0);
    EXPECT_EQ(head(odd.data(), 6), ucs(u"\u2D00"));
}

// ---------------------------------------------------------------------------
// In-place edits, numbers and fields

TEST(MiSubstituteDots, CollapsesParentAndCurrentComponents) {
    // A parent step at the root is dropped, so "/../x" gives "/x", while leading ones in a
    // relative path stay because there is nothing to remove them against. Only a component that is
    // exactly two dots counts, so "..b" is an ordinary name.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"/a/b/../c", "/a/c"},  {"/a/b/../../c", "/c"},   {"/a/./b", "/a/b"},   {"/./././a", "/a"},
        {"/a/./../b", "/b"},    {"a/../b", "b"},          {"a/b/../../c", "c"}, {"/../x", "/x"},
        {"../../x", "../../x"}, {"/a/..b/c", "/a/..b/c"}, {"/a/b/c", "/a/b/c"},
    };
    for (const Case& c : cases) {
        // The edit is done in place, so the literal is first copied into a string that may be
        // written to.
        std::string s = c.in;
        EXPECT_STREQ(miSubstituteDots(s.data()), c.out) << c.in;
    }
}

TEST(MiRoundToInt, HalvesRoundTowardZero) {
    // Halves go toward zero, unlike std::round: 2.5 gives 2 and -1.5 gives -1, but 2.5000001 gives
    // 3. Values outside the 32-bit range are clamped to its nearest end, because a plain cast of
    // such a double would be undefined.
    struct Case {
        double x;
        int32_t round, floor, ceil;
    } cases[] = {
        {0.5, 0, 0, 1},
        {-0.5, 0, -1, 0},
        {1.5, 1, 1, 2},
        {-1.5, -1, -2, -1},
        {2.5, 2, 2, 3},
        {2.5000001, 3, 2, 3},
        {0.49, 0, 0, 1},
        {-2.7, -3, -3, -2},
        {3.0, 3, 3, 3},
        {-0.0, 0, 0, 0},
        {1e12, INT32_MAX, INT32_MAX, INT32_MAX},
        {-1e12, INT32_MIN, INT32_MIN, INT32_MIN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(miRoundToInt(c.x), c.round) << c.x;
        EXPECT_EQ(miFloor(c.x), c.floor) << c.x;
        EXPECT_EQ(miCeil(c.x), c.ceil) << c.x;
    }
}

TEST(MiEdits, CaseTranslateAndNumbers) {
    // The three edits run on the same buffer one after another, so each expected string builds on
    // the one before. The array form is needed because a literal must not be modified.
    char s[] = "Mixed Case 9";
    EXPECT_STREQ(miStrlwr(s), "mixed case 9");
    EXPECT_STREQ(miStrupr(s), "MIXED CASE 9");
    EXPECT_STREQ(miTranslate(s, ' ', '_'), "MIXED_CASE_9");
    EXPECT_EQ(miAtoi("-42x"), -42);
    EXPECT_EQ(miAtol("123456"), 123456L);
}

TEST(MiSnarf, CopiesBetweenMarkersWithinMax) {
    const char* s = "key=<value> rest";
    char out[16];
    // '<' is at offset 4 and '>' at 10, so the returned pointer s + 11 is just behind the end
    // marker. A caller can go on scanning from there.
    EXPECT_EQ(miSnarf(s, "<", ">", out, sizeof out), s + 11);
    EXPECT_STREQ(out, "value");
    // The maximum includes the terminator, so 4 keeps three characters. The return value is the
    // same as before: a cut output does not change where scanning continues.
    EXPECT_EQ(miSnarf(s, "<", ">", out, 4), s + 11);
    EXPECT_STREQ(out, "val");
    // out still holds "val" from the call before, so finding it empty proves that the function
    // cleared it when the start marker was missing.
    EXPECT_EQ(miSnarf(s, "[", "]", out, sizeof out), nullptr);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(miSnarf(s, "<", "]", out, sizeof out), nullptr);
}

TEST(MiStrftime, FormatsWithoutTrailingNewline) {
    const char* year = miStrftime("%Y");
    // Asserted, not merely expected, because the next check reads four characters.
    ASSERT_EQ(std::strlen(year), 4u);
    EXPECT_TRUE(std::all_of(year, year + 4, [](char c) { return c >= '0' && c <= '9'; }));
    const char* full = miStrftime(nullptr);
    size_t len = std::strlen(full);
    // Guards the check below: with a length of 0, len - 1 would wrap around and index far outside
    // the string. A null format selects a default one.
    ASSERT_GT(len, 0u);
    EXPECT_NE(full[len - 1], '\n');
}

// ---------------------------------------------------------------------------
// Host memory

class MiMemory : public BoundPlugin {
protected:
    // The count is compared before the base class tears down, so each test has to free its own
    // blocks, also after a forced failure. EXPECT is used so that the base TearDown still runs
    // when the check fails.
    void TearDown() override {
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart) << "host blocks leaked";
        BoundPlugin::TearDown();
    }
};

TEST_F(MiMemory, SureAllocatorsRaiseNoMemoryInsteadOfReturning) {
    struct Case {
        const char* name;
        // The lambdas capture nothing and so convert to a plain function pointer. They share one
        // signature, and only the realloc row uses the old block.
        void* (*call)(void* old);
    } cases[] = {
        {"HSSureMalloc", [](void*) { return HSSureMalloc(32); }},
        {"HSSureCalloc", [](void*) { return HSSureCalloc(4, 8); }},
        {"HSSureRealloc", [](void* old) { return HSSureRealloc(old, 4096); }},
        {"HSSureRealloc of null", [](void*) { return HSSureRealloc(nullptr, 16); }},
        {"HSstrdup", [](void*) { return static_cast<void*>(HSstrdup("copy me")); }},
    };
    for (const Case& c : cases) {
        char* old = static_cast<char*>(Support::MemAlloc(8));
        ASSERT_NE(old, nullptr);
        std::memcpy(old, "survive", 8);
        void* got = nullptr;
        bool returned = false;
        // Armed only after the old block was allocated, so that the failure hits the call under
        // test and not the setup.
        host.failAllocation(1);
        // Raising leaves the lambda early, so neither got nor returned is set. Both staying at
        // their start values shows that control did not come back from the allocator.
        HSFrameResult r = HSTry([&] {
            got = c.call(old);
            returned = true;
        });
        EXPECT_TRUE(r.raised) << c.name;
        EXPECT_EQ(r.code, kPWErrNoMemory) << c.name;
        EXPECT_FALSE(returned) << c.name;
        EXPECT_EQ(got, nullptr) << c.name;
        EXPECT_STREQ(old, "survive") << c.name << ": the old block must stay valid";
        // A failed realloc does not free its old block, so it still belongs to the test and must
        // be freed here for the leak check to pass.
        Support::MemFree(old);
    }
}

TEST_F(MiMemory, SureReallocOfNullGivesZeroBytes) {
    constexpr uint32_t n = 200;
    // Leave a dirty block of the same size for the allocator to hand back.
    void* dirty = Support::MemAlloc(n);
    // The pattern makes a missing zero fill visible if the allocator reuses this memory; a fresh
    // block might happen to be zero anyway.
    std::memset(dirty, 0xCC, n);
    Support::MemFree(dirty);

    unsigned char* p = static_cast<unsigned char*>(HSSureRealloc(nullptr, n));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + n, 0), static_cast<long>(n));

    std::memcpy(p, "kept", 5);
    // Growing the block must carry its contents over. p is replaced by the new pointer, as the old
    // one may no longer be valid.
    p = static_cast<unsigned char*>(HSSureRealloc(p, 5000));
    EXPECT_STREQ(reinterpret_cast<char*>(p), "kept");
    HSIfNotNullFree(p);
    HSIfNotNullFree(nullptr);
}

TEST_F(MiMemory, CallocZeroFillsAndRefusesAProductBeyond32Bits) {
    unsigned char* p = static_cast<unsigned char*>(HScalloc(3, 7));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::count(p, p + 21, 0), 21);
    Support::MemFree(p);

    uint64_t allocations = host.allocationCount();
    // 0x10000 times 0x10000 is 2^32, which is 0 in 32 bits, and the next product would be cut to
    // 0xFFFFFFFE. The unchanged allocation count shows that both are refused before the host is
    // asked for memory.
    EXPECT_EQ(HScalloc(0x10000, 0x10000), nullptr);
    EXPECT_EQ(HScalloc(0xFFFFFFFFu, 2), nullptr);
    EXPECT_EQ(host.allocationCount(), allocations) << "a truncated product was allocated";

    // This product, 0x100010000, would be cut to 0x10000, a size that could well be granted. The
    // caller would then get 64 KB in place of an error, so the overflow has to raise like a failed
    // allocation.
    HSFrameResult r = HSTry([] { HSSureCalloc(0x10000, 0x10001); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kPWErrNoMemory);

    host.failAllocation(1);
    // Without the Sure prefix a failed allocation is reported as null and nothing is raised.
    EXPECT_EQ(HScalloc(1, 8), nullptr);
}

TEST_F(MiMemory, CopiesTakeLengthPlusTwoAndNullOnFailure) {
    struct Case {
        const char* name;
        Bytes src;
    } cases[] = {
        {"bytes", bytes("copy")},
        {"ucs", ucs(u"c\u0100py")},
        {"ucs empty", ucs(u"")},
    };
    for (const Case& c : cases) {
        // Both functions have the same signature and must give equal copies. They part ways on
        // failure: miCopyStrImpl returns null, as checked below, while HSstrdup raises.
        for (auto copy : {miCopyStrImpl, HSstrdup}) {
            char* p = copy(c.src.data());
            ASSERT_NE(p, nullptr) << c.name;
            // c.src holds the terminator too, so the comparison covers both of its bytes in the
            // UCS form. A copy that stopped at the first zero byte would lose the text after the
            // mark.
            EXPECT_EQ(head(p, c.src.size()), c.src) << c.name;
            EXPECT_EQ(miStrcmp(p, c.src.data()), 0) << c.name;
            Support::MemFree(p);
        }
    }
    EXPECT_EQ(miCopyStrImpl(nullptr), nullptr);

    host.failAllocation(1);
    EXPECT_EQ(miCopyStrImpl("no memory"), nullptr);

    // Starting with a zero byte shows that miCopyMem goes by the given count and does not treat
    // its input as a string.
    const unsigned char raw[] = {0, 1, 0xFE, 0xFF, 0};
    void* m = miCopyMem(raw, sizeof raw);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(std::memcmp(m, raw, sizeof raw), 0);
    Support::MemFree(m);
    host.failAllocation(1);
    EXPECT_EQ(miCopyMem(raw, sizeof raw), nullptr);
}

TEST_F(MiMemory, SnarfEntryReadsCommaSeparatedFields) {
    struct Case {
        const char* line;
        HSBool keepQuotes;
        std::vector<std::string> fields;
    } cases[] = {
        {"a, b ,c", 0, {"a", "b", "c"}},
        {"  \"x, y\" , z", 0, {"x, y", "z"}},
        {"\"  padded  \"", 0, {"  padded  "}},
        {"a\\,b,c\\\\", 0, {"a,b", "c\\"}},
        {"l1\\nl2\\r,\\q", 0, {"l1\nl2\r", "q"}},
        {"trail\\ ,x", 0, {"trail ", "x"}},
        {",,x", 0, {"", "", "x"}},
        {"\"q\", r", 1, {"\"q\"", "r"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        uint32_t pos = 0;
        do {
            // pos carries the reading position from call to call and is moved past the field and
            // its comma. Each field is a new host block that the caller frees, so it is copied
            // into got first.
            char* field = miSnarfEntry(c.line, &pos, c.keepQuotes);
            ASSERT_NE(field, nullptr);
            got.emplace_back(field);
            Support::MemFree(field);
        } while (c.line[pos] && got.size() < 10);
        // Reading stops when pos reaches the end of the line; the limit of ten fields in the loop
        // ends the test if pos ever fails to advance.
        EXPECT_EQ(got, c.fields) << c.line;
    }
}

}  // namespace
