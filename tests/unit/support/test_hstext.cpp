// SPDX-License-Identifier: MIT
// CHSText over the stand-in's host texts: conversions in every
// representation, stripping, the three states, and ownership of every
// host text and block it touches.
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>

#include <gmock/gmock.h>

#include "host/documents/documents.h"
#include "host/resources/resources.h"
#include "host/text/text.h"
#include "plugin/except.h"
#include "support/hstext.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ::testing::StartsWith;

using E = CHSText::encodingType;

// Every test ends with the host texts and blocks it started with.
class HSTextTest : public BoundPlugin {
protected:
    // The text count is taken after the base set-up has run, so texts made by that set-up belong
    // to the baseline and are not reported as leaks.
    void SetUp() override {
        BoundPlugin::SetUp();
        textsAtStart = fh::liveTexts();
    }
    // The CHSText objects local to a test body are already destroyed here, so each text or block
    // they owned must be back with the host. The checks run before the base tear-down, while the
    // host's counters still describe the test. A count above the start means a leak, and a text
    // count below it means a text was destroyed once too often.
    void TearDown() override {
        EXPECT_EQ(fh::liveTexts(), textsAtStart) << "host texts leaked or destroyed twice";
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart) << "host blocks leaked";
        BoundPlugin::TearDown();
    }
    size_t textsAtStart = 0;
};

// Builds a string from byte values, so zero bytes can stand anywhere in it. A plain literal handed
// over as a C string would end at its first zero, which rules out UTF-16 data and the terminators
// checked here.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += static_cast<char>(c);
    return s;
}

// Gives the units as they lie in memory, so the expected bytes follow the machine's byte order:
// U+00E9 is E9 00 on a little-endian machine and 00 E9 on a big-endian one. Zero units are kept
// because the length comes from size().
std::string hostOrder(const std::u16string& units) {
    return std::string(reinterpret_cast<const char*>(units.data()), units.size() * 2);
}

// Made the way the mail flow makes texts: sized UTF-8.
void setUTF8(CHSText& t, const char* utf8) {
    // The length is in bytes and leaves out the terminator. The 2 picks UTF-8 among the formats of
    // unicodeText, where 0 is big-endian UTF-16 and 1 is UTF-16 in host order.
    t.set(utf8, static_cast<long>(std::strlen(utf8)), CHSText::unicodeText, 2);
}

// Keeps a null handle (nullopt) apart from a text without units (an empty string). isEmpty() is
// true for both, so only a comparison through this helper tells the two states apart.
std::optional<std::u16string> units(const CHSText& t) {
    if (!t.getHSText()) return std::nullopt;
    return fh::textUnits(t.getHSText());
}

TEST_F(HSTextTest, DefaultConstructedIsEmptyAndConvertsToNothing) {
    CHSText t;
    EXPECT_NE(t.getHSText(), nullptr);
    EXPECT_TRUE(t.isEmpty());
    for (int type = 0; type <= 6; ++type) {
        // Starting from 99 shows that the failing call itself stores the zero.
        long n = 99;
        EXPECT_EQ(t.getStringCopy(&n, static_cast<E>(type), 0), nullptr) << "type " << type;
        EXPECT_EQ(n, 0) << "type " << type;
    }
}

TEST_F(HSTextTest, NullStringMakesAnEmptyTextNotANullHandle) {
    const std::pair<E, long> types[] = {{CHSText::pdText, 0},
                                        {CHSText::scriptText, fh::kHSScriptRoman},
                                        {CHSText::encodedText, kHSEncodingUTF8},
                                        {CHSText::docEncodedText, 0},
                                        {CHSText::languageEncodedText, 0},
                                        {CHSText::unicodeText, kHSUnicodeUTF16},
                                        {CHSText::unicodeText, kHSUnicodeUTF16BE},
                                        {static_cast<E>(42), 0}};
    for (auto [type, param] : types) {
        CHSText t;
        // The object first holds a text, so the checks below prove that the null string replaced
        // it, which a fresh and already empty object could not show. The null string counts before
        // the type does: even the out-of-range type 42 gives an empty text with a handle.
        setUTF8(t, "old");
        t.set(nullptr, type, param);
        EXPECT_NE(t.getHSText(), nullptr) << "type " << type;
        EXPECT_TRUE(t.isEmpty()) << "type " << type;
    }
}

struct CopyCase {
    const char* utf8;
    E type;
    long param;
    std::string expected;  // with the terminator the copy must carry
    // In bytes and without the terminator. For "ab" as marked UTF-16 it is 6, two bytes of mark
    // and two units of two bytes, while expected holds 8 because a UTF-16 copy ends in two zero
    // bytes. The one-byte and multi-byte forms end in a single zero.
    long length;
};

