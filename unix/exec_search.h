// SPDX-License-Identifier: MIT
// Finding the mail programs: a configured path, or a name in $PATH.
#ifndef POSTWICK_UNIX_EXEC_SEARCH_H
#define POSTWICK_UNIX_EXEC_SEARCH_H

// True when path names a regular file (links followed) that the calling
// user may both read and execute.
bool CheckExistenceAndReadExecutePermissionsOfPath(const char* path);

// Entries of a ':'-separated list: one more than its ':' characters, none
// for an empty or null list.
int numDirsInPath(const char* pathList);

// Cuts pathListCopy at each ':' and returns a host block of count pointers
// to its entries, in order (empty entries are empty strings); null when
// count is not positive or the host has no memory. Freed with MemFree;
// the entries stay in pathListCopy.
char** fillDirnamesIntoArray(char* pathListCopy, int count);

// True when some non-empty $PATH entry holds an entry of that name that
// the calling user may execute (a searchable folder counts).
bool fileExistsInPathAndIsExecutable(const char* name);

// The program that starting name through $PATH should run: entry + "/" +
// name for the first non-empty $PATH entry where that is a regular file
// (links followed) the calling user may execute; folders are passed over,
// as the system's own search passes over them. A host block, freed with
// MemFree; null when there is none, or when the host had no memory, which
// then sets *noMemory (when given).
char* pwFindExecutableInPath(const char* name, bool* noMemory = nullptr);

#endif
