// SPDX-License-Identifier: MIT
// Dictionary compiler: turns a dictionary source into a ZDCT dictionary,
// and refuses to write one whose shape differs from what the build asks
// for, so that a changed key or bucket function cannot go by unnoticed.
//
//   pw_dictc [--strings N] [--buckets N] [--same-bucket KEY,KEY]...
//            [--translates SOURCE] SOURCE OUTPUT
//   pw_dictc --list DICTIONARY
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resources/zdct.h"
#include "shared/dictionary_source.h"
#include "shared/utf.h"

namespace {

// An expectation left unset is not checked, so --strings 0 differs from giving no --strings. A
// non-empty list selects listing, and source and output then stay empty.
struct Options {
    std::optional<unsigned long> strings, buckets;
    std::vector<std::pair<std::string, std::string>> sameBucket;
    std::string translates, source, output, list;
};

// Exits with 2, while a failed compile or listing returns 1. Callers rely on it not returning:
// they carry on after their check as if it had held.
[[noreturn]] void usage(const char* why) {
    std::fprintf(stderr,
                 "pw_dictc: %s\n"
                 "usage: pw_dictc [--strings N] [--buckets N] [--same-bucket KEY,KEY]...\n"
                 "                [--translates SOURCE] SOURCE OUTPUT\n"
                 "       pw_dictc --list DICTIONARY\n",
                 why);
    std::exit(2);
}

// Takes the text only when strtoul consumes all of it: "12x" leaves end at the x and is refused.
// Empty text needs its own test, since end then points at the terminating zero.
unsigned long number(const char* text) {
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (!*text || *end) usage("not a number");
    return n;
}

Options parseArguments(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own index, so the value is not read again as an option or a
        // positional argument. It is taken as it stands, even with a leading dash.
        auto value = [&]() -> const char* {
            if (++i == argc) usage(("missing value after " + a).c_str());
            return argv[i];
        };
        if (a == "--strings") o.strings = number(value());
        else if (a == "--buckets") o.buckets = number(value());
        else if (a == "--same-bucket") {
            std::string pair = value();
            // Splits at the first comma, so "a,b,c" gives the keys "a" and "b,c", and the first
            // key cannot contain a comma.
            size_t comma = pair.find(',');
            if (comma == std::string::npos) usage("--same-bucket takes KEY,KEY");
            o.sameBucket.emplace_back(pair.substr(0, comma), pair.substr(comma + 1));
        } else if (a == "--translates") o.translates = value();
        else if (a == "--list") o.list = value();
        else if (a.size() > 1 && a[0] == '-') usage(("unknown option " + a).c_str());
        else positional.push_back(a);
    }
    // Listing must be settled before the positional count below, which would refuse it for lacking
    // a source and an output.
    if (!o.list.empty()) {
        if (!positional.empty()) usage("--list takes no other arguments");
        return o;
    }
    if (positional.size() != 2) usage("give a source and an output");
    o.source = positional[0];
    o.output = positional[1];
    return o;
}

// What a translation must keep of the text it translates: the
// placeholders that callers fill in and the mnemonic marks.
std::string markers(const std::u16string& text) {
    // Sorted but not made unique, so a translation may reorder its markers but not drop or repeat
    // one: "&Save %1 as %2" and "%2: &Save %1" both give "{%1 %2 &}".
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        // The index does not skip the second character, so "%%1" yields both "%%" and "%1". A
        // percent sign that ends the text is not counted.
        if (text[i] == u'%' && i + 1 < text.size())
            found.push_back(utf::utf16ToUtf8(text.substr(i, 2)));
        if (text[i] == u'&') found.push_back("&");
    }
    std::sort(found.begin(), found.end());
    std::string all;
    for (const auto& f : found) all += (all.empty() ? "" : " ") + f;
    return "{" + all + "}";
}

