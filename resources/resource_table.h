// SPDX-License-Identifier: MIT
// The module's resource table and the four access functions through which
// a host reads it. The plug-in and every language library export the same
// names, each answering for its own table.
#ifndef POSTWICK_RESOURCES_RESOURCE_TABLE_H
#define POSTWICK_RESOURCES_RESOURCE_TABLE_H

#include <cstdint>

struct ResourceEntry {
    int32_t id;
    char type[255];    // four characters, zero-padded
    char name[255];    // zero-padded; empty for all of ours
    uint32_t size;     // bytes, without the zero that ends the data object
    const char* data;  // name of the exported data object holding the bytes
};

constexpr int kResourceCount = 8;

// Answers non-zero to go on with the next resource.
typedef int32_t (*ResourceEnumProc)(void* handle, const char* type, long id, void* clientData);

#define PW_RESOURCE_EXPORT extern "C" __attribute__((visibility("default")))

PW_RESOURCE_EXPORT const ResourceEntry _resourceData[kResourceCount];

// The handle is never consulted: each module answers for its own table.
PW_RESOURCE_EXPORT const ResourceEntry* _localFindResource(void* handle, long id, const char* type,
                                                           const char* name);
PW_RESOURCE_EXPORT const char* _localLoadResource(void* handle, const ResourceEntry* entry);
PW_RESOURCE_EXPORT uint32_t _localSizeOfResource(void* handle, const ResourceEntry* entry);
PW_RESOURCE_EXPORT int32_t _enumResourcesInType(void* handle, const char* type,
                                                ResourceEnumProc proc, void* clientData);

#endif
