#include "host/dictionaries.h"

#include "resources/zdct.h"

namespace fh {

std::optional<std::u16string> dictionaryLookup(const unsigned char* data, size_t size,
                                               const char* key) {
    std::optional<zdct::Dictionary> d = zdct::Dictionary::parse(data, size);
    if (!d || !key) return std::nullopt;
    return d->find(key);
}

std::vector<std::pair<std::string, std::u16string>> dictionaryEntries(const unsigned char* data,
                                                                      size_t size) {
    std::vector<std::pair<std::string, std::u16string>> pairs;
    std::optional<zdct::Dictionary> d = zdct::Dictionary::parse(data, size);
    if (!d) return pairs;
    for (const zdct::Entry& e : d->entries()) pairs.emplace_back(std::string(e.key), e.value);
    return pairs;
}

}  // namespace fh
