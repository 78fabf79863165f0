// SPDX-License-Identifier: MIT
#include "resources/module_check.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pwmodule {
namespace {

using Ehdr = ElfW(Ehdr);
using Phdr = ElfW(Phdr);

#if defined(__x86_64__)
constexpr int kMachine = EM_X86_64;
#elif defined(__i386__)
constexpr int kMachine = EM_386;
#elif defined(__aarch64__)
constexpr int kMachine = EM_AARCH64;
#elif defined(__arm__)
constexpr int kMachine = EM_ARM;
#else
constexpr int kMachine = -1;  // not checked
#endif
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData =
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

// Always answers false, so a check can record its reason and fail in one statement. A long reason
// is cut to size.
bool refuse(char* why, size_t size, const char* reason) {
    std::snprintf(why, size, "%s", reason);
    return false;
}

// Reads exactly n bytes at offset; false on a short read or an error.
bool readAt(int fd, void* into, size_t n, off_t offset) {
    // pread may deliver fewer bytes than asked, so the pointer, count and offset advance together
    // until n reaches 0. End of file before that is a failure.
    auto* p = static_cast<char*>(into);
    while (n > 0) {
        ssize_t r = pread(fd, p, n, offset);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= static_cast<size_t>(r);
        offset += r;
    }
    return true;
}

// Subtracting after the first test cannot wrap, whereas offset + length could for huge header
// values. With a file of 100 bytes, offset 90 and length 20 fail because 20 > 10.
bool inside(uint64_t offset, uint64_t length, uint64_t fileSize) {
    return offset <= fileSize && length <= fileSize - offset;
}

// Order matters: each check relies on the ones before it. Class and byte order are settled before
// any multi-byte header field is used, and the table's bounds before its entries are read.
bool checkOpen(int fd, char* why, size_t size) {
    struct stat st;
    if (fstat(fd, &st) != 0) return refuse(why, size, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return refuse(why, size, "not a regular file");
    const auto fileSize = static_cast<uint64_t>(st.st_size);

    Ehdr h;
    if (fileSize < sizeof h || !readAt(fd, &h, sizeof h, 0))
        return refuse(why, size, "shorter than an ELF header");
    if (std::memcmp(h.e_ident, ELFMAG, SELFMAG) != 0) return refuse(why, size, "not an ELF file");
    if (h.e_ident[EI_CLASS] != kClass)
        return refuse(why, size, "an ELF file of the other word size");
    if (h.e_ident[EI_DATA] != kData)
        return refuse(why, size, "an ELF file of the other byte order");
    if (h.e_type != ET_DYN) return refuse(why, size, "not a shared object");
    if (kMachine >= 0 && h.e_machine != kMachine)
        return refuse(why, size, "made for another architecture");
    // The loop below steps through the table by sizeof(Phdr), so the file's entry size must match
    // it.
    if (h.e_phentsize != sizeof(Phdr) || h.e_phnum == 0)
        return refuse(why, size, "no program headers");
    // With 9 headers of 56 bytes at offset 64, the file must have at least 568 bytes.
    if (!inside(h.e_phoff, uint64_t{h.e_phnum} * sizeof(Phdr), fileSize))
        return refuse(why, size, "cut short: its program headers lie past the end of the file");

    bool loadable = false;
    for (unsigned i = 0; i < h.e_phnum; ++i) {
        Phdr p;
        if (!readAt(fd, &p, sizeof p, static_cast<off_t>(h.e_phoff + i * sizeof(Phdr))))
            return refuse(why, size, "cannot read its program headers");
        if (p.p_type == PT_LOAD) loadable = true;
        // Applies to every header type, not just PT_LOAD. A segment with no bytes in the file is
        // exempt, whatever its offset.
        if (p.p_filesz > 0 && !inside(p.p_offset, p.p_filesz, fileSize))
            return refuse(why, size, "cut short: a segment lies past the end of the file");
    }
    if (!loadable) return refuse(why, size, "no loadable segment");
    return true;
}

}  // namespace

bool isLoadable(const char* path, char* why, size_t whySize) {
    // Stays empty when the answer is true. A whySize of 0 is allowed: nothing is then written to
    // why.
    if (whySize) why[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return refuse(why, whySize, std::strerror(errno));
    // checkOpen returns from many places; keeping open and close out here gives the descriptor a
    // single close.
    bool ok = checkOpen(fd, why, whySize);
    close(fd);
    return ok;
}

bool findInLoaderPath(void* handle, const char* name, char* path, size_t pathSize) {
    if (!handle || !name || pathSize == 0) return false;
    Dl_serinfo size;
    // The first query yields the byte size and directory count. They are copied into the allocated
    // block because the second query expects both fields filled in.
    if (dlinfo(handle, RTLD_DI_SERINFOSIZE, &size) != 0) return false;
    auto* info = static_cast<Dl_serinfo*>(std::malloc(size.dls_size));
    if (!info) return false;
    *info = size;
    bool found = false;
    if (dlinfo(handle, RTLD_DI_SERINFO, info) == 0) {
        for (unsigned i = 0; i < info->dls_cnt && !found; ++i) {
            // Directories are tried in the order the loader lists them, and the first hit wins. A
            // path that would be cut is no match: "/usr/lib/libmail.so" has 19 characters and
            // needs a pathSize of 20.
            int n = std::snprintf(path, pathSize, "%s/%s", info->dls_serpath[i].dls_name, name);
            found = n > 0 && static_cast<size_t>(n) < pathSize && access(path, F_OK) == 0;
        }
    }
    std::free(info);
    // After a failed search path may still hold the last candidate tried.
    if (!found) path[0] = '\0';
    return found;
}

}  // namespace pwmodule
