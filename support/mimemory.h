// SPDX-License-Identifier: MIT
// Memory from the host allocator. Every block here is released with the
// host's free operation (Support::MemFree, HSIfNotNullFree or miFreeBlock).
//
// The Sure allocators never return null: on exhaustion they raise
// kPWErrNoMemory, which unwinds to the caller's innermost host exception
// frame, so a caller that must clean up runs inside one (HSTry).
#ifndef POSTWICK_SUPPORT_MIMEMORY_H
#define POSTWICK_SUPPORT_MIMEMORY_H

#include <cstdint>
#include <cstring>

#include "plugin/except.h"  // kPWErrNoMemory, raised by the Sure allocators

extern "C" {

// Zero-filled count * size bytes; null on failure, and also when the
// product does not fit in 32 bits.
PW_EXPORT void* HScalloc(uint32_t count, uint32_t size);
PW_EXPORT void* HSSureMalloc(uint32_t size);
PW_EXPORT void* HSSureCalloc(uint32_t count, uint32_t size);
// A null ptr gives size zero bytes. On a raise the old block stays valid.
PW_EXPORT void* HSSureRealloc(void* ptr, uint32_t size);
PW_EXPORT void HSIfNotNullFree(void* p);

// Copies of mi strings, miStrlen(src) + 2 bytes. miCopyStrImpl returns null
// for a null source or when the host has no memory; HSstrdup raises.
PW_EXPORT char* miCopyStrImpl(char const* src);
PW_EXPORT char* HSstrdup(char const* src);
// A copy of size bytes, or null when the host has no memory.
PW_EXPORT void* miCopyMem(void const* src, uint32_t size);

}  // extern "C"

// A copy of a NUL-terminated byte string, terminator included, or null when
// the host has no memory. Unlike miCopyStrImpl it never reads a string led
// by 0xFE 0xFF as UTF-16: paths and ids are bytes.
inline char* miCopyBytes(char const* src) {
    return static_cast<char*>(miCopyMem(src, static_cast<uint32_t>(std::strlen(src) + 1)));
}

// For what a finished or failed step leaves behind: a raise of the release
// itself is forgotten, since nothing is left to do about one. Null is
// skipped; miFreeBlock also clears the pointer.
template <class T>
void miFreeBlock(T*& block) {
    if (block) HSQuietly([&] { Support::MemFree(block); });
    block = nullptr;
}
// The same for a host text or cabinet: null skipped, the handle cleared.
inline void miDestroyTextQuietly(HSText& text) {
    if (text) HSQuietly([&] { SupportExtra::TextDestroy(text); });
    text = nullptr;
}
inline void miDestroyCabinetQuietly(HSCabinet& cabinet) {
    if (cabinet) HSQuietly([&] { SupportExtra::DestroyCabinet(cabinet); });
    cabinet = nullptr;
}
inline void miReleasePathQuietly(HSFileSys fs, HSPathName path) {
    if (path) HSQuietly([&] { Support::ReleasePath(fs, path); });
}

#endif
