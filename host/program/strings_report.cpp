// SPDX-License-Identifier: MIT
// What a person reads of the plug-in's strings, in the language it chose.
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/folvhost.h"
#include "resources/module_check.h"
#include "host/resources/resources.h"
#include "host/state.h"
#include "host/text/text.h"

namespace fh {

namespace {

struct Search {
    std::string pluginPath;
    std::string found;
};

// A language library is a module named after the plug-in with a language
// code for its extension, loaded by the plug-in itself.
int findLanguageLibrary(struct dl_phdr_info* info, size_t, void* data) {
    auto* search = static_cast<Search*>(data);
    const char* path = info->dlpi_name;
    if (!path || !*path) return 0;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    if (std::strncmp(base, "Postwick.", 9) == 0 && std::strcmp(base, "Postwick.so") != 0 &&
        search->pluginPath != path)
        search->found = path;
    return 0;
}

// The language library the plug-in looks for, as it chooses one: the
// language code stored in the preferences, else FOLV_LANG; empty for its
// own strings.
std::string wantedLibrary(Host& host) {
    long code =
        std::strtol(host.preference("HVPrivate", "UnixLanguageStartup", "0").c_str(), nullptr, 0);
    std::string language;
    if (code != 0) {
        for (int shift : {16, 8, 0}) language += static_cast<char>((code >> shift) & 0xFF);
    } else if (const char* env = std::getenv("FOLV_LANG")) {
        language = env;
    }
    if (language.empty() || language == "ENU" || language.size() > 54 ||
        language.find('/') != std::string::npos)
        return {};
    return "Postwick." + language;
}

// Why the library the plug-in looked for is not in use, for a translator.
std::string whySkipped(Host& host, const std::string& name) {
    char path[4096];
    if (!pwmodule::findInLoaderPath(host.moduleHandle(), name.c_str(), path, sizeof path))
        return name + " is not in the folders the system loader searches";
    char why[256];
    if (!pwmodule::isLoadable(path, why, sizeof why))
        return std::string(path) + " is skipped: " + why;
    return std::string(path) + " could not be opened";
}

}  // namespace

std::string formatStrings(Host& host) {
    Search search{host.report().path, {}};
    dl_iterate_phdr(findLanguageLibrary, &search);
    void* module = host.moduleHandle();
    void* library = nullptr;
    std::string out;
    if (!search.found.empty()) {
        library = dlopen(search.found.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library) module = library;
    }
    if (!library) {
        std::string wanted = wantedLibrary(host);
        if (!wanted.empty())
            out += "language library: " + whySkipped(host, wanted) +
                   "; the plug-in's own strings are used\n";
    }
    for (const std::string& problem : moduleDictionaryProblems(module))
        out += "language library: " + problem + "; its strings are missing\n";
    out += "strings of " +
           (library ? search.found + " (the language library the plug-in opened)"
                    : std::string("the plug-in's own module")) +
           ":\n";
    auto filter = static_cast<int16_t>(
        std::strtol(host.preference("HVPrivate", "uiStringFilter", "0").c_str(), nullptr, 0));
    for (const auto& [key, units] : moduleStrings(module)) {
        std::string text = encodeText(applyUIFilter(units, filter), kHSEncodingUTF8);
        std::string shown;
        for (char c : text) {
            if (c == '\n') shown += "\\n";
            else if (c == '\r') shown += "\\r";
            else shown += c;
        }
        out += "  " + key + " = " + shown + "\n";
    }
    if (library) dlclose(library);
    return out;
}

}  // namespace fh
