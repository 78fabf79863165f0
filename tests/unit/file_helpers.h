// Files and descriptors, as the tests of the delivery look at them.
#ifndef POSTWICK_TESTS_FILE_HELPERS_H
#define POSTWICK_TESTS_FILE_HELPERS_H

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

// Descriptors this process has open now.
inline int openDescriptors() {
    int n = 0;
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

// A file's bytes; empty when it cannot be read.
inline std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A new file: never through a link of the same name left there before.
inline void writeFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << bytes;
    chmod(path.c_str(), mode);
}

#endif
