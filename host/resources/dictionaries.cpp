// SPDX-License-Identifier: MIT
#include "host/resources/dictionaries.h"

#include <map>

#include "resources/zdct.h"

namespace fh {

namespace {

// Parsed dictionaries by their bytes: a module's resources do not change
// while it is loaded, so each is validated once.
struct Parsed {
    std::optional<zdct::Dictionary> dictionary;
    const char* why = nullptr;  // when it is malformed
};
// The key is the address and size, not the contents, so entries must be dropped before their
// module is unloaded: another module mapped at the same address would otherwise get the old
// answer.
std::map<std::pair<const unsigned char*, size_t>, Parsed> gParsed;

// The returned reference stays good while other dictionaries are added, because map nodes do not
// move; forgetDictionaries ends it.
const Parsed& parsedOf(const unsigned char* data, size_t size) {
    auto key = std::make_pair(data, size);
    auto it = gParsed.find(key);
    if (it == gParsed.end()) {
        Parsed p;
        // A failed parse is stored as well, with its reason, so a malformed dictionary is not
        // parsed again at each lookup.
        p.dictionary = zdct::Dictionary::parse(data, size, &p.why);
        it = gParsed.emplace(key, std::move(p)).first;
    }
    return it->second;
}

const std::optional<zdct::Dictionary>& parsed(const unsigned char* data, size_t size) {
    return parsedOf(data, size).dictionary;
}

}  // namespace

std::optional<std::u16string> dictionaryLookup(const unsigned char* data, size_t size,
                                               const char* key) {
    const auto& d = parsed(data, size);
    if (!d || !key) return std::nullopt;
    return d->find(key);
}

std::vector<std::pair<std::string, std::u16string>> dictionaryEntries(const unsigned char* data,
                                                                      size_t size) {
    std::vector<std::pair<std::string, std::u16string>> pairs;
    const auto& d = parsed(data, size);
    if (!d) return pairs;
    // Keys and values are copied out, so the pairs outlive the parsed dictionary.
    for (const zdct::Entry& e : d->entries()) pairs.emplace_back(std::string(e.key), e.value);
    return pairs;
}

const char* dictionaryProblem(const unsigned char* data, size_t size) {
    return parsedOf(data, size).why;
}

void forgetDictionaries() { gParsed.clear(); }

}  // namespace fh