TEST_F(HSTextTest, StringCopyInEveryRepresentation) {
    const CopyCase cases[] = {
        {"ab", CHSText::ucsMarkedText, 0, bytes({0xFE, 0xFF, 0, 'a', 0, 'b', 0, 0}), 6},
        {"\xC3\xA9", CHSText::unicodeText, 2, bytes({0xC3, 0xA9, 0}), 2},
        {"\xC3\xA9", CHSText::unicodeText, 0, bytes({0x00, 0xE9, 0, 0}), 2},
        {"\xC3\xA9", CHSText::unicodeText, 1, hostOrder(std::u16string(u"\u00E9\0", 2)), 2},
        {"\xC3\xA9", CHSText::pdText, 0, bytes({0xE9, 0}), 1},
        // PDFDocEncoding differs from Latin-1 here: the euro and the bullet.
        {"\xE2\x82\xAC\xE2\x80\xA2", CHSText::pdText, 0, bytes({0xA0, 0x80, 0}), 2},
        // A character PDFDocEncoding lacks turns the whole string into UTF-16.
        {"\xCE\xA9"
         "A",
         CHSText::pdText, 0, bytes({0xFE, 0xFF, 0x03, 0xA9, 0, 'A', 0, 0}), 6},
        {"\xC3\xA9", CHSText::encodedText, kHSEncodingHost, bytes({0xC3, 0xA9, 0}),
         2},  // the C locale's: UTF-8
        {"\xC3\xA9", CHSText::encodedText, kHSEncodingUTF8, bytes({0xC3, 0xA9, 0}), 2},
        {"\xC3\xA9", CHSText::docEncodedText, 0, bytes({0xC3, 0xA9, 0}), 2},
        {"\xC3\xA9", CHSText::languageEncodedText, 0, bytes({0xC3, 0xA9, 0}), 2},  // UTF-8
        {"\xE6\x97\xA5\xE6\x9C\xAC", CHSText::scriptText, fh::kHSScriptJapanese,
         bytes({0x93, 0xFA, 0x96, 0x7B, 0}), 4},
        {"\xD0\x96", CHSText::scriptText, fh::kHSScriptCyrillic, bytes({0xB6, 0}), 1},
    };
    for (const CopyCase& c : cases) {
        CHSText t;
        setUTF8(t, c.utf8);
        long n = -1;
        char* copy = t.getStringCopy(&n, c.type, c.param);
        ASSERT_NE(copy, nullptr) << c.utf8 << " type " << c.type;
        // Comparing by the size of expected covers the terminator too and does not stop at the
        // zero bytes inside UTF-16.
        EXPECT_EQ(std::string(copy, c.expected.size()), c.expected) << c.utf8 << " type " << c.type;
        EXPECT_EQ(n, c.length) << c.utf8 << " type " << c.type;
        // len() has to agree with the length that getStringCopy reports for the same type and
        // param, since callers may use either.
        EXPECT_EQ(t.len(c.type, c.param), c.length) << c.utf8 << " type " << c.type;
        // The copy belongs to the caller and comes from the host's memory, so it goes back through
        // MemFree. Without this the block count in TearDown would be off.
        Support::MemFree(copy);
    }
}

TEST_F(HSTextTest, CopiesWithoutALengthAndConversionsTheHostCannotDo) {
    CHSText t;
    setUTF8(t, "ab");
    for (int type = 0; type <= 6; ++type) {
        // The length pointer is optional, and a null one must not keep the copy from being made.
        char* copy = t.getStringCopy(nullptr, static_cast<E>(type), type == 5 ? 1 : 0);
        EXPECT_NE(copy, nullptr) << "type " << type;
        Support::MemFree(copy);
    }
    long n = 99;
    EXPECT_EQ(t.getStringCopy(&n, static_cast<E>(7), 0), nullptr);
    EXPECT_EQ(n, 0);
    // The failure above left 0 in n, so it is set to 99 again to show that this call writes it
    // too.
    n = 99;
    EXPECT_EQ(t.getStringCopy(&n, CHSText::encodedText, 99), nullptr);  // no such encoding
    EXPECT_EQ(n, 0);
    EXPECT_EQ(t.getStringCopy(&n, CHSText::unicodeText, 7), nullptr);     // no such format
    EXPECT_EQ(t.getStringCopy(&n, CHSText::scriptText, 12345), nullptr);  // no such script
    // A conversion that cannot be done has length 0, the same answer as for an empty text, so
    // len() alone cannot tell the two apart.
    EXPECT_EQ(t.len(CHSText::encodedText, 99), 0);
}

struct CreateCase {
    std::string bytes;
    // Otherwise a count of bytes, which includes a byte order mark: the row with FE FF 00 'a' 00
    // 'b' and length 4 uses up two bytes on the mark and has room for one unit, "a".
    long len;  // -1: the unsized set
    E type;
    long param;
    std::u16string expected;
};

