// SPDX-License-Identifier: MIT
// Localized strings: language choice, fetching by index and key, the UI
// filter, and the German library end to end.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "host/resources/resources.h"
#include "host/text/text.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/english_texts.h"
#include "tests/unit/saved_environment.h"

namespace {

void* languageLibrary(const char* code) {
    std::string name = std::string("Postwick.") + code;
    return dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

// A null setting differs from an empty one: env_empty sets FOLV_LANG to an empty value,
// nothing_set leaves it out.
struct LanguageCase {
    const char* label;
    const char* pref;      // UnixLanguageStartup, or null for none
    const char* folvLang;  // FOLV_LANG, or null for unset
    const char* expected;  // language library chosen, or null for the own module
};

void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.label; }

// Runs in the folder of the test's language libraries, where a value with
// a '/' would find one.
class LanguageChoice : public ::testing::TestWithParam<LanguageCase> {
protected:
    // The current folder belongs to the whole process, so it is saved before the change and put
    // back in TearDown for the tests that follow.
    void SetUp() override {
        char cwd[PATH_MAX];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        savedCwd_ = cwd;
        ASSERT_EQ(chdir(PW_FIXTURE_LANG_DIR), 0) << PW_FIXTURE_LANG_DIR;
    }
    void TearDown() override { EXPECT_EQ(chdir(savedCwd_.c_str()), 0); }

private:
    std::string savedCwd_;
};

TEST_P(LanguageChoice, PicksTheLibraryOrTheOwnModule) {
    const LanguageCase& c = GetParam();
    SavedEnvironment env;
    env.set("FOLV_LANG", c.folvLang);
    fh::Host host;
    // Set just when a case has one: even a value that names no known language, as in
    // pref_unknown_ignores_env, keeps FOLV_LANG from being used.
    if (c.pref) host.setPreference("HVPrivate", "UnixLanguageStartup", c.pref);
    ASSERT_TRUE(startPlugin(host));
    if (c.expected) {
        void* library = languageLibrary(c.expected);
        ASSERT_NE(library, nullptr) << "Postwick." << c.expected << " was not opened";
        // dlopen gives the same handle for a library that is already open, so equal handles mean
        // the same module.
        EXPECT_EQ(gResourceHandle, library);
        dlclose(library);  // only the reference NOLOAD took
    } else {
        EXPECT_EQ(gResourceHandle, gHandle);
    }
    EXPECT_EQ(dlerror(), nullptr);  // a failed open leaves no error behind
}

// Language libraries wait at the names that these values would open
// without the rules on length and '/': the name cut to its 64 bytes, and
// the paths below the current folder.
const std::string kLongest(54, 'A');
// "Postwick." has 9 characters, so 54 more and the terminator fill 64 bytes exactly. With 55 the
// name needs 65; cut to fit, it would become the name built from kLongest, whose library exists.
// Both strings must outlive the cases, which keep pointers into them.
const std::string kLong(55, 'A');

// 0x444555 and 4474197 are the same number, so the preference is accepted in either base. A
// preference goes before FOLV_LANG, and when it leads to no library the own module stays in use;
// the variable is not tried as a second choice.
INSTANTIATE_TEST_SUITE_P(
    Cases, LanguageChoice,
    ::testing::Values(LanguageCase{"nothing_set", nullptr, nullptr, nullptr},
                      LanguageCase{"env_enu", nullptr, "ENU", nullptr},
                      LanguageCase{"env_deu", nullptr, "DEU", "DEU"},
                      LanguageCase{"env_fra_opens_fra", nullptr, "FRA", "FRA"},
                      LanguageCase{"pref_deu_ignores_env", "0x444555", "FRA", "DEU"},
                      LanguageCase{"pref_deu_decimal", "4474197", nullptr, "DEU"},
                      LanguageCase{"pref_enu_ignores_env", "0x454E55", "DEU", nullptr},
                      LanguageCase{"pref_unknown_ignores_env", "0x123456", "DEU", nullptr},
                      LanguageCase{"pref_known_but_missing", "0x4A504E", nullptr, nullptr},
                      LanguageCase{"env_missing_library", nullptr, "XYZ", nullptr},
                      LanguageCase{"env_longest", nullptr, kLongest.c_str(), kLongest.c_str()},
                      LanguageCase{"env_too_long", nullptr, kLong.c_str(), nullptr},
                      LanguageCase{"env_with_slash", nullptr, "../DEU", nullptr},
                      LanguageCase{"env_with_inner_slash", nullptr, "x/DEU", nullptr},
                      LanguageCase{"env_empty", nullptr, "", nullptr}),
    [](const auto& info) { return std::string(info.param.label); });

using Strings = BoundPlugin;

TEST_F(Strings, FetchByIndex) {
    char buffer[512];
    EXPECT_STREQ(mdGetString(IDS_TOOLTIP_POSTWICK, buffer, 512), "Email");
    char small[256];
    EXPECT_STREQ(mdGetString(IDS_FULL_NAME, small, 256), "Postwick");
    EXPECT_STREQ(mdGetString(IDS_MENU_SEND, buffer, 512), "Emai&l...");
    EXPECT_STREQ(mdGetString(IDS_UNIX_UCBMAIL, buffer, 512), "System Mail (mail)");
}

TEST_F(Strings, EveryFixedEnglishTextFetchedWordForWord) {
    for (const EnglishText& t : kEnglishTexts) {
        SCOPED_TRACE(t.key);
        const std::string key = std::string("$$$") + t.key;
        char buffer[1024];
        const char* byKey = miGetZStringRaw(key.c_str(), buffer, sizeof buffer);
        EXPECT_STREQ(buffer, t.text);
        EXPECT_EQ(byKey != nullptr, *t.text != 0);  // an empty text is a missing one
        if (t.index >= 0) {
            // Overwritten so that the text checked next must come from the fetch by index and not
            // from the one by key.
            std::memset(buffer, 'x', sizeof buffer);
            const char* byIndex = mdGetString(static_cast<StrIDS>(t.index), buffer, sizeof buffer);
            EXPECT_STREQ(buffer, t.text);
            EXPECT_EQ(byIndex != nullptr, *t.text != 0);
        }
    }
}

TEST_F(Strings, IndexOutsideTheTableLeavesTheBufferAlone) {
    // Indexes just past both ends and far outside must be turned away before the buffer is
    // touched, whereas an unknown key or an empty text clears it.
    for (StrIDS index : {StrIDS(kNumZStrings), StrIDS(-1), StrIDS(32767), StrIDS(-32768)}) {
        char buffer[16] = "untouched";
        EXPECT_EQ(mdGetString(index, buffer, sizeof buffer), nullptr) << index;
        EXPECT_STREQ(buffer, "untouched") << index;
    }
}

TEST_F(Strings, SmallBufferIsCutAndTerminated) {
    char buffer[16];
    std::memset(buffer, 'x', sizeof buffer);
    // A size of 6 holds 5 characters and the terminator, so Postwick becomes Postw.
    EXPECT_STREQ(mdGetString(IDS_FULL_NAME, buffer, 6), "Postw");
    EXPECT_EQ(buffer[6], 'x');  // nothing written past the size
}

TEST_F(Strings, EmptyValueIsNull) {
    char buffer[256] = "x";
    EXPECT_EQ(mdGetString(13, buffer, sizeof buffer), nullptr);  // IDS_ABOUT_LEGAL_STUFF2
    EXPECT_STREQ(buffer, "");
}

TEST_F(Strings, EveryIndexButTheEmptyOneHasText) {
    char buffer[1024];
    for (StrIDS i = 0; i < kNumZStrings; ++i) {
        // Index 13 has an empty text, which is fetched as null, as EmptyValueIsNull shows.
        if (i == 13) continue;
        EXPECT_NE(mdGetString(i, buffer, sizeof buffer), nullptr) << miZStrings[i];
    }
    // The array has an empty name after the last index, so this read at kNumZStrings stays in
    // bounds.
    EXPECT_STREQ(miZStrings[kNumZStrings], "");
    EXPECT_STREQ(miZStrings[23], "$$$IDS_MENU_SEND");
}

TEST_F(Strings, FetchByKeyAndLiteralNames) {
    char buffer[256];
    EXPECT_STREQ(miGetZStringRaw("$$$/Dialogs/Postwick/Unix/ComposeEmail/Title", buffer, 256),
                 "Compose Email");
    EXPECT_STREQ(miGetZStringRaw("$$$/ControlsStrings/OK", buffer, 256), "OK");
    EXPECT_STREQ(miGetZStringRaw(" ", buffer, 256), " ");  // a name that is its own text
    EXPECT_EQ(miGetZStringRaw("$$$IDS_NO_SUCH_KEY", buffer, 256), nullptr);
    EXPECT_STREQ(buffer, "");
}

TEST_F(Strings, HostTextByIndex) {
    HSText text = SupportExtra::TextCreateEmpty();
    miGetHSText(IDS_BUTTONLABEL_POSTWICK, text);
    EXPECT_EQ(fh::textUnits(text), u"&Email");
    // Here an index past the end empties the text, whereas mdGetString leaves its buffer alone.
    miGetHSText(kNumZStrings, text);
    EXPECT_TRUE(fh::textUnits(text).empty());
    miGetHSText(IDS_FULL_NAME, nullptr);  // nothing to fill
    SupportExtra::TextDestroy(text);
}

TEST_F(Strings, GuardRestoresTheModuleItFound) {
    HVPluginRef plugin = Viewer::GetPluginRef(gExtensionID);
    void* before = Viewer::GetPluginResourceModule(plugin);
    // Its address serves as a module handle that is compared and not opened.
    int marker = 0;
    {
        StKIVResourceContext outer(&marker);
        EXPECT_EQ(Viewer::GetPluginResourceModule(plugin), &marker);
        {
            // A null handle selects gResourceHandle. On leaving, the guard must put back &marker,
            // the module it found, and not a default, or nested guards would undo the outer one.
            StKIVResourceContext inner(nullptr);
            EXPECT_EQ(Viewer::GetPluginResourceModule(plugin), gResourceHandle);
        }
        EXPECT_EQ(Viewer::GetPluginResourceModule(plugin), &marker);
    }
    EXPECT_EQ(Viewer::GetPluginResourceModule(plugin), before);
    char buffer[64];
    mdGetString(IDS_FULL_NAME, buffer, sizeof buffer);
    EXPECT_EQ(Viewer::GetPluginResourceModule(plugin), before);
}

TEST_F(Strings, ManyFetchesLeakNothing) {
    size_t texts = fh::liveTexts();
    char buffer[1024];
    // The remainder cycles through the indexes, the empty text at 13 among them, so fetches that
    // give null are repeated too.
    for (int n = 0; n < 10000; ++n)
        mdGetString(static_cast<StrIDS>(n % kNumZStrings), buffer, sizeof buffer);
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
    EXPECT_EQ(fh::liveTexts(), texts);
}

TEST(StringsFilter, MnemonicsRemovedWhenTheFilterSaysSo) {
    fh::Host host;
    host.setPreference("HVPrivate", "uiStringFilter", "1");
    ASSERT_TRUE(startPlugin(host));
    char buffer[256];
    // The filter turns &Email into Email and Emai&l... into Email...; without the preference the &
    // stays, as FetchByIndex shows.
    EXPECT_STREQ(mdGetString(IDS_BUTTONLABEL_POSTWICK, buffer, sizeof buffer), "Email");
    EXPECT_STREQ(mdGetString(IDS_MENU_SEND, buffer, sizeof buffer), "Email...");
}

TEST(StringsWithoutSuite, EveryFetchIsEmptyAndNothingRaises) {
    fh::Host host;
    host.withholdSuite("Tamsel Access Suite");
    ASSERT_TRUE(startPlugin(host));
    char buffer[256] = "x";
    // HSTry reports a raised host exception in its result, so a raise fails the check below
    // instead of leaving the test. The start itself must succeed without the suite, and the buffer
    // goes from x to empty.
    HSFrameResult r = HSTry([&] { EXPECT_EQ(mdGetString(IDS_FULL_NAME, buffer, 256), nullptr); });
    EXPECT_FALSE(r.raised);
    EXPECT_STREQ(buffer, "");
}

TEST(StringsGerman, MenuAndDialogLabelComeFromTheLanguageLibrary) {
    SavedEnvironment env;
    env.set("FOLV_LANG", "DEU");
    fh::Host host;
    ASSERT_TRUE(startPlugin(host));
    ASSERT_NE(gResourceHandle, gHandle);
    char menu[256];
    char label[256];
    ASSERT_NE(mdGetString(IDS_MENU_SEND, menu, sizeof menu), nullptr);
    StKIVResourceContext guard(nullptr);  // as around a dialog: layouts read by key
    ASSERT_NE(
        miGetZStringRaw("$$$/Dialogs/Postwick/Unix/ComposeEmail/Subject", label, sizeof label),
        nullptr);
    EXPECT_STREQ(menu, "E-Mai&l...");
    EXPECT_STREQ(label, "&Betreff");
}

// Postwick.OLD holds the German strings of the original table alone: the
// strings from index 80 on are shown in English, those before in German,
// and past the last index nothing is fetched.
TEST(StringsGerman, ALibraryOfTheOriginalTableShowsLaterStringsInEnglish) {
    SavedEnvironment env;
    env.set("FOLV_LANG", "OLD");
    fh::Host host;
    ASSERT_TRUE(startPlugin(host));
    ASSERT_NE(gResourceHandle, gHandle);
    std::map<int, std::string> english;
    for (const EnglishText& t : kEnglishTexts)
        if (t.index >= 0) english[t.index] = t.text;
    // For a null expectation english.at() supplies the text and throws if there is none, so such
    // an id needs an indexed row in kEnglishTexts.
    struct Case {
        StrIDS id;
        const char* expected;  // null: English
    } cases[] = {
        {IDS_CANCEL, "Abbrechen"},           {IDS_UNIX_UCBMAIL, "Systemmail (mail)"},
        {IDS_UNIX_THUNDERBIRD, nullptr},     {IDS_MAILERR_SAVE_COPY, nullptr},
        {IDS_COMPOSE_NO_RECIPIENT, nullptr}, {IDS_COMPOSE_BAD_ADDRESS, nullptr},
        {IDS_OUTBOX_NOT_RESENT, nullptr},
    };
    for (const Case& c : cases) {
        char buffer[1024];
        ASSERT_NE(mdGetString(c.id, buffer, sizeof buffer), nullptr) << c.id;
        EXPECT_EQ(buffer, c.expected ? std::string(c.expected) : english.at(c.id)) << c.id;
    }
    // Every string but the one empty by design has a text.
    for (StrIDS i = 0; i < kNumZStrings; ++i) {
        char buffer[1024];
        if (i == 13) continue;
        EXPECT_NE(mdGetString(i, buffer, sizeof buffer), nullptr) << miZStrings[i];
    }
    // Falling back to English applies within the table; an index past its end still leaves the
    // buffer alone.
    char untouched[16] = "untouched";
    EXPECT_EQ(mdGetString(kNumZStrings, untouched, sizeof untouched), nullptr);
    EXPECT_STREQ(untouched, "untouched");
    // The library stays the module for everything else.
    EXPECT_EQ(mdGetLocaleDependentResourceHandle(), gResourceHandle);
}

TEST(StringsGerman, TheFullLibraryHasTheLaterStringsInGerman) {
    SavedEnvironment env;
    env.set("FOLV_LANG", "DEU");
    fh::Host host;
    ASSERT_TRUE(startPlugin(host));
    char buffer[1024];
    EXPECT_STREQ(mdGetString(IDS_COMPOSE_FIELD_SUBJECT, buffer, sizeof buffer), "Betreff");
    // The string that Postwick.OLD leaves in English comes in German here. Its %s is returned as
    // it stands, since fetching does not format.
    EXPECT_STREQ(mdGetString(IDS_MAILERR_SAVE_COPY, buffer, sizeof buffer),
                 "Das Dokument konnte für den Versand nicht gespeichert werden: %s.");
}

}  // namespace

TEST(StringsGerman, MissingLibraryGivesEnglish) {
    SavedEnvironment env;
    // A language without a library must not stop the start: the plug-in goes on with its own
    // texts.
    env.set("FOLV_LANG", "SVE");  // no Postwick.SVE anywhere
    fh::Host host;
    ASSERT_TRUE(startPlugin(host));
    char menu[256];
    EXPECT_STREQ(mdGetString(IDS_MENU_SEND, menu, sizeof menu), "Emai&l...");
}
