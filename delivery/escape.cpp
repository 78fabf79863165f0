// SPDX-License-Identifier: MIT
#include "delivery/escape.h"

#include <cstring>

#include "plugin/host_calls.h"

// Measures the result in one pass and writes it in a second; both loops must make the same tests
// in the same order, or the writes may overrun the block.
char* DoEscapeSeparatorAndQuotes(const char* text, char separator, const char* replacement,
                                 bool escapeSeparator, bool escapeQuotes) {
    if (!text) return nullptr;
    // A separator to escape without a replacement asks for no escaping.
    if (escapeSeparator && !replacement) escapeSeparator = escapeQuotes = false;
    const size_t replacementLength = escapeSeparator ? std::strlen(replacement) : 0;

    // Exactly what the result needs.
    size_t size = 1;
    for (const char* p = text; *p; ++p) {
        // Tested before the quote, so a separator that is itself a double quote gets the
        // replacement. With ',' replaced by "%2C", a,b needs 1 + 1 + 3 + 1 = 6 bytes.
        if (escapeSeparator && *p == separator) size += replacementLength;
        else if (escapeQuotes && *p == '"') size += 2;
        else size += 1;
    }
    auto* out = static_cast<char*>(Support::MemAlloc(static_cast<uint32_t>(size)));
    if (!out) return nullptr;
    char* w = out;
    for (const char* p = text; *p; ++p) {
        if (escapeSeparator && *p == separator) {
            // Copied without its terminator and not scanned again, so a quote inside the
            // replacement stays unescaped.
            std::memcpy(w, replacement, replacementLength);
            w += replacementLength;
        } else if (escapeQuotes && *p == '"') {
            *w++ = '\\';
            *w++ = '"';
        } else {
            *w++ = *p;
        }
    }
    *w = '\0';
    return out;
}
