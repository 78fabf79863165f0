// SPDX-License-Identifier: MIT
// The field encoding that the plug-in and its courier program speak, and
// that the records kept beside unsent messages are written in: each field
// "NAME LENGTH\n", then LENGTH bytes and "\n". A length in front of every
// value lets a value hold any byte, line ends included, with nothing to
// escape.
#ifndef POSTWICK_SUPPORT_FIELDS_H
#define POSTWICK_SUPPORT_FIELDS_H

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pwfields {

struct Field {
    std::string name;
    std::string value;
};

// What a reader takes at most; more is malformed input, not a crash.
constexpr size_t kMaxName = 64;
constexpr size_t kMaxValue = size_t{16} << 20;
constexpr size_t kMaxFields = 256;

// Appends one field to out. Throws std::bad_alloc.
void append(std::string& out, std::string_view name, std::string_view value);

// Reads every field of text. False, with the reason in *error when given,
// for anything that is not a whole sequence of fields within the limits;
// fields then holds those read before it. Throws std::bad_alloc.
bool parse(std::string_view text, std::vector<Field>& fields, std::string* error = nullptr);

// The first value named name, or null.
const std::string* find(const std::vector<Field>& fields, std::string_view name);

// The first value named name, or empty. Throws std::bad_alloc.
std::string value(const std::vector<Field>& fields, std::string_view name);

// Every value named name, in order.
std::vector<std::string> all(const std::vector<Field>& fields, std::string_view name);

}  // namespace pwfields

#endif
