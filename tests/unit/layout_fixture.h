// SPDX-License-Identifier: MIT
// The plug-in's layouts and English labels, read from the source tree, for
// tests of the toolkit's layout reader, engine and pictures.
#ifndef POSTWICK_TESTS_LAYOUT_FIXTURE_H
#define POSTWICK_TESTS_LAYOUT_FIXTURE_H

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/layout/layout_engine.h"
#include "shared/dictionary_source.h"

inline const std::string kSourceDir = PW_SOURCE_DIR;

inline std::string readSource(const std::string& relative) {
    std::ifstream in(kSourceDir + "/" + relative, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << relative;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every English string by key, as the dictionaries are compiled from them.
inline const std::map<std::string, std::u16string>& englishStrings() {
    static const std::map<std::string, std::u16string> strings = [] {
        std::map<std::string, std::u16string> all;
        for (const char* file : {"strings_10000.txt", "strings_10001.txt"})
            for (const dictsrc::String& s : dictsrc::read(kSourceDir + "/resources/data/" + file))
                all[s.key] = s.text;
        return all;
    }();
    return strings;
}

// Looks "$$$" names up in the table; other names are their own text.
inline fh::layout::Environment environment(const std::map<std::string, std::u16string>& table) {
    fh::layout::Environment env;
    env.lookUp = [table](const std::string& name) -> std::optional<std::u16string> {
        if (name.rfind("$$$", 0) != 0) return std::nullopt;
        auto it = table.find(name.substr(3));
        if (it == table.end()) return std::nullopt;
        return it->second;
    };
    return env;
}

#endif
