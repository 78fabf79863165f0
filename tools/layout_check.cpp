// Checks dialog layouts when the module is built: each must parse, follow
// the language's rules, evaluate without error, and name only keys that the
// dictionaries hold.
//
//   pw_layout_check [--strings SOURCE]... [--stamp FILE] LAYOUT...
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/dictionary_source.h"
#include "tools/layout.h"

namespace {

// A plain font model: any consistent one finds evaluation errors.
layout::Environment sampleEnvironment() {
    layout::Environment env;
    env.hostVariables = {{"gPrefsPanelWidth", 420}, {"gStaticTextHeight", 14}};
    // Width grows with bytes, not characters: a 10-byte string measures 70, and a two-byte UTF-8
    // letter counts as 14.
    env.zstringWidth = [](const std::string& s) { return static_cast<int64_t>(7 * s.size()); };
    env.maxCharWidth = 9;
    return env;
}

// Walks the tree depth first, an element's own attributes before its children. The computed values
// are dropped, since the walk serves only to let evaluate throw, and the first throw ends it for
// the whole layout.
void evaluateAll(const layout::Element& e, const std::map<std::string, int64_t>& vars, const layout::Environment& env) {
    for (const auto& a : e.attributes)
        if (a.value.type == layout::Value::Type::Expr) layout::evaluate(a.value.expr, vars, env);
    for (const auto& c : e.children) evaluateAll(c, vars, env);
}

}  // namespace

// Exit status: 0 when every layout passes, 1 when a check fails or a dictionary source throws, 2
// for wrong usage.
int main(int argc, char** argv) {
    std::set<std::string> known;
    std::vector<std::string> layouts;
    std::string stamp;
    bool haveStrings = false;
    try {
        for (int i = 1; i < argc; ++i) {
            std::string a = argv[i];
            // Both options consume the next argument, so this test must precede the ++i below:
            // with the option last, argv[++i] would be the null pointer at argv[argc].
            if ((a == "--strings" || a == "--stamp") && i + 1 == argc) {
                std::fprintf(stderr, "pw_layout_check: missing value after %s\n", a.c_str());
                return 2;
            }
            if (a == "--strings") {
                // Repeated sources add to one set, so a key needs to be in just one of them.
                for (const auto& s : dictsrc::read(argv[++i])) known.insert(s.key);
                // Set even when the source held no keys, so that an empty dictionary fails the
                // layouts' keys instead of skipping the check.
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
        std::fprintf(stderr, "usage: pw_layout_check [--strings SOURCE]... [--stamp FILE] LAYOUT...\n");
        return 2;
    }

    int failures = 0;
    const layout::Environment env = sampleEnvironment();
    for (const std::string& path : layouts) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pw_layout_check: cannot read %s\n", path.c_str());
            ++failures;
            // Later layouts are still checked, so one run reports problems from all of them.
            continue;
        }
        std::string text(std::istreambuf_iterator<char>(in), {});
        try {
            layout::Layout l = layout::parse(text);
            // Variables come first because the attribute expressions are evaluated against their
            // values.
            evaluateAll(l.root, layout::evaluateVariables(l, env), env);
            if (haveStrings)
                for (const std::string& key : layout::keys(l))
                    if (!known.count(key.substr(3))) {
                        std::fprintf(stderr, "%s: no dictionary holds %s\n", path.c_str(), key.c_str());
                        ++failures;
                    }
        } catch (const layout::Error& e) {
            std::fprintf(stderr, "%s: %s\n", path.c_str(), e.what());
            ++failures;
        }
    }
    if (failures) return 1;
    // Reached only without failures, so a failed run leaves an earlier stamp as it was.
    if (!stamp.empty()) std::ofstream(stamp, std::ios::trunc) << "checked\n";
    return 0;
}
