// SPDX-License-Identifier: MIT
// libFuzzer target for the toolkit's layout reader and engine: any text is
// either refused with an error or read and laid out; nothing else may
// happen.
#include <cstdint>
#include <string>
#include <string_view>

#include "host/layout/layout_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fh::layout::Environment env;
    env.lookUp = [](const std::string& name) -> std::optional<std::u16string> {
        return std::u16string(name.begin(), name.end());
    };
    try {
        fh::layout::layOut(
            fh::layout::parseLayout(std::string_view(reinterpret_cast<const char*>(data), size)),
            env);
    } catch (const fh::layout::Error&) {}
    return 0;
}