TEST_F(HSTextTest, SetFromBytesInEveryRepresentation) {
    const CreateCase cases[] = {
        {bytes({0xA0, 0x80, 0x18}), -1, CHSText::pdText, 0, u"\u20AC\u2022\u02D8"},
        {bytes({0xFE, 0xFF, 0x00, 'a', 0x03, 0xA9, 0, 0}), -1, CHSText::pdText, 0, u"a\u03A9"},
        {"abc", 2, CHSText::pdText, 0, u"ab"},
        {bytes({0xFE, 0xFF, 0x00, 'a', 0x00, 'b'}), 4, CHSText::pdText, 0, u"a"},
        {bytes({0x93, 0xFA, 0x96, 0x7B}), -1, CHSText::scriptText, fh::kHSScriptJapanese,
         u"\u65E5\u672C"},
        {bytes({0x93, 0xFA, 0x96, 0x7B}), 2, CHSText::scriptText, fh::kHSScriptJapanese, u"\u65E5"},
        // Bytes that do not decode, and a cut-off sequence, each become U+FFFD.
        {bytes({'A', 0xFF, 'B', 0x93}), -1, CHSText::scriptText, fh::kHSScriptJapanese,
         u"A\uFFFDB\uFFFD"},
        {bytes({0xC3, 0xA9}), -1, CHSText::encodedText, kHSEncodingHost, u"\u00E9"},
        {bytes({0xC3, 0xA9, 'x'}), 2, CHSText::encodedText, kHSEncodingHost, u"\u00E9"},
        {bytes({0xC3, 0xA9}), -1, CHSText::encodedText, kHSEncodingUTF8, u"\u00E9"},
        {bytes({0xC3, 0xA9}), -1, CHSText::docEncodedText, 0, u"\u00E9"},
        {bytes({0xC3, 0xA9}), -1, CHSText::languageEncodedText, 0, u"\u00E9"},
        {bytes({0x00, 'a', 0x00, 0xE9, 0, 0}), -1, CHSText::unicodeText, 0, u"a\u00E9"},
        {"h\xC3\xA9llo", 3, CHSText::unicodeText, 2, u"h\u00E9"},
        {"", 0, CHSText::unicodeText, 2, u""},
    };
    for (const CreateCase& c : cases) {
        CHSText t;
        // The unsized set gets a bare pointer and must find the end by itself. The UTF-16 rows
        // hold zero bytes within their units, so the end there is a whole zero unit; a search for
        // the first zero byte would cut 00 'a' 00 E9 down to nothing.
        if (c.len < 0) t.set(c.bytes.c_str(), c.type, c.param);
        else t.set(c.bytes.c_str(), c.len, c.type, c.param);
        EXPECT_EQ(units(t), c.expected) << "type " << c.type << " len " << c.len;
    }
    CHSText t;
    const unsigned short wide[] = {'x', 'y', 'z', 0};
    // In the overload for 16-bit units a length of 0 means "up to the terminator", and any other
    // length counts units, not bytes: 2 gives "xy".
    t.set(wide, 0, kHSUnicodeUTF16);
    EXPECT_EQ(units(t), u"xyz");
    t.set(wide, 2, kHSUnicodeUTF16);
    EXPECT_EQ(units(t), u"xy");
}

