// SPDX-License-Identifier: MIT
#include "support/mimemory.h"

#include <cstring>

#include "support/mistring.h"

void* HScalloc(uint32_t count, uint32_t size) {
    // Multiplied in 64 bits so that the product cannot wrap: 65536 times 65536 would be 0 in 32
    // bits and yield a block far too small.
    uint64_t total = uint64_t{count} * size;
    if (total > UINT32_MAX) return nullptr;
    void* p = Support::MemAlloc(static_cast<uint32_t>(total));
    if (p) std::memset(p, 0, static_cast<size_t>(total));
    return p;
}

void* HSSureMalloc(uint32_t size) {
    void* p = Support::MemAlloc(size);
    if (!p) HSRaise(kPWErrNoMemory);
    return p;
}

void* HSSureCalloc(uint32_t count, uint32_t size) {
    void* p = HScalloc(count, size);
    if (!p) HSRaise(kPWErrNoMemory);
    return p;
}

void* HSSureRealloc(void* ptr, uint32_t size) {
    // Only a block created here is zeroed; when an existing block grows, this function does not
    // clear the added bytes.
    if (!ptr) return HSSureCalloc(1, size);
    void* p = Support::MemRealloc(ptr, size);
    if (!p) HSRaise(kPWErrNoMemory);
    return p;
}

void HSIfNotNullFree(void* p) {
    if (p) Support::MemFree(p);
}

char* miCopyStrImpl(char const* src) {
    if (!src) return nullptr;
    // Callers do not test the result, but a raise here would unwind frames
    // that were not written to expect one.
    char* copy = static_cast<char*>(Support::MemAlloc(miStrlen(src) + 2));
    if (copy) miStrcpySAFE(copy, src);
    return copy;
}

char* HSstrdup(char const* src) {
    // The two extra bytes leave room for a zero unit as well as a zero byte. Unlike miCopyStrImpl,
    // this raises when memory runs out.
    char* copy = static_cast<char*>(HSSureMalloc(miStrlen(src) + 2));
    return miStrcpySAFE(copy, src);
}

void* miCopyMem(void const* src, uint32_t size) {
    void* copy = Support::MemAlloc(size);
    // With size 0, src is not read.
    if (copy && size) std::memcpy(copy, src, size);
    return copy;
}
