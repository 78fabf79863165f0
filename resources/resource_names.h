// SPDX-License-Identifier: MIT
// Resources found by file-like name: the name's string hash is the id, its
// suffix the type.
#ifndef POSTWICK_RESOURCES_RESOURCE_NAMES_H
#define POSTWICK_RESOURCES_RESOURCE_NAMES_H

#include "plugin/hft.h"

extern "C" {
void* ZebFindResource(void* module, long id, const char* type, const char* name);
uint32_t ZebSizeofResource(void* module, void* entry);
const void* ZebLoadResource(void* module, void* entry);
}

// A host-allocated copy of the named resource's bytes, and its size; null
// when there is no such resource.
void* mdGetDataFromName(const char* name, long* size);
// A host read stream over the named resource, which fetches the bytes at
// its first read; null when the name has no resource type.
HSStream mdGetIconDataFromName(const char* name);

extern "C" int32_t FileIconStmReadProc(char* buffer, int32_t count, void* state);
extern "C" void FileIconStmDestroyProc(void* state);
extern HSProcStreamHandler gFileIconStmHandler;

#endif