TEST_F(HSTextTest, UnknownEncodingRaisesAndLeavesTheObjectNull) {
    CHSText t;
    setUTF8(t, "kept?");
    HSFrameResult r = HSTry([&] { t.set("x", CHSText::encodedText, 99); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kHSErrBadParameter);
    // The earlier text is not kept when set raises: the object ends up null, so a caller that
    // catches the error must not count on the old value.
    EXPECT_EQ(t.getHSText(), nullptr);
    EXPECT_TRUE(t.isEmpty());
}

TEST_F(HSTextTest, SetWithoutTheExtraSupportTableChangesNothing) {
    CHSText t;
    setUTF8(t, "before");
    HSText handle = t.getHSText();
    HFT saved = gSupportExtraHFT;
    // The table pointer is a global shared by the whole plug-in. It is put back before the checks
    // and before t is destroyed, so set is the only call that runs without it.
    gSupportExtraHFT = nullptr;
    t.set("after", CHSText::pdText, 0);
    gSupportExtraHFT = saved;
    // The same handle, not just equal contents, shows that set gave up before it destroyed or
    // replaced anything.
    EXPECT_EQ(t.getHSText(), handle);
    EXPECT_EQ(units(t), u"before");
}

struct StripCase {
    std::u16string in;
    bool all;
    std::optional<std::u16string> out;  // nullopt: a null handle
};

TEST_F(HSTextTest, StripSpaces) {
    // With all false only the two ends are stripped, with all true inner spaces go as well. Tab,
    // U+00A0 and U+3000 count as spaces. A leading U+FEFF is kept, but stripping goes on behind
    // it: U+FEFF, space, "a", U+00A0 becomes U+FEFF, "a".
    const StripCase cases[] = {
        {u"  x\t", false, u"x"},
        {u" \u3000 ", false, std::nullopt},
        {u"a b", true, u"ab"},
        {u" a b ", false, u"a b"},
        {u"\uFEFF a\u00A0", false, u"\uFEFFa"},
        {u" \u3000 ", true, std::nullopt},
        {u"", false, std::nullopt},
    };
    for (const StripCase& c : cases) {
        CHSText t;
        t.set(reinterpret_cast<const unsigned short*>(c.in.c_str()), 0, kHSUnicodeUTF16);
        // When nothing is left the object becomes null, even if it held an empty text with a
        // handle before. Code that strips and then uses getHSText() has to expect a null handle.
        t.stripSpaces(c.all);
        EXPECT_EQ(units(t), c.out) << "case with " << c.in.size() << " units, all " << c.all;
        if (!c.out) {
            EXPECT_TRUE(t.isEmpty());
        }
    }
    CHSText null;
    // A default-constructed object already has a handle to an empty text, so erase() is what
    // brings about the null state. Other tests use it the same way.
    null.erase();
    null.stripSpaces(false);
    EXPECT_EQ(null.getHSText(), nullptr);
}

TEST_F(HSTextTest, CopiesOwnTheirOwnHandles) {
    CHSText none;
    none.erase();
    CHSText alsoNone(none);
    EXPECT_EQ(alsoNone.getHSText(), nullptr);
    EXPECT_TRUE(alsoNone.isEmpty());

    CHSText a;
    setUTF8(a, "text");
    CHSText b(a);
    HSText handle = a.getHSText();
    // The constructor takes the address of a handle and duplicates the text behind it; the handle
    // stays with a. Sharing it would destroy the same text twice at the end of the test.
    CHSText c(&handle);
    CHSText d;
    d = a;
    for (const CHSText* copy : {&b, &c, &d}) {
        EXPECT_NE(copy->getHSText(), a.getHSText());
        EXPECT_EQ(units(*copy), u"text");
    }
    // The source here is the very text that is to be replaced, so it has to be copied before the
    // old one is destroyed.
    a.set(a.getHSText());  // from its own handle
    EXPECT_EQ(units(a), u"text");
    // Assigning a null object frees the text d held and passes on the null state, not an empty
    // text.
    d = none;
    EXPECT_EQ(d.getHSText(), nullptr);
}

TEST_F(HSTextTest, EraseFreesTextAndCachedBufferWhateverTheFlag) {
    for (bool flag : {true, false}) {
        CHSText t;
        setUTF8(t, "\xCE\xA9");
        // This conversion leaves a block of host memory cached in the object, so erase has both a
        // text and a buffer to free. Without it the block check below would prove nothing.
        ASSERT_NE(t.getString(nullptr, CHSText::pdText, 0), nullptr);
        size_t texts = fh::liveTexts();
        t.erase(flag);
        EXPECT_EQ(t.getHSText(), nullptr);
        EXPECT_EQ(fh::liveTexts(), texts - 1);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart) << "flag " << flag;
        t.erase(flag);  // erasing a null object is harmless
    }
}

TEST_F(HSTextTest, HandedInTextIsOwnedAndCanBeTakenOut) {
    CHSText t;
    t.erase();
    // adopt takes ownership of the new text without duplicating it, so the test does not destroy
    // it itself.
    t.adopt(SupportExtra::TextCreateFromEncoded("given", kHSEncodingHost));
    EXPECT_EQ(units(t), u"given");
    // release hands ownership back and leaves t null. From here on the caller must destroy the
    // text, or TearDown finds one text too many.
    HSText out = t.release();
    EXPECT_EQ(t.getHSText(), nullptr);
    EXPECT_EQ(fh::textUnits(out), u"given");
    SupportExtra::TextDestroy(out);
}

TEST_F(HSTextTest, GetStringKeepsOneCachedBufferAndLendsTheRest) {
    CHSText t;
    setUTF8(t, "ab");
    long n = 0;
    // The pdText result stays the object's property, so the caller must not free it. It shows up
    // as one outstanding block.
    const char* first = t.getString(&n, CHSText::pdText, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "ab");
    EXPECT_EQ(n, 2);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart + 1);
    // This call frees the buffer that first points to, so first must not be read from here on. A
    // caller who needs two results at once has to use getStringCopy.
    const char* second = t.getString(&n, CHSText::pdText, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart + 1) << "the earlier buffer was not freed";

    // Types 1 to 5 lend the host text's own bytes and allocate nothing.
    const char* utf16 = t.getString(&n, CHSText::unicodeText, kHSUnicodeUTF16BE);
    ASSERT_NE(utf16, nullptr);
    // Six bytes are two units and the two-byte terminator; n counts only the four bytes of the
    // units.
    EXPECT_EQ(std::string(utf16, 6), bytes({0, 'a', 0, 'b', 0, 0}));
    EXPECT_EQ(n, 4);
    EXPECT_STREQ(t.getString(&n, CHSText::encodedText, kHSEncodingHost), "ab");
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart + 1);
    // Marked UTF-16 is refused here although getStringCopy can deliver it.
    EXPECT_EQ(t.getString(&n, CHSText::ucsMarkedText, 0), nullptr);
    EXPECT_EQ(n, 0);

    CHSText empty;
    EXPECT_EQ(empty.getString(&n, CHSText::pdText, 0), nullptr);
    EXPECT_EQ(n, 0);
}

