// SPDX-License-Identifier: MIT
// libFuzzer target for the field reader, which takes the courier's requests
// and outcomes and the records kept beside unsent messages, the last from a
// folder on disk. Whatever the bytes, reading stays inside them and within
// the limits; what reads is written again to the very same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/fields.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    std::vector<pwfields::Field> fields;
    std::string why;
    bool whole = pwfields::parse(text, fields, &why);
    if (fields.size() > pwfields::kMaxFields) std::abort();
    if (!whole && why.empty()) std::abort();
    std::string again;
    for (const pwfields::Field& f : fields) {
        if (f.name.size() > pwfields::kMaxName || f.value.size() > pwfields::kMaxValue)
            std::abort();
        pwfields::append(again, f.name, f.value);
    }
    // Fields read are a prefix of the text, written out as they were.
    if (text.substr(0, again.size()) != again) std::abort();
    if (whole && again.size() != text.size()) std::abort();
    return 0;
}
