// SPDX-License-Identifier: MIT
#include "support/fields.h"

#include <charconv>

namespace pwfields {

namespace {

bool validName(std::string_view name) {
    if (name.empty() || name.size() > kMaxName) return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

bool fail(std::string* error, const char* why) {
    if (error) *error = why;
    return false;
}

}  // namespace

void append(std::string& out, std::string_view name, std::string_view value) {
    out.append(name);
    out += ' ';
    out += std::to_string(value.size());
    out += '\n';
    out.append(value);
    out += '\n';
}

bool parse(std::string_view text, std::vector<Field>& fields, std::string* error) {
    size_t at = 0;
    while (at < text.size()) {
        if (fields.size() >= kMaxFields) return fail(error, "too many fields");
        size_t space = text.find(' ', at);
        if (space == std::string_view::npos || space - at > kMaxName)
            return fail(error, "a field without its length");
        std::string_view name = text.substr(at, space - at);
        if (!validName(name)) return fail(error, "a field name that is not [a-z0-9-]");
        size_t newline = text.find('\n', space + 1);
        if (newline == std::string_view::npos) return fail(error, "a length without its line end");
        size_t length = 0;
        const char* first = text.data() + space + 1;
        const char* last = text.data() + newline;
        auto [end, ec] = std::from_chars(first, last, length);
        // One way to write each length, as append writes it: no leading zero.
        if (ec != std::errc() || end != last || first == last ||
            (*first == '0' && last - first > 1))
            return fail(error, "a bad length");
        if (length > kMaxValue) return fail(error, "a value longer than 16 MiB");
        size_t valueAt = newline + 1;
        if (text.size() - valueAt < length + 1 || text[valueAt + length] != '\n')
            return fail(error, "a value cut short");
        fields.push_back({std::string(name), std::string(text.substr(valueAt, length))});
        at = valueAt + length + 1;
    }
    return true;
}

const std::string* find(const std::vector<Field>& fields, std::string_view name) {
    for (const Field& f : fields)
        if (f.name == name) return &f.value;
    return nullptr;
}

std::string value(const std::vector<Field>& fields, std::string_view name) {
    const std::string* v = find(fields, name);
    return v ? *v : std::string();
}

std::vector<std::string> all(const std::vector<Field>& fields, std::string_view name) {
    std::vector<std::string> values;
    for (const Field& f : fields)
        if (f.name == name) values.push_back(f.value);
    return values;
}

}  // namespace pwfields