TEST_F(HSTextTest, NormalizeEndOfLineFast) {
    // A CR and an LF side by side, in either order, make one line end, and pairs are formed from
    // left to right: LF CR LF is a pair and a lone LF, so two line ends. Two equal characters
    // never pair, which keeps CR CR and LF LF at two.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {u"a\r\nb\n\rc\rd\ne", u"a\nb\nc\nd\ne"},
        {u"\r\n\r\n", u"\n\n"},
        {u"\r\r", u"\n\n"},
        {u"\n\n", u"\n\n"},
        {u"\n\r\n", u"\n\n"},
        {u"end\r", u"end\n"},
        {u"none", u"none"},
    };
    for (auto& [in, out] : cases) {
        CHSText t;
        t.set(reinterpret_cast<const unsigned short*>(in.c_str()), 0, kHSUnicodeUTF16);
        t.normalizeEndOfLineFast();
        EXPECT_EQ(units(t), out) << "input of " << in.size() << " units";
    }
}

TEST_F(HSTextTest, ReplaceDigitsMapsOnlyTheNamedScript) {
    struct Case {
        std::u16string in;
        // Both values are the code points of a script's zero digit. A digit keeps its distance
        // from the zero: '8' (0x38) with 0x30 and 0x660 becomes 0x668. If either value is not a
        // zero digit, as with 0x31 or 0x41, the text stays as it is. The '/' and ':' in the first
        // row lie just outside the range '0' to '9' and guard its limits.
        unsigned long from, to;
        std::u16string out;
    };
    const Case cases[] = {
        {u"a0189:/", 0x30, 0x660, u"a\u0660\u0661\u0668\u0669:/"},
        {u"\u0660\u0669:5", 0x660, 0x30, u"09:5"},
        {u"07", 0x30, 0xFF10, u"\uFF10\uFF17"},
        {u"12\u0663", 0x30, 0x966, u"\u0967\u0968\u0663"},  // other scripts' digits stay
        {u"12", 0x31, 0x660, u"12"},                        // not a zero digit
        {u"12", 0x30, 0x41, u"12"},
    };
    for (const Case& c : cases) {
        CHSText t;
        t.set(reinterpret_cast<const unsigned short*>(c.in.c_str()), 0, kHSUnicodeUTF16);
        t.replaceDigits(c.from, c.to);
        EXPECT_EQ(units(t), c.out) << std::hex << c.from << " to " << c.to;
    }
}

TEST_F(HSTextTest, CompareWithNullHandlesAndByTheHost) {
    CHSText null1, null2, lower, upper;
    null1.erase();
    null2.erase();
    setUTF8(lower, "abc");
    setUTF8(upper, "ABC");
    // A null handle sorts before a text that has one, and two null handles are equal. Both
    // comparisons follow this rule.
    EXPECT_EQ(null1.compare(null2), 0);
    EXPECT_EQ(null1.compare(lower), -1);
    EXPECT_EQ(lower.compare(null1), 1);
    EXPECT_EQ(null1.compareCaseSensitive(null2), 0);
    EXPECT_EQ(null1.compareCaseSensitive(lower), -1);
    EXPECT_EQ(lower.compareCaseSensitive(null1), 1);

    EXPECT_EQ(lower.compare(upper), 0);
    // 'a' (0x61) lies above 'A' (0x41), so the lower-case text is the greater one once case
    // counts.
    EXPECT_EQ(lower.compareCaseSensitive(upper), 1);
    EXPECT_EQ(upper.compareCaseSensitive(lower), -1);
    CHSText longer;
    setUTF8(longer, "abcd");
    // Without regard to case "ABC" is the beginning of "abcd", and the shorter text sorts first.
    EXPECT_EQ(upper.compare(longer), -1);
    EXPECT_EQ(CHSText().compare(CHSText()), 0);  // two empty texts, both with handles
}

