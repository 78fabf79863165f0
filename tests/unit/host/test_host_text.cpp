// SPDX-License-Identifier: MIT
// The host and language encodings of the stand-in: the charset of the
// locale, bytes that come back exactly as they went in, texts refused rather
// than altered, and what bytes that are not valid in the charset become;
// and a path on its way from the Email page to the store, back to the page
// and to the launcher.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "dialogs/email_prefs_panel.h"
#include "host/text/text.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/locale_scope.h"
#include "tests/unit/preference_paths.h"
#include "unix/mail_clients.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fixture for texts that cross between Unicode and the encoding of the locale. A test makes an
// HSText from known bytes or UTF-16 units, reads it back through the helpers or the support calls,
// and compares. Texts are owned by hand: TearDown compares the live texts and outstanding blocks
// with their numbers at the start, so a test that forgets TextDestroy or MemFree fails there even
// when its own checks pass.
class HostText : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // Counted after the base set-up, so that any texts it leaves alive belong to the baseline
        // and are not taken for leaks.
        textsAtStart = fh::liveTexts();
    }
    void TearDown() override {
        // Checked before the base class tears down, while the state still corresponds to the one
        // counted in SetUp.
        EXPECT_EQ(fh::liveTexts(), textsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        BoundPlugin::TearDown();
    }

    static HSText fromUTF8(const std::string& utf8) {
        return SupportExtra::TextCreateFromUnicode(utf8.c_str(), static_cast<int32_t>(utf8.size()),
                                                   kHSUnicodeUTF8);
    }
    // The length is passed in bytes, two for each unit: U+1F600 is a surrogate pair, so 2 units
    // give 4. Unpaired surrogates can be passed in this way, which UTF-8 input could not express
    // validly.
    static HSText fromUnits(const std::u16string& units) {
        return SupportExtra::TextCreateFromUnicode(reinterpret_cast<const char*>(units.data()),
                                                   static_cast<int32_t>(units.size() * 2),
                                                   kHSUnicodeUTF16);
    }
    // The host encoding's bytes of a text, as the plug-in's copy gives them.
    static std::string hostCopy(HSText text) {
        // For texts the host encoding can hold; any other makes this call raise an error. The
        // block returned must be released with MemFree, after its bytes have been copied up to the
        // terminating zero.
        char* copy = SupportExtra::TextCopyEncoded(text, DocModel::GetHostEncoding());
        std::string out = copy;
        Support::MemFree(copy);
        return out;
    }
    static std::string message(HSErrorCode code) {
        char buffer[1024];
        // The result may be null, which a std::string cannot be built from, so that case becomes
        // an empty string.
        const char* m = Support::GetErrorString(code, buffer, sizeof buffer);
        return m ? m : "";
    }

    size_t textsAtStart = 0;
};

// The host encoding keeps the same identifier in each locale, while the language encoding changes:
// UTF-8 in the first two cases, the host encoding itself under Latin-1.
TEST_F(HostText, EncodingsAreThoseOfTheLocaleCharset) {
    struct Case {
        const char* locale;
        const char* charset;
        int32_t language;
    };
    std::vector<Case> cases = {
        {"C.UTF-8", "UTF-8", kHSEncodingUTF8},
        // ASCII only: UTF-8 keeps every ASCII byte and refuses nothing else.
        {"C", "UTF-8", kHSEncodingUTF8},
    };
    // A missing Latin-1 locale marks the test as failed but does not end it, so the other cases
    // still run.
    if (const char* latin1 = latin1Locale())
        cases.push_back({latin1, "ISO-8859-1", kHSEncodingHost});
    else ADD_FAILURE() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        LocaleScope locale(c.locale);
        // Fatal, because without the locale the checks below would be made against some other
        // charset.
        ASSERT_TRUE(locale.active());
        EXPECT_STREQ(fh::hostCharset(), c.charset);
        EXPECT_EQ(DocModel::GetHostEncoding(), kHSEncodingHost);
        EXPECT_EQ(Viewer::GetLanguageEncoding(), c.language);
    }
}

