// SPDX-License-Identifier: MIT
// The character set of the locale for the length of a scope: the host's
// encodings follow LC_CTYPE, and a test chooses the one it needs.
#ifndef POSTWICK_TESTS_LOCALE_SCOPE_H
#define POSTWICK_TESTS_LOCALE_SCOPE_H

#include <clocale>
#include <string>

class LocaleScope {
public:
    explicit LocaleScope(const char* locale) : saved_(std::setlocale(LC_CTYPE, nullptr)) {
        active_ = std::setlocale(LC_CTYPE, locale) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_CTYPE, saved_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    bool active() const { return active_; }

private:
    std::string saved_;
    bool active_ = false;
};

// A Latin-1 locale, as tools/install-packages generates it; null when this
// system has none.
inline const char* latin1Locale() {
    for (const char* name :
         {"en_US.ISO-8859-1", "en_US.iso88591", "de_DE.ISO-8859-1", "fr_FR.ISO-8859-1"}) {
        LocaleScope probe(name);
        if (probe.active()) return name;
    }
    return nullptr;
}

#endif
