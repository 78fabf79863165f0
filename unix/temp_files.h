// SPDX-License-Identifier: MIT
// Files handed to mail programs: message bodies and private copies of
// attachments, made inside the plug-in's temporary folder under names
// "tmpar" followed by six characters that make them unique. Every string
// returned here is a host block, freed with MemFree.
#ifndef POSTWICK_UNIX_TEMP_FILES_H
#define POSTWICK_UNIX_TEMP_FILES_H

#include <sys/types.h>
#include <time.h>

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

// What a started client reads is removed once it is done with it: when
// its process has ended and an hour has passed since, at the viewer's next
// idle moment or start, never before. Until then a marker beside the file
// or folder ("<name>.running", holding the pid, then "<name>.ended", whose
// time is when the end was seen) says why it stays, for this run and the
// next ones alike. None of these calls the host or raises.
constexpr time_t kPWHeldFileGrace = 3600;

// Notes folder, a send's private folder made in this run, as the plug-in's
// to remove once the client that is handed a file in it is done with it.
// A folder never handed over stays the sender's to remove.
void pwNoteSendFolder(const char* folder);

// After a client started as pid: bodyFile (made for it, or null) is held
// for it, and so is the folder of attachment when that folder was noted.
void pwHoldForClient(pid_t pid, const char* bodyFile, const char* attachment);

// At an idle moment: marks what the clients that ended left, and removes
// what was marked kPWHeldFileGrace seconds ago or more.
void pwSweepHeldFiles();

// At start: takes over the markers that earlier runs left in folder (the
// plug-in's temporary folder as a POSIX path), marks what their clients
// left once those have ended, and sweeps as above.
void pwSweepHeldFilesAtStartUp(const char* folder);

// How many files and folders are held now; what is noted and held is
// forgotten at term (the markers stay for the next start).
size_t pwHeldFileCount();
void pwHeldFilesTerm();

#endif