TEST_F(HostText, HostBytesComeBackExactly) {
    std::string everyByte;
    // Starts at 1 because the bytes are passed on as a C string, which a zero byte would cut
    // short. The string holds the 255 others.
    for (int b = 1; b < 256; ++b) everyByte += static_cast<char>(b);
    struct Case {
        const char* label;
        const char* locale;
        std::string bytes;
    };
    std::vector<Case> cases = {
        {"e acute", "C.UTF-8", "/opt/\xC3\xA9/mutt"},
        {"euro", "C.UTF-8", "/opt/\xE2\x82\xAC/mutt"},
        {"outside the BMP", "C.UTF-8", "/x/\xF0\x9F\x98\x80"},
    };
    const char* latin1 = latin1Locale();
    if (latin1) {
        cases.push_back({"Latin-1 e acute", latin1, "/opt/\xE9/mutt"});
        cases.push_back({"every Latin-1 byte", latin1, everyByte});
    } else {
        ADD_FAILURE() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The locale must stay in force from making the text to reading it back, since the host
        // encoding follows it. The scope ends with each case.
        LocaleScope locale(c.locale);
        HSText text = SupportExtra::TextCreateFromEncoded(c.bytes.c_str(), kHSEncodingHost);
        EXPECT_EQ(hostCopy(text), c.bytes);
        // The same bytes are expected through the language encoding, as in these locales it is
        // either UTF-8 for a UTF-8 host or the host encoding itself. They are copied into a string
        // before the text is destroyed.
        EXPECT_EQ(std::string(SupportExtra::TextGetEncoded(text, Viewer::GetLanguageEncoding())),
                  c.bytes);
        SupportExtra::TextDestroy(text);
    }
}

// Copying, getting the encoded bytes and making an atom must each refuse such a text. The position
// in the message starts at 1 and counts characters, not UTF-16 units: in the reversed pair case
// the units are D83D DE00 0078 DC00, so the stray DC00 is the fourth unit but character 3.
TEST_F(HostText, TextsTheEncodingCannotHoldAreRefusedNamingTheFirstThatDoesNotFit) {
    struct Case {
        const char* label;
        bool latin1;  // else UTF-8
        std::u16string units;
        const char* names;  // in the message
    };
    // The literal with the unpaired surrogate is written in two pieces because a hexadecimal
    // escape takes in every hex digit after it, and the b would otherwise become part of the
    // number.
    const Case cases[] = {
        {"euro in Latin-1", true, u"/opt/\u20AC/mutt", "character 6, U+20AC \"\xE2\x82\xAC\""},
        {"the first of two", true, u"\u00E9\u0152\u20AC", "character 2, U+0152 \"\xC5\x92\""},
        {"after a pair", true, u"\U0001F600", "character 1, U+1F600 \"\xF0\x9F\x98\x80\""},
        {"unpaired in UTF-8", false,
         u"a\xD800"
         u"b",
         "character 2, U+D800, an unpaired surrogate"},
        {"reversed pair in UTF-8", false, u"\U0001F600x\xDC00", "character 3, U+DC00"},
    };
    const char* latin1 = latin1Locale();
    if (!latin1)
        ADD_FAILURE() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Without a Latin-1 locale the UTF-8 cases are still checked.
        if (c.latin1 && !latin1) continue;
        LocaleScope locale(c.latin1 ? latin1 : "C.UTF-8");
        HSText text = fromUnits(c.units);
        HSFrameResult copy = HSTry([&] { SupportExtra::TextCopyEncoded(text, kHSEncodingHost); });
        EXPECT_EQ(copy.code, kHSErrBadParameter);
        // Read straight after the copy fails, so that the message belongs to that refusal and not
        // to the two further attempts below.
        std::string why = message(copy.code);
        EXPECT_THAT(why, HasSubstr(c.names));
        EXPECT_THAT(why, HasSubstr(c.latin1 ? "ISO-8859-1" : "UTF-8"));
        EXPECT_EQ(HSTry([&] { SupportExtra::TextGetEncoded(text, kHSEncodingHost); }).code,
                  kHSErrBadParameter);
        EXPECT_EQ(HSTry([&] { SupportExtra::TextGetAtom(text, kHSEncodingHost); }).code,
                  kHSErrBadParameter);
        EXPECT_EQ(fh::textUnits(text), c.units);  // refused, not altered
        SupportExtra::TextDestroy(text);
    }
}

