// SPDX-License-Identifier: MIT
// The viewer's language as folvhost gives it to the plug-ins: FOLV_LANG as
// set, else the locale's, read as the C library reads it.
#include <gmock/gmock.h>

#include "host/program/viewer_language.h"
#include "tests/unit/saved_environment.h"

namespace {

TEST(ViewerLanguage, FromFolvLangElseFromTheLocaleVariablesInTheirOrder) {
    struct Case {
        const char* folvLang;  // null: not set
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* given;  // FOLV_LANG as the plug-ins see it; null: not set
    } cases[] = {
        {nullptr, nullptr, nullptr, "de_DE.UTF-8", "DEU"},
        {nullptr, nullptr, nullptr, "de", "DEU"},
        {nullptr, nullptr, nullptr, "de_AT@euro", "DEU"},
        {nullptr, nullptr, nullptr, "fr_CA.ISO-8859-1", "FRA"},
        {nullptr, nullptr, nullptr, "nb_NO.UTF-8", "NOR"},
        {nullptr, nullptr, nullptr, "pt_PT", "PTB"},
        {nullptr, nullptr, nullptr, "zh_CN.GB18030", "CHS"},
        {nullptr, nullptr, nullptr, "zh_TW.UTF-8", "CHT"},
        // English, C and POSIX, unknown languages and no locale at all:
        // the plug-in's own strings.
        {nullptr, nullptr, nullptr, "en_GB.UTF-8", nullptr},
        {nullptr, nullptr, nullptr, "C.UTF-8", nullptr},
        {nullptr, nullptr, nullptr, "POSIX", nullptr},
        {nullptr, nullptr, nullptr, "eo", nullptr},
        {nullptr, nullptr, nullptr, "deu", nullptr},  // not an ISO 639-1 code
        {nullptr, nullptr, nullptr, nullptr, nullptr},
        // LC_ALL before LC_MESSAGES before LANG; an empty one is skipped.
        {nullptr, "sv_SE.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8", "SVE"},
        {nullptr, nullptr, "de_DE.UTF-8", "fr_FR.UTF-8", "DEU"},
        {nullptr, "", "", "it_IT.UTF-8", "ITA"},
        {nullptr, "C", "de_DE.UTF-8", "de_DE.UTF-8", nullptr},
        // FOLV_LANG set is the user's choice, even empty or unknown.
        {"FRA", "de_DE.UTF-8", nullptr, nullptr, "FRA"},
        {"", nullptr, nullptr, "de_DE.UTF-8", ""},
        {"ENU", nullptr, nullptr, "de_DE.UTF-8", "ENU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("FOLV_LANG=") + (c.folvLang ? c.folvLang : "(unset)") +
                     " LC_ALL=" + (c.lcAll ? c.lcAll : "(unset)") +
                     " LC_MESSAGES=" + (c.lcMessages ? c.lcMessages : "(unset)") +
                     " LANG=" + (c.lang ? c.lang : "(unset)"));
        SavedEnvironment env;
        env.set("FOLV_LANG", c.folvLang);
        env.set("LC_ALL", c.lcAll);
        env.set("LC_MESSAGES", c.lcMessages);
        env.set("LANG", c.lang);
        std::string chosen = fh::settleViewerLanguage();
        const char* given = std::getenv("FOLV_LANG");
        if (c.given) {
            ASSERT_NE(given, nullptr);
            EXPECT_EQ(std::string(given), c.given);
            EXPECT_EQ(chosen, c.given);
        } else {
            EXPECT_EQ(given, nullptr) << given;
            EXPECT_EQ(chosen, "");
        }
    }
}

}  // namespace