// Compares in both directions: each translated key must exist in the original, and each original
// key must have been seen. Problems are gathered rather than thrown, so one run reports them
// together.
std::vector<std::string> checkTranslation(const std::vector<dictsrc::String>& strings,
                                          const std::string& originalPath) {
    std::vector<std::string> problems;
    std::map<std::string, const dictsrc::String*> original;
    // The map below points into this vector, so it must stay alive and unchanged until the last
    // lookup.
    auto originals = dictsrc::read(originalPath);
    for (const auto& s : originals) original[s.key] = &s;
    std::map<std::string, bool> seen;
    for (const auto& s : strings) {
        auto it = original.find(s.key);
        if (it == original.end()) {
            problems.push_back("line " + std::to_string(s.line) + ": " + s.key + " is not in " +
                               originalPath);
            continue;
        }
        seen[s.key] = true;
        if (markers(s.text) != markers(it->second->text))
            problems.push_back("line " + std::to_string(s.line) + ": " + s.key + " has " +
                               markers(s.text) + " where the original has " +
                               markers(it->second->text));
        // Markers alone cannot show this, because an empty text and a plain one both give "{}".
        if (s.text.empty() != it->second->text.empty())
            problems.push_back("line " + std::to_string(s.line) + ": " + s.key +
                               (s.text.empty() ? " is empty" : " is not empty") +
                               " unlike the original");
    }
    // Walks the vector, not the map, so missing keys are reported in the order of the original
    // file.
    for (const auto& s : originals)
        if (!seen.count(s.key))
            problems.push_back(s.key + " of " + originalPath + " is not translated");
    return problems;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw dictsrc::Error(path + ": cannot be read");
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int list(const std::string& path) {
    std::string bytes = readFile(path);
    auto d = zdct::Dictionary::parse(bytes.data(), bytes.size());
    if (!d) {
        std::fprintf(stderr, "pw_dictc: %s is not a valid dictionary\n", path.c_str());
        return 1;
    }
    std::printf("%u strings in %u buckets, %zu bytes\n", d->stringCount(), d->bucketCount(),
                bytes.size());
    // The key is printed by its length and so needs no terminating zero.
    for (const auto& e : d->entries())
        std::printf("%4u  %.*s\t%s\n", d->bucketValueAt(e.bucket), static_cast<int>(e.key.size()),
                    e.key.data(), utf::utf16ToUtf8(e.value).c_str());
    return 0;
}

// Builds the dictionary in memory and opens the output only once every check has passed, so a
// refused dictionary leaves an earlier output file as it was.
int compile(const Options& o) {
    auto strings = dictsrc::read(o.source);
    std::vector<std::pair<std::string, std::u16string>> pairs;
    for (const auto& s : strings) pairs.emplace_back(s.key, s.text);
    std::vector<unsigned char> bytes = zdct::write(pairs);

    // Read back what was written: the writer and the reader must agree.
    std::vector<std::string> problems;
    auto d = zdct::Dictionary::parse(bytes.data(), bytes.size());
    if (!d) {
        problems.push_back("the written dictionary does not read back");
    } else {
        // Looks up every source key through the reader, which also exercises the bucket search,
        // not just the parsing.
        for (const auto& s : strings)
            if (d->find(s.key) != s.text) problems.push_back(s.key + " does not read back");
        if (o.strings && d->stringCount() != *o.strings)
            problems.push_back(std::to_string(d->stringCount()) + " strings, not " +
                               std::to_string(*o.strings));
        if (o.buckets && d->bucketCount() != *o.buckets)
            problems.push_back(std::to_string(d->bucketCount()) + " buckets, not " +
                               std::to_string(*o.buckets));
    }
    auto inSource = [&](const std::string& key) {
        return std::any_of(strings.begin(), strings.end(),
                           [&](const auto& s) { return s.key == key; });
    };
    // Presence is tested first because bucketValue works on the key's text alone: a mistyped key
    // would still get a value and could match by chance.
    for (const auto& [a, b] : o.sameBucket) {
        if (!inSource(a) || !inSource(b))
            problems.push_back(a + " and " + b + " are not both in the source");
        else if (zdct::bucketValue(a) != zdct::bucketValue(b))
            problems.push_back(a + " and " + b + " are in different buckets");
    }
    if (!o.translates.empty()) {
        auto more = checkTranslation(strings, o.translates);
        problems.insert(problems.end(), more.begin(), more.end());
    }
    if (!problems.empty()) {
        for (const auto& p : problems)
            std::fprintf(stderr, "pw_dictc: %s: %s\n", o.source.c_str(), p.c_str());
        return 1;
    }

    // From here the old content of the output is gone.
    std::ofstream out(o.output, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the remaining bytes, so the test below also catches an error that shows up
    // only then, such as a full disk. A failed open is caught there too.
    out.close();
    if (!out) {
        std::fprintf(stderr, "pw_dictc: cannot write %s\n", o.output.c_str());
        // Removes a partial file, which a later build step could otherwise take for a finished
        // dictionary.
        std::remove(o.output.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parseArguments(argc, argv);
    try {
        return o.list.empty() ? compile(o) : list(o.list);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pw_dictc: %s\n", e.what());
        return 1;
    }
}
