// SPDX-License-Identifier: MIT
#include "host/program/viewer_language.h"

#include <cctype>
#include <cstdlib>

namespace fh {
namespace {

struct Language {
    const char* locale;  // ISO 639 code
    const char* code;
};

// The codes the plug-ins' language libraries are named by.
constexpr Language kLanguages[] = {
    {"da", "DAN"}, {"de", "DEU"}, {"es", "ESP"}, {"fi", "SUO"}, {"fr", "FRA"},
    {"it", "ITA"}, {"ja", "JPN"}, {"ko", "KOR"}, {"nb", "NOR"}, {"nl", "NLD"},
    {"nn", "NOR"}, {"no", "NOR"}, {"pt", "PTB"}, {"sv", "SVE"},
};

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::string languageOfLocale(const std::string& locale) {
    // language[_territory][.codeset][@modifier]
    size_t end = locale.find_first_of("_.@");
    std::string language = lower(locale.substr(0, end));
    std::string territory;
    if (end != std::string::npos && locale[end] == '_')
        territory = lower(locale.substr(end + 1, locale.find_first_of(".@", end) - end - 1));
    if (language == "zh")
        return territory == "tw" || territory == "hk" || territory == "mo" ? "CHT" : "CHS";
    for (const Language& l : kLanguages)
        if (language == l.locale) return l.code;
    return {};
}

std::string messagesLocale() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* value = std::getenv(name); value && *value) return value;
    return {};
}

std::string settleViewerLanguage() {
    if (const char* set = std::getenv("FOLV_LANG")) return set;
    std::string code = languageOfLocale(messagesLocale());
    if (!code.empty()) setenv("FOLV_LANG", code.c_str(), 1);
    return code;
}

}  // namespace fh
