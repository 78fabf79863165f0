/*
 * Looks up strings in zdct dictionaries given as raw bytes, by one key or as a full list. Both
 * ways share a cache keyed by address and size, which keeps failed parses too, so bad data is
 * parsed once and then yields nothing.
 */
#include "host/dictionaries.h"

#include <map>

#include "resources/zdct.h"

namespace fh {

namespace {

// Parsed dictionaries by their bytes: a module's resources do not change
// while it is loaded, so each is validated once.
std::map<std::pair<const unsigned char*, size_t>, std::optional<zdct::Dictionary>> gParsed;

const std::optional<zdct::Dictionary>& parsed(const unsigned char* data, size_t size) {
    auto key = std::make_pair(data, size);
    auto it = gParsed.find(key);
    if (it == gParsed.end()) it = gParsed.emplace(key, zdct::Dictionary::parse(data, size)).first;
    return it->second;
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
    for (const zdct::Entry& e : d->entries()) pairs.emplace_back(std::string(e.key), e.value);
    return pairs;
}

// Must run before memory at a cached address is reused at the same size, or the old dictionary
// would answer for the new bytes.
void forgetDictionaries() { gParsed.clear(); }

}  // namespace fh
