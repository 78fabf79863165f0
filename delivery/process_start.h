// SPDX-License-Identifier: MIT
// Starting the mail programs. Every process the plug-in starts goes through
// here, so that this is the one place that knows its children: the viewer
// has children of its own, and only ours may be collected.
#ifndef POSTWICK_DELIVERY_PROCESS_START_H
#define POSTWICK_DELIVERY_PROCESS_START_H

#include <sys/types.h>

#include <cstddef>

// What a start is told besides the program and its words.
struct PWStartOptions {
    // The child's standard input when not negative; the caller's own is
    // left alone.
    int standardInput = -1;
    // The name the user knows the program by, in what the user is told of
    // its end; the program's file name when null.
    const char* name = nullptr;
    // A message file the child reads: removed once the child ended well;
    // otherwise kept, with keptHeader in front, in the user's data folder,
    // and the user told where.
    const char* messageFile = nullptr;
    const char* keptHeader = nullptr;
};

// Starts program, a path already found (no search is made), with the words
// of argv (null-terminated; the first word is passed as given, whatever the
// program's own name). The caller's descriptors should be close-on-exec:
// the child keeps only what it inherits on 0, 1 and 2, and its standard
// error goes to a private file of its own, read when it has ended.
//
// Returns the child's pid once the program runs, or -1 when it does not:
// no process could be made, or the program could not be executed, and
// then *error (when given) holds the system's reason. A program that runs
// is not waited for. Children that have ended well since the last call
// are collected first; one that ended badly waits for
// pwReportEndedProcesses, which tells the user.
pid_t pwStartProcess(const char* program, const char* const argv[], int standardInput,
                     int* error = nullptr);
pid_t pwStartProcess(const char* program, const char* const argv[], const PWStartOptions& options,
                     int* error);

// Told of each started process collected, with its wait status.
using PWProcessEnded = void (*)(pid_t pid, int status, void* context);

// Collects, without waiting, the started processes that have ended, and
// tells ended (when not null) of each; a message file is removed or kept
// as its start asked. Returns how many were collected.
size_t pwCollectEndedProcesses(PWProcessEnded ended, void* context);

// Collects as above and shows the user an alert for each child that ended
// with a failure status or by a signal: its name, how it ended, the last
// lines of its error output and, for a kept message, where it is. Never
// raises. Returns how many were collected.
size_t pwReportEndedProcesses();

// Started processes not yet collected.
size_t pwStartedProcessCount();

// The folder where messages that could not be sent are kept:
// $XDG_DATA_HOME/Postwick/unsent, or ~/.local/share/Postwick/unsent. A
// string of the C library (free), or null when there is no home.
char* pwKeptMessagesFolder();

// Keeps messageFile, header first, as a new private file in the kept
// folder; its path (free), or null when it could not be kept there whole.
// messageFile itself is left as it is.
char* pwKeepUnsentMessage(const char* messageFile, const char* header);

// At term: collects what has ended, without telling anyone (report first
// for that), and forgets the rest, which outlive the plug-in as the
// viewer's children; their message files stay.
void pwProcessStartTerm();

#endif
