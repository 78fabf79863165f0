// SPDX-License-Identifier: MIT
// The environment variables a test changes, given back as they were.
#ifndef POSTWICK_TESTS_SAVED_ENVIRONMENT_H
#define POSTWICK_TESTS_SAVED_ENVIRONMENT_H

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Remembers each variable's value before its first change; restore(), or
// the destructor, sets it back, or unsets it where it was not set. A test
// that changes the environment then leaves none of it to the next test.
class SavedEnvironment {
public:
    SavedEnvironment() = default;
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;
    ~SavedEnvironment() { restore(); }

    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    // Null unsets, so that a table of cases can say "not set".
    void set(const std::string& name, const char* value) {
        if (value) set(name, std::string(value));
        else unset(name);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }
    // For a variable the code under test changes: remembered, not changed.
    void remember(const std::string& name) {
        for (const auto& entry : saved_)
            if (entry.first == name) return;
        const char* value = std::getenv(name.c_str());
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    // The value the variable had before the test changed it, "" when unset.
    std::string before(const std::string& name) const {
        for (const auto& [n, value] : saved_)
            if (n == name) return value.value_or("");
        const char* now = std::getenv(name.c_str());
        return now ? now : "";
    }
    void restore() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
            else unsetenv(it->first.c_str());
        }
        saved_.clear();
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

#endif