// Reading invalid bytes succeeds, unlike writing a character that does not fit, but it cannot be
// undone: E9 becomes U+FFFD, which is written back as EF BF BD. Valid sequences next to a bad byte
// survive, so FF C3 A9 gives one replacement followed by an e acute.
TEST_F(HostText, BytesNotValidInTheCharsetReadAsOneReplacementEach) {
    LocaleScope locale("C.UTF-8");
    struct Case {
        std::string bytes;
        std::u16string units;
    };
    const Case cases[] = {
        {"/opt/\xE9/mutt", u"/opt/\uFFFD/mutt"},  // a Latin-1 path in a UTF-8 locale
        {"\xE9\xE9", u"\uFFFD\uFFFD"},
        {"a\xC3", u"a\uFFFD"},  // cut off
        {"\xFF\xC3\xA9", u"\uFFFD\u00E9"},
    };
    for (const Case& c : cases) {
        HSText text = SupportExtra::TextCreateFromEncoded(c.bytes.c_str(), kHSEncodingHost);
        EXPECT_EQ(fh::textUnits(text), c.units);
        // What the user then sees is UTF-8 of its own, never the bytes read.
        EXPECT_NE(hostCopy(text), c.bytes);
        SupportExtra::TextDestroy(text);
    }
}

// U+00E9 exists in Latin-1 but U+03A9 does not, so the second falls back to UTF-8 there. In a
// UTF-8 locale the host encoding holds U+03A9 and is preferred. Two of the three cases need
// Latin-1, so the test is skipped without it.
TEST_F(HostText, BestEncodingIsTheHostOneWhenItHoldsTheText) {
    const char* latin1 = latin1Locale();
    if (!latin1)
        GTEST_SKIP() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    struct Case {
        const char* locale;
        const char* utf8;
        int32_t best;
    };
    const Case cases[] = {
        {latin1, "\xC3\xA9", kHSEncodingHost},
        {latin1, "\xCE\xA9", kHSEncodingUTF8},
        {"C.UTF-8", "\xCE\xA9", kHSEncodingHost},
    };
    for (const Case& c : cases) {
        LocaleScope locale(c.locale);
        HSText text = fromUTF8(c.utf8);
        EXPECT_EQ(SupportExtra::TextGetBestEncoding(text, kHSEncodingHost), c.best)
            << c.locale << " " << c.utf8;
        SupportExtra::TextDestroy(text);
    }
}

// The path is typed and shown as UTF-8 but stored and launched in the bytes of the host encoding.
// Under Latin-1 the e acute is typed as C3 A9, stored as E9, shown again as C3 A9 and handed to
// the launcher as E9.
TEST_F(PathsThroughThePreferences, APathGoesFromTheFieldToTheLauncherByteForByte) {
    struct Case {
        const char* label;
        const char* locale;
        std::string typed;  // UTF-8, below the scratch folder
        std::string bytes;  // of the file's path
    };
    std::vector<Case> cases = {
        {"UTF-8", "C.UTF-8", "/\xC3\xA9\xE2\x82\xAC/kmail", "/\xC3\xA9\xE2\x82\xAC/kmail"},
    };
    if (const char* latin1 = latin1Locale())
        cases.push_back({"Latin-1", latin1, "/\xC3\xA9/kmail", "/\xE9/kmail"});
    else ADD_FAILURE() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        LocaleScope locale(c.locale);
        program(c.bytes);
        PageDriver& saving = visit([&](fh::DialogSession& s) {
            EXPECT_TRUE(s.setRadio(pwFourCC("kmal"))) << s.error();
            EXPECT_TRUE(s.typeText(pwFourCC("pkma"), scratch + c.typed)) << s.error();
            s.press(1);
        });
        EXPECT_TRUE(saving.ended);
        EXPECT_THAT(saving.alerts, IsEmpty());
        EXPECT_EQ(host.preference(kUnixPostwickPrefsSection, "KMailPath"), scratch + c.bytes);

        readStore();
        std::string shown;
        // This visit only reads the field and leaves by the other button, so the value shown comes
        // from the store and not from anything typed here.
        visit([&](fh::DialogSession& s) {
            shown = field(s, "pkma");
            s.press(2);
        });
        EXPECT_EQ(shown, scratch + c.typed);
        EXPECT_EQ(launcherPath("kmail"), scratch + c.bytes);
    }
}

