// SPDX-License-Identifier: MIT
// SupportTable: the host allocator, table versions and error messages.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/state.h"

namespace fh {
namespace {

// Hands out malloc blocks and records each in a live set, so that freeing or resizing an unknown
// pointer aborts before it reaches the C allocator. Allocations are numbered by one shared
// counter, and allocationRefused can make a chosen one fail; chargeAllocation turns that refusal
// into a raise, while MemAlloc and MemRealloc answer null.
void* MemAlloc(uint32_t size) {
    auto& s = S();
    if (allocationRefused("a memory block")) return nullptr;
    // A zero size asks for one byte, so null still means failure.
    void* p = std::malloc(size ? size : 1);
    if (p) s.blocks.insert(p);
    return p;
}

void MemFree(void* block) {
    if (!block) return;
    auto& s = S();
    if (s.blocks.erase(block) == 0) {
        contractBroken("MemFree of %p, which is not a live host block", block);
    }
    std::free(block);
}

void* MemRealloc(void* block, uint32_t size) {
    if (!block) return MemAlloc(size);
    auto& s = S();
    if (!s.blocks.count(block)) {
        contractBroken("MemRealloc of %p, which is not a live host block", block);
    }
    // A refusal leaves the old block live and unchanged, so the caller still has to free it.
    if (allocationRefused("a memory block")) return nullptr;
    void* p = std::realloc(block, size ? size : 1);
    if (!p) return nullptr;  // the old block stays valid
    // Erase comes before insert because realloc may return the same address; the other order would
    // then drop a live block from the set.
    s.blocks.erase(block);
    s.blocks.insert(p);
    return p;
}

HFTVersion GetTableVersion(HFT table) {
    auto& s = S();
    auto it = s.byPointer.find(table);
    if (it == s.byPointer.end()) return kHFTNoVersion;
    const ServedTable& t = *it->second;
    switch (t.policy.mode) {
    case Serve::AtVersion: return t.policy.version;
    case Serve::WithoutVersion: return kHFTNoVersion;
    case Serve::AsAsked: return t.lastAnswered;
    case Serve::Withheld: return kHFTNoVersion;
    }
    return kHFTNoVersion;
}

char* GetErrorString(HSErrorCode code, char* buffer, uint32_t size) {
    if (!buffer || size == 0) return nullptr;
    auto& s = S();
    const char* text = nullptr;
    auto m = s.messages.find(code);
    // A recorded message wins over the fixed texts below.
    if (m != s.messages.end()) text = m->second.c_str();
    else if (code == kHSErrNoMemory) text = "Out of memory.";
    else if (code == kHSErrBadParameter) text = "A bad parameter was passed to the viewer.";
    else if (code == kHSErrInjected) text = "A failure was injected by a test.";
    if (!text) return nullptr;
    // Longer text is cut to fit with its terminator: size 4 turns "Out of memory." into "Out".
    std::snprintf(buffer, size, "%s", text);
    return buffer;
}

}  // namespace

bool allocationRefused(const char* what) {
    auto& s = S();
    ++s.allocations;
    // With failAt at 3, the first two allocations pass and the third is refused; clearing failAt
    // then lets later ones through. Zero means no failure is planned.
    if (s.failAt == 0 || s.allocations != s.failAt) return false;
    s.failAt = 0;
    char message[160];
    std::snprintf(message, sizeof message,
                  "Out of memory: host allocation %llu (%s) was made to fail.",
                  static_cast<unsigned long long>(s.allocations), what);
    s.messages[kHSErrNoMemory] = message;
    return true;
}

void chargeAllocation(const char* what) {
    if (allocationRefused(what)) raise(kHSErrNoMemory);
}

// A direct call skips the trampoline, so it does not add to MemAlloc's call count, yet it still
// counts as an allocation.
void* hostAlloc(uint32_t size) { return MemAlloc(size); }
void hostFree(void* block) { MemFree(block); }

void registerSupportTable(Host::State& s) {
    FH_SERVE(s, Support, MemAlloc);
    FH_SERVE(s, Support, MemFree);
    FH_SERVE(s, Support, MemRealloc);
    FH_SERVE(s, Support, GetTableVersion);
    FH_SERVE(s, Support, GetErrorString);
}

}  // namespace fh
