// SPDX-License-Identifier: MIT
// Checks dialog layouts when the module is built: each must parse, follow
// the language's rules, lay out without error with the toolkit's engine,
// and name only keys that the dictionaries hold.
//
//   pw_layout_check [--strings SOURCE]... [--stamp FILE] LAYOUT...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/layout/layout_engine.h"
#include "shared/utf.h"
#include "shared/dictionary_source.h"

// Exit status 2 means wrong usage, 1 an unreadable strings source or a failed layout, 0 that every
// layout passed.
int main(int argc, char** argv) {
    std::map<std::string, std::u16string> known;
    std::vector<std::string> layouts;
    std::string stamp;
    bool haveStrings = false;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // Tested before either option is handled, since both step to the next argument without
            // looking whether there is one.
            if ((a == "--strings" || a == "--stamp") && i + 1 == argc) {
                std::fprintf(stderr, "pw_layout_check: missing value after %s\n", a.c_str());
                return 2;
            }
            if (a == "--strings") {
                // When several sources hold the same key, the one named last on the command line
                // wins.
                for (const auto& s : dictsrc::read(argv[++i])) known[s.key] = s.text;
                haveStrings = true;
            } else if (a == "--stamp") {
                stamp = argv[++i];
            } else {
                layouts.push_back(a);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pw_layout_check: %s\n", e.what());
        return 1;
    }
    if (layouts.empty()) {
        std::fprintf(stderr,
                     "usage: pw_layout_check [--strings SOURCE]... [--stamp FILE] LAYOUT...\n");
        return 2;
    }

    // Failures are counted rather than ending the run, so one call reports on all the layouts.
    int failures = 0;
    for (const std::string& path : layouts) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pw_layout_check: cannot read %s\n", path.c_str());
            ++failures;
            continue;
        }
        std::string text(std::istreambuf_iterator<char>(in), {});
        std::vector<std::string> missing;
        fh::layout::Environment env;
        // A name without the "$$$" prefix is literal text and needs no dictionary. An unknown key
        // is noted and answered with nullopt, so layout goes on with the fallback text of
        // resolveName and further missing keys are found in the same pass. Without --strings,
        // unknown keys are not held against the layout.
        env.lookUp = [&](const std::string& name) -> std::optional<std::u16string> {
            if (name.rfind("$$$", 0) != 0) return utf::utf8ToUtf16(name);
            auto it = known.find(name.substr(3));
            if (it != known.end()) return it->second;
            if (haveStrings) missing.push_back(name);
            return std::nullopt;
        };
        try {
            // The missing list fills while layOut runs, so it is read afterwards. A key looked up
            // twice is reported twice. If parsing or layout throws, that error is reported and the
            // list is dropped.
            fh::layout::layOut(fh::layout::parseLayout(text), env);
            for (const std::string& key : missing) {
                std::fprintf(stderr, "%s: no dictionary holds %s\n", path.c_str(), key.c_str());
                ++failures;
            }
        } catch (const fh::layout::Error& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            ++failures;
        }
    }
    if (failures) return 1;
    // Written after the failure test, so a failed run leaves an existing stamp as it was.
    if (!stamp.empty()) std::ofstream(stamp, std::ios::trunc) << "checked\n";
    return 0;
}