TEST_F(HSTextTest, IndexingStopsAtTheEnd) {
    CHSText t;
    setUTF8(t, "a\xCE\xA9");
    // Counts UTF-16 units: the three UTF-8 bytes set above are two units.
    EXPECT_EQ(t.charLen(), 2u);
    EXPECT_EQ(t[0], u'a');
    EXPECT_EQ(t[1], 0x03A9);
    // Reading at or past charLen() gives 0 and does not raise, and so does any index on a null
    // object. A loop can therefore run until it meets 0.
    EXPECT_EQ(t[2], 0);
    EXPECT_EQ(t[1000000], 0);
    CHSText null;
    null.erase();
    EXPECT_EQ(null[0], 0);
    EXPECT_EQ(null.charLen(), 0u);
}

TEST_F(HSTextTest, AppendingFindingAndReplacing) {
    CHSText t;
    t.erase();
    CHSText tail;
    setUTF8(tail, "x");
    HSText handle = tail.getHSText();
    t += &handle;  // a null object becomes a duplicate
    EXPECT_NE(t.getHSText(), handle);
    CHSText empty;
    HSText emptyHandle = empty.getHSText();
    // Appending an empty text or a null pointer adds nothing and leaves the object usable.
    t += &emptyHandle;
    t += nullptr;
    t.appendInt32(-12);
    // The value is above the largest signed 32-bit number, 2147483647, so it would come out
    // negative if it were formatted as signed.
    t.appendUns32(4000000000ul, 0);
    EXPECT_EQ(units(t), u"x-124000000000");
    // operator+ puts its result into a new object; t keeps its contents, as the last of these
    // checks shows.
    CHSText sum = t + handle;
    EXPECT_EQ(units(sum), u"x-124000000000x");
    EXPECT_EQ(units(t), u"x-124000000000");

    EXPECT_EQ(t.find(handle), 0);
    CHSText zeros;
    setUTF8(zeros, "00");
    // find gives the index of the first match in units, or -1 if there is none. In
    // "x-124000000000" the zeros begin at index 5.
    EXPECT_EQ(t.find(zeros.getHSText()), 5);
    EXPECT_EQ(zeros.find(handle), -1);

    CHSText dashes, dash, plusDash;
    setUTF8(dashes, "a-b-c");
    setUTF8(dash, "-");
    setUTF8(plusDash, "+-");
    // Searching goes on behind the inserted "+-". Were it to begin inside it, the '-' just put in
    // would match again without end.
    dashes.replace(dash, plusDash);  // replaced units are not searched again
    EXPECT_EQ(units(dashes), u"a+-b+-c");
    dashes.replace("+", CHSText());
    EXPECT_EQ(units(dashes), u"a-b-c");
    CHSText none;
    none.erase();
    // A null replacement deletes the matches just as the empty text does above.
    dashes.replace("-", none);
    EXPECT_EQ(units(dashes), u"abc");
}

TEST_F(HSTextTest, NumbersEncodingsAndAtoms) {
    // Leading blanks are skipped and reading stops at the first character that is not a digit; a
    // text that begins with no number gives 0.
    const std::pair<const char*, int32_t> numbers[] = {{" 42x", 42}, {"-7", -7}, {"x1", 0}};
    for (auto [s, v] : numbers) {
        CHSText t;
        setUTF8(t, s);
        EXPECT_EQ(t.valueAsHSInt32(), v) << s;
    }
    EXPECT_EQ(units(CHSText(4294967295ul)), u"4294967295");
    // A char makes a text of that character, not of its numeric value.
    EXPECT_EQ(units(CHSText('Q')), u"Q");
    CHSText n;
    // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit a
    // 32-bit long, and the minus sign applies only after the literal has been read.
    n.set(-2147483647l - 1);
    EXPECT_EQ(units(n), u"-2147483648");

    CHSText latin, greek, empty;
    setUTF8(latin, "\xC3\xA9");
    setUTF8(greek, "\xCE\xA9");
    EXPECT_TRUE(latin.canPDEncode());
    EXPECT_FALSE(greek.canPDEncode());
    EXPECT_EQ(latin.getBestEncoding(), kHSEncodingHost);
    EXPECT_EQ(greek.getBestEncoding(), kHSEncodingHost);  // UTF-8 holds it
    EXPECT_EQ(empty.getBestEncoding(), 0);

    EXPECT_EQ(empty.getHSAtom(), 0xFFFF);
    CHSText name;
    setUTF8(name, "Email");
    EXPECT_EQ(name.getHSAtom(), Core::AtomFromString("Email"));
}

