// SPDX-License-Identifier: MIT
// Checks a loadable module before it is opened: a file cut short or made
// for another machine would make the system loader fault inside dlopen.
// Shared by the plug-in, which checks a language library before opening
// it, and the stand-in, which tells a translator why one was skipped.
#ifndef POSTWICK_RESOURCES_MODULE_CHECK_H
#define POSTWICK_RESOURCES_MODULE_CHECK_H

#include <cstddef>

namespace pwmodule {

// Empty when the file at path is a complete ELF shared object of this
// machine's class, byte order and architecture whose segments lie inside
// the file; otherwise why it is not, as a short English phrase written
// into why (always zero-terminated).
bool isLoadable(const char* path, char* why, size_t whySize);

// The first file named name in the folders the system loader searches
// for a module opened by handle (its LD_LIBRARY_PATH, run paths and the
// system folders), written into path; false when there is none.
bool findInLoaderPath(void* handle, const char* name, char* path, size_t pathSize);

}  // namespace pwmodule

#endif
