// Starting the mail programs. Every process the plug-in starts goes through
// here, so that this is the one place that knows its children: the viewer
// has children of its own, and only ours may be collected.
#ifndef POSTWICK_DELIVERY_PROCESS_START_H
#define POSTWICK_DELIVERY_PROCESS_START_H

#include <sys/types.h>

#include <cstddef>

// Starts program, a path already found (no search is made), with the words
// of argv (null-terminated; the first word is passed as given, whatever the
// program's own name). When standardInput is not negative the child reads
// that descriptor as its standard input; the caller's own standard input is
// left alone. The caller's descriptors should be close-on-exec: the child
// keeps only what it inherits on 0, 1 and 2.
//
// Returns the child's pid, or -1 when no process could be made. The program
// is not waited for: a program that cannot be executed ends its child with
// status 1. Children that have ended since the last call are collected
// first.
pid_t pwStartProcess(const char* program, const char* const argv[], int standardInput);

// Told of each started process collected, with its wait status.
using PWProcessEnded = void (*)(pid_t pid, int status, void* context);

// Collects, without waiting, the started processes that have ended, and
// tells ended (when not null) of each. Returns how many were collected.
size_t pwCollectEndedProcesses(PWProcessEnded ended, void* context);

// Started processes not yet collected.
size_t pwStartedProcessCount();

// At term: collects what has ended and forgets the rest, which outlive the
// plug-in as the viewer's children.
void pwProcessStartTerm();

#endif
