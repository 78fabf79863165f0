// SPDX-License-Identifier: MIT
// libFuzzer target for the dictionary reader. Whatever the bytes, reading
// stays inside them (the sanitizers watch), and a dictionary that reads is
// consistent: every key is found, and with distinct keys writing the
// entries again gives back the very same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "resources/zdct.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::optional<zdct::Dictionary> d = zdct::Dictionary::parse(data, size);
    for (const char* key : {"IDS_FULL_NAME", "IDS_CANTLOAD_MAPI", "/ControlsStrings/OK", ""}) {
        if (d) d->find(key);
    }
    if (!d) return 0;

    std::vector<zdct::Entry> entries = d->entries();
    if (entries.size() != d->stringCount()) std::abort();
    std::map<std::string, std::u16string> first;
    bool distinct = true;
    for (const zdct::Entry& e : entries) {
        if (d->bucketValueAt(e.bucket) != zdct::bucketValue(e.key)) std::abort();
        distinct = first.emplace(std::string(e.key), e.value).second && distinct;
    }
    for (const auto& [key, value] : first)
        if (d->find(key) != value) std::abort();

    if (distinct) {
        std::vector<std::pair<std::string, std::u16string>> strings;
        for (const zdct::Entry& e : entries) strings.emplace_back(std::string(e.key), e.value);
        std::vector<unsigned char> again = zdct::write(strings);
        if (again.size() != size || !std::equal(again.begin(), again.end(), data)) std::abort();
    }
    return 0;
}