TEST_F(HSTextTest, SnarfAndSnarfEntry) {
    CHSText s, open, close, out;
    setUTF8(s, "key=<value>;rest");
    setUTF8(open, "<");
    setUTF8(close, ">");
    // The result is the index just behind the closing mark, so a caller can go on from there: '<'
    // is at 4, "value" takes 5 to 9, '>' is at 10, which gives 11.
    EXPECT_EQ(s.snarf(open, close, out), 11);
    EXPECT_EQ(units(out), u"value");
    // The second mark is looked for only behind the first, and no '<' follows the '>'. On failure
    // out is emptied, so the "value" of the earlier call does not linger.
    EXPECT_EQ(s.snarf(close, open, out), -1);
    EXPECT_TRUE(out.isEmpty());
    s.snarf(open, close, s);  // into itself
    EXPECT_EQ(units(s), u"value");

    CHSText line;
    setUTF8(line, "  \"a, b\" , c\\,d\\n ,last ");
    unsigned long pos = 0;
    // Each call moves pos past the field it returns. A comma in quotes or after a backslash does
    // not split, and the quotes are dropped. Blanks around a field are trimmed, yet the line feed
    // made from \n survives. Past the end the result is an empty text with a handle, not a null
    // one.
    const std::u16string fields[] = {u"a, b", u"c,d\n", u"last", u""};
    for (const std::u16string& f : fields) EXPECT_EQ(units(line.snarfEntry(&pos, false)), f);
    pos = 0;
    // The flag keeps the quotes in the result; the comma between them still does not split the
    // field.
    EXPECT_EQ(units(line.snarfEntry(&pos, true)), u"\"a, b\"");
}

// Texts made from the objects of a real document's file
// (tests/fixtures/make-text-objects-pdf).
class HSTextFromObjects : public HSTextTest {
protected:
    void SetUp() override {
        HSTextTest::SetUp();
        std::string error;
        view = fh::openDocument(
            host, std::string(PW_SOURCE_DIR) + "/tests/fixtures/text-objects.pdf", {}, &error);
        ASSERT_NE(view, nullptr) << error;
        root = Object::CosDocGetRoot(Viewer::DocGetPDDoc(view));
        streamsAtStart = fh::openStreams();  // the plug-in's icons hold some
    }
    CosObj at(const char* key) { return Object::CosDictGet(root, Core::AtomFromString(key)); }
    // The fixture's streams: n lines numbered from 0, width digits each.
    static std::u16string numberedLines(int n, int width) {
        std::u16string s;
        // Has to hold width digits, the line feed and the terminator, so width can be 14 at most.
        // Beyond that snprintf would cut off the line feed and the lengths would no longer add up.
        char line[16];
        for (int i = 0; i < n; ++i) {
            std::snprintf(line, sizeof line, "%0*d\n", width, i);
            for (const char* p = line; *p; ++p) s += static_cast<char16_t>(*p);
        }
        return s;
    }
    HVDoc view = nullptr;
    CosObj root{};
    size_t streamsAtStart = 0;
};

TEST_F(HSTextFromObjects, StringsNamesAndStreamsReadWhole) {
    // 1000 lines of 5 characters make 5000, and 513 lines of 6 make 3078, which is exactly three
    // chunks of 1,026 bytes.
    const std::u16string long5000 = numberedLines(1000, 4), exact3078 = numberedLines(513, 5);
    ASSERT_EQ(long5000.size(), 5000u);
    ASSERT_EQ(exact3078.size(), 3078u);
    struct Case {
        const char* key;
        unsigned short flag;
        long param;
        std::u16string expected;
        // A read that comes back short ends the loop. 5000 bytes take four full chunks and one of
        // 896 bytes, so 5 reads; the 1,025 bytes of "Short" are one below a chunk and take a
        // single read, and an empty stream still takes one.
        uint64_t reads;  // of the stream, 1,026 bytes at a time
    } cases[] = {
        {"Greeting", 0, 0, u"Gr\u00FC\u00DFe", 0},  // PDFDocEncoding
        {"Unicode", 0, 0, u"A \u263A", 0},          // UTF-16 with its mark
        {"Latin", 1, fh::kHSScriptRoman, u"caf\u00E9", 0},
        {"Latin", 1, fh::kHSScriptGreek, u"caf\u03B9", 0},  // the same byte in another script
        {"Kind", 0, 0, u"Report Form", 0},
        {"Kind", 1, -1, u"Report Form", 0},  // the document layer's encoding
        {"Long", 0, 0, long5000, 5},
        {"Long", 1, -1, long5000, 5},
        {"Exact", 0, 0, exact3078, 4},  // the last full chunk is followed by an empty read
        {"Short", 0, 0, numberedLines(205, 4), 1},
        {"Empty", 0, 0, u"", 1},
        {"Count", 0, 0, u"", 0},    // a number
        {"Pages", 0, 0, u"", 0},    // a dictionary
        {"Missing", 0, 0, u"", 0},  // the null object
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " flag " + std::to_string(c.flag) + " param " +
                     std::to_string(c.param));
        // The host's counter runs on across the cases, so each case is measured as a difference.
        const uint64_t readsBefore = host.callCount("SupportTable.StreamRead");
        CHSText t(at(c.key), c.flag, c.param);
        EXPECT_EQ(units(t), c.expected);
        EXPECT_EQ(t.isEmpty(), c.expected.empty());
        EXPECT_EQ(host.callCount("SupportTable.StreamRead") - readsBefore, c.reads);
        EXPECT_EQ(fh::openStreams(), streamsAtStart);
    }
}

