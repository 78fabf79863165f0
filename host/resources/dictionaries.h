// SPDX-License-Identifier: MIT
// String dictionaries of a module's resources, checked before they are read.
#ifndef POSTWICK_HOST_RESOURCES_DICTIONARIES_H
#define POSTWICK_HOST_RESOURCES_DICTIONARIES_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fh {

// The value stored under key, or nothing when the key is missing or the
// dictionary is malformed (a malformed one counts as missing).
std::optional<std::u16string> dictionaryLookup(const unsigned char* data, size_t size,
                                               const char* key);
// Every pair, in dictionary order; none for a malformed dictionary.
std::vector<std::pair<std::string, std::u16string>> dictionaryEntries(const unsigned char* data,
                                                                      size_t size);

// Why the dictionary is malformed, or null when it is not.
const char* dictionaryProblem(const unsigned char* data, size_t size);

// Forgets what was parsed, before a module that holds dictionaries goes.
void forgetDictionaries();

}  // namespace fh

#endif
