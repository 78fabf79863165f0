// SPDX-License-Identifier: MIT
// Files handed to mail programs: message bodies and private copies of
// attachments, made inside the plug-in's temporary folder under names
// "tmpar" followed by six characters that make them unique. Every string
// returned here is a host block, freed with MemFree.
#ifndef POSTWICK_UNIX_TEMP_FILES_H
#define POSTWICK_UNIX_TEMP_FILES_H

#include <cstddef>

// The plug-in's temporary folder as a POSIX path, or null.
char* pwUnixTempFolderString();
// "<folder>/tmparXXXXXX", ready for mkstemp or mkdtemp, or null.
char* pwUnixTempNameTemplate(const char* folder);

// Writes length bytes of text to a new file (mode 0600) and returns its
// path, or null; a file that could not be written whole is removed. The
// file stays for the program that reads it.
char* pwUnixSaveTextInTempFile(const char* text, size_t length);

// Copies the file at utf8Path into a new folder (mode 0755) under the
// same file name (mode 0600) and returns the copy's path, or null, in
// which case nothing of the copy is left behind.
char* pwUnixSaveCopyOfFileInTempSubfolder(const char* utf8Path);

#endif