// A failure of the host while a stream is read goes on to the caller,
// with the stream closed and the block freed; so does each allocation
// that fails.
TEST_F(HSTextFromObjects, HostFailuresLeaveNothingOpen) {
    const CosObj stream = at("Long");
    // The optional lets the construction itself run inside HSTry. emplace drops the old value
    // first, so has_value() stays false if the constructor raises.
    std::optional<CHSText> t;
    // "Long" takes five reads, so a failure at the third strikes mid-loop, while the stream is
    // open and the block is in use.
    ASSERT_TRUE(host.raiseOnCall("SupportTable.StreamRead", 3));
    HSFrameResult r = HSTry([&] { t.emplace(stream, 0, 0); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kHSErrInjected);
    EXPECT_FALSE(t.has_value());
    EXPECT_EQ(fh::openStreams(), streamsAtStart);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);

    int raised = 0;
    // Each round makes a later allocation fail, until a construction gets through without meeting
    // the failure and the loop breaks. The bound of 50 only keeps a construction that fails every
    // time from looping for ever.
    for (uint64_t n = 1; n < 50; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        host.failAllocation(n);
        r = HSTry([&] { t.emplace(stream, 0, 0); });
        // The injected failure is switched off before the checks, whether or not it was reached,
        // so it cannot strike later code.
        host.failAllocation(0);
        EXPECT_EQ(fh::openStreams(), streamsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        if (!r.raised) {
            ASSERT_TRUE(t.has_value());
            EXPECT_EQ(t->charLen(), 5000u);
            break;
        }
        ++raised;
        EXPECT_TRUE(r.code == kHSErrNoMemory || r.code == kPWErrNoMemory) << std::hex << r.code;
        EXPECT_FALSE(t.has_value());
    }
    EXPECT_GE(raised, 3) << "the stream, its block and the text can each fail";
    t.reset();

    // A stream that qpdf cannot decode fails with qpdf's reason.
    r = HSTry([&] { t.emplace(at("Broken"), 0, 0); });
    EXPECT_EQ(r.code, fh::kFHErrDocument);
    char reason[512];
    const char* shown = Support::GetErrorString(r.code, reason, sizeof reason);
    EXPECT_THAT(std::string(shown ? shown : ""),
                StartsWith("CosStreamOpen: qpdf cannot decode the stream: "));
    EXPECT_FALSE(t.has_value());
    EXPECT_EQ(fh::openStreams(), streamsAtStart);

    // The object table refuses an object of the wrong type, and every
    // object of a closed document.
    const CosObj name = at("Kind");
    EXPECT_EQ(HSTry([&] { Object::CosStringValue(name, nullptr); }).code, kHSErrBadParameter);
    EXPECT_EQ(HSTry([&] { Object::CosStreamOpen(name); }).code, kHSErrBadParameter);
    EXPECT_EQ(HSTry([&] { Object::CosDictGet(name, Core::AtomFromString("Kind")); }).code,
              kHSErrBadParameter);
    fh::closeView(host, view);
    EXPECT_EQ(HSTry([&] { t.emplace(name, 0, 0); }).code, fh::kFHErrViewClosed);
    EXPECT_FALSE(t.has_value());
}

// These helpers are plain functions on zero-terminated units, so the test does without the fixture
// and its host.
TEST(HSTextFree, SixteenBitStringHelpers) {
    const unsigned short hay[] = {'a', 'b', 'c', 'b', 'c', 0};
    const unsigned short bc[] = {'b', 'c', 0};
    const unsigned short cd[] = {'c', 'd', 0};
    const unsigned short none[] = {0};
    EXPECT_EQ(utf16len(hay), 5u);
    EXPECT_EQ(utf16len(nullptr), 0u);
    EXPECT_EQ(utf16bytelen(hay), 10u);
    // "bc" occurs at 1 and at 3, and the first one counts. In the next check the last 'c' of hay
    // is followed by the terminator, so a partial match at the end must fail without reading on.
    EXPECT_EQ(utf16strstr(hay, bc), hay + 1);
    EXPECT_EQ(utf16strstr(hay, cd), nullptr);
    EXPECT_EQ(utf16strstr(hay, none), hay);

    const unsigned short wide[] = {'1', 0x0132, '3', 0};  // U+0132 narrows to '2'
    char buf[3];
    // The size given includes the terminator: three bytes hold two characters and the zero, and
    // the result counts only the characters. '3' is dropped.
    EXPECT_EQ(utf16tombs(buf, wide, sizeof buf), 2u);
    EXPECT_STREQ(buf, "12");
    // The number is read from the narrowed units as well, so 0x0132 counts as the digit 2.
    EXPECT_EQ(unix_wtoi(wide), 123);
}

}  // namespace