// The whole exchange takes place in one visit: the first press is refused because Latin-1 has no
// U+20AC, then the path is corrected and the second press closes the page.
TEST_F(PathsThroughThePreferences, ACharacterTheHostEncodingLacksIsRefusedNotChanged) {
    const char* latin1 = latin1Locale();
    if (!latin1)
        GTEST_SKIP() << "no Latin-1 locale; tools/install-packages generates en_US.ISO-8859-1";
    LocaleScope locale(latin1);
    program("/kmail");
    bool keptOpen = false;
    std::string why;
    PageDriver& d = visit([&](fh::DialogSession& s) {
        s.typeText(pwFourCC("pkma"), scratch + "/\xE2\x82\xAC/kmail");
        s.press(1);
        // Sampled between the two presses, because after the second the session has ended and the
        // refusal would no longer show.
        keptOpen = !s.ended();
        char buffer[512];
        // Fetched before the field is corrected, while the message of the refusal is the latest
        // one.
        const char* m = Support::GetErrorString(kHSErrBadParameter, buffer, sizeof buffer);
        why = m ? m : "";
        s.typeText(pwFourCC("pkma"), scratch + "/kmail");
        s.press(1);
    });
    EXPECT_TRUE(keptOpen);
    EXPECT_TRUE(d.ended);
    EXPECT_THAT(why, HasSubstr("U+20AC"));
    EXPECT_THAT(host.transcript().lines(),
                Contains("preferences kept open: \"Postwick\" refused its values"));
    EXPECT_EQ(host.preference(kUnixPostwickPrefsSection, "KMailPath"), scratch + "/kmail");
}

// A stored path whose bytes are not valid in the host encoding (written in
// another locale) shows as unusable; the page stays usable to mend it.
TEST_F(PathsThroughThePreferences, AStoredPathNotValidInTheEncodingShowsAndCanBeCleared) {
    LocaleScope locale("C.UTF-8");
    // Put into the store directly, as typing in this locale would give valid UTF-8. E9 opens a
    // three-byte sequence that the slash breaks off, so it reads as a single replacement
    // character.
    host.setPreference(kUnixPostwickPrefsSection, "KMailPath", "/opt/\xE9/kmail");
    std::string shown;
    bool keptOpen = false;
    PageDriver& d = visit([&](fh::DialogSession& s) {
        shown = field(s, "pkma");
        s.press(1);
        keptOpen = !s.ended();
        // An empty path is accepted, so the second press closes the page and stores the empty
        // value.
        s.typeText(pwFourCC("pkma"), "");
        s.press(1);
    });
    EXPECT_EQ(shown, "/opt/\xEF\xBF\xBD/kmail");  // U+FFFD where the byte was
    EXPECT_TRUE(keptOpen);
    // Comparing the whole list also proves that the second press raised no alert.
    EXPECT_EQ(d.alerts, std::vector<std::string>{"KMail: /opt/\xEF\xBF\xBD/kmail is not a file you "
                                                 "may read and execute. Please check the path in "
                                                 "Edit > Preferences > Postwick."});
    EXPECT_TRUE(d.ended);
    // The fallback differs from the expected value, so a stored empty path can be told from an
    // entry that is not there.
    EXPECT_EQ(host.preference(kUnixPostwickPrefsSection, "KMailPath", "<absent>"), "");
}

}  // namespace
