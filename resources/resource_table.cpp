// SPDX-License-Identifier: MIT
#include "resources/resource_table.h"

// Generated from the resource files: the exported data objects, their
// sizes and the ids of the images.
#include "resource_data.h"

// Holds this module's fixed list of resources and answers lookups on it by linear search. An entry
// is found by id, type and name, then handed back to get its size and its data. What the load
// function returns is the name of a data symbol, not the bytes, so the reader still has to resolve
// it. The image ids are pinned at compile time, because a lookup by file name computes the id from
// the name's hash.
static_assert(kSendImageId == -442532704, "C_Send_Lg_N.png must keep its id");
static_assert(kLogoImageId == -1029175103, "the logo must keep its id");

// Ids are unique only within a type: 10000 is both a ZDCT and an EXVW entry.
const ResourceEntry _resourceData[kResourceCount] = {
    {10000, "ZDCT", "", kRefValue00000006Size, "_RefValue00000006"},
    {10001, "ZDCT", "", kRefValue00000007Size, "_RefValue00000007"},
    {10000, "EXVW", "", kRefValue00000009Size, "_RefValue00000009"},
    {20001, "EXVW", "", kRefValue0000000aSize, "_RefValue0000000a"},
    {20002, "EXVW", "", kRefValue0000000bSize, "_RefValue0000000b"},
    {10001, "EXVW", "", kRefValue0000000cSize, "_RefValue0000000c"},
    {kLogoImageId, "PNGI", "", kRefValue00000010Size, "_RefValue00000010"},
    {kSendImageId, "PNGI", "", kRefValue00000011Size, "_RefValue00000011"},
};

namespace {

// ASCII only: resource types and names are ASCII, and the result must not
// depend on the user's locale.
bool equalIgnoringCase(const char* a, const char* b) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (;; ++a, ++b) {
        if (lower(static_cast<unsigned char>(*a)) != lower(static_cast<unsigned char>(*b)))
            return false;
        // The two characters matched, so a zero here ends both strings.
        if (!*a) return true;
    }
}

// Compares case too, so enumerating "pngi" finds nothing while _localFindResource accepts it.
bool equal(const char* a, const char* b) {
    for (; *a == *b; ++a, ++b)
        if (!*a) return true;
    return false;
}

}  // namespace

// A null type or name matches every entry, and the first match in table order wins: id 10000 with
// a null type gives the ZDCT entry.
const ResourceEntry* _localFindResource(void*, long id, const char* type, const char* name) {
    for (const ResourceEntry& e : _resourceData) {
        if (e.id != id) continue;
        if (type && !equalIgnoringCase(e.type, type)) continue;
        if (name && !equalIgnoringCase(e.name, name)) continue;
        return &e;
    }
    return nullptr;
}

const char* _localLoadResource(void*, const ResourceEntry* entry) {
    return entry ? entry->data : nullptr;
}

uint32_t _localSizeOfResource(void*, const ResourceEntry* entry) { return entry ? entry->size : 0; }

// Returns 0 for a null type or proc or when no entry matches, 1 when proc stopped the walk by
// answering 0, and otherwise proc's last answer.
int32_t _enumResourcesInType(void* handle, const char* type, ResourceEnumProc proc,
                             void* clientData) {
    if (!type || !proc) return 0;
    int32_t last = 0;
    for (const ResourceEntry& e : _resourceData) {
        if (!equal(e.type, type)) continue;
        last = proc(handle, type, e.id, clientData);
        if (last == 0) return 1;
    }
    return last;
}
