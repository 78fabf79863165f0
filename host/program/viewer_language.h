// SPDX-License-Identifier: MIT
// The viewer's language, which the plug-ins follow: FOLV_LANG as the user
// set it, else the one of the user's locale.
#ifndef POSTWICK_HOST_PROGRAM_VIEWER_LANGUAGE_H
#define POSTWICK_HOST_PROGRAM_VIEWER_LANGUAGE_H

#include <string>

namespace fh {

// The language code (DEU, FRA, ...) of a locale name such as de_DE.UTF-8,
// de or zh_TW; empty for English, C, POSIX, an empty name and a language
// the viewer has no code for.
std::string languageOfLocale(const std::string& locale);

// The locale whose messages the user reads, as the C library chooses it:
// the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
std::string messagesLocale();

// Gives the plug-ins the viewer's language as a viewer's start does: when
// FOLV_LANG is not set, it is set to the code of the user's locale, and
// left unset for English. The code chosen, empty for English.
std::string settleViewerLanguage();

}  // namespace fh

#endif
