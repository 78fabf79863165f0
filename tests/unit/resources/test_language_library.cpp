// SPDX-License-Identifier: MIT
// A language library that is not a complete module of this machine is
// never handed to the system loader: the plug-in keeps its own strings.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resources/module_check.h"
#include "resources/strings.h"
#include "tests/unit/plugin_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

namespace fs = std::filesystem;

// The folder beside the test program that its run path names, where the
// plug-in looks for language libraries as the module looks beside itself.
fs::path languageFolder() { return fs::read_symlink("/proc/self/exe").parent_path() / "lang"; }

std::vector<char> bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string cancelLabel() {
    char buffer[64];
    return mdGetString(IDS_CANCEL, buffer, sizeof buffer) ? buffer : "";
}

// Starts the plug-in with FOLV_LANG naming a library made of bytes.
std::string startWith(const std::string& language, const std::vector<char>& bytes) {
    fs::path library = languageFolder() / ("Postwick." + language);
    {
        std::ofstream out(library, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    setenv("FOLV_LANG", language.c_str(), 1);
    fh::Host host;
    EXPECT_TRUE(startPlugin(host)) << host.report().reason;
    std::string label = cancelLabel();
    bool own = mdGetLocaleDependentResourceHandle() == gHandle;
    host.unload();
    unsetenv("FOLV_LANG");
    fs::remove(library);
    return own ? "own: " + label : "library: " + label;
}

TEST(LanguageLibrary, OnlyACompleteModuleIsOpened) {
    const std::vector<char> german = bytesOf(languageFolder() / "Postwick.FRA");
    ASSERT_GT(german.size(), 30000u);
    auto cut = [&](size_t n) { return std::vector<char>(german.begin(), german.begin() + n); };
    std::vector<char> otherClass = german;
    otherClass[4] = otherClass[4] == 2 ? 1 : 2;  // EI_CLASS

    struct Case {
        const char* language;
        std::vector<char> bytes;
        const char* expected;
    } cases[] = {
        {"CUTA", cut(4000), "own: Cancel"},
        {"CUTB", cut(30000), "own: Cancel"},
        {"CUTC", {}, "own: Cancel"},
        {"TEXT", {'h', 'e', 'l', 'l', 'o', '\n'}, "own: Cancel"},
        {"WIDE", otherClass, "own: Cancel"},
        {"WHOL", german, "library: Abbrechen"},
    };
    for (const Case& c : cases) EXPECT_EQ(startWith(c.language, c.bytes), c.expected) << c.language;
}

TEST(LanguageLibrary, TheCheckSaysWhy) {
    const fs::path folder = languageFolder();
    const std::vector<char> german = bytesOf(folder / "Postwick.FRA");
    fs::path cut = folder / "Postwick.WHY";
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(german.data(), 30000);
    }
    char why[256];
    EXPECT_FALSE(pwmodule::isLoadable(cut.c_str(), why, sizeof why));
    EXPECT_THAT(std::string(why), HasSubstr("cut short"));
    EXPECT_TRUE(pwmodule::isLoadable((folder / "Postwick.FRA").c_str(), why, sizeof why)) << why;
    EXPECT_STREQ(why, "");

    char found[4096];
    void* self = dlopen(nullptr, RTLD_NOW);
    EXPECT_TRUE(pwmodule::findInLoaderPath(self, "Postwick.WHY", found, sizeof found));
    EXPECT_EQ(fs::path(found), cut);
    EXPECT_FALSE(pwmodule::findInLoaderPath(self, "Postwick.NONE", found, sizeof found));
    dlclose(self);
    fs::remove(cut);
}

}  // namespace
