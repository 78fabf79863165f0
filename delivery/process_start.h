// SPDX-License-Identifier: MIT
// Starting the mail programs. Every process the plug-in starts goes through
// here, so that this is the one place that knows its children: the viewer
// has children of its own, and only ours may be collected.
#ifndef POSTWICK_DELIVERY_PROCESS_START_H
#define POSTWICK_DELIVERY_PROCESS_START_H

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

// What the plug-in knows of a started child once it has been collected.
// The texts are the plug-in's until the handler returns.
struct PWChildEnd {
    pid_t pid = -1;
    int status = 0;              // its wait status (WIFEXITED and the others)
    const char* name = nullptr;  // as in PWStartOptions
    // Its standard output, when captured: whole, up to 1 MiB. Beyond that
    // the rest was read and dropped, and outputOverflowed is set.
    const char* output = nullptr;
    size_t outputSize = 0;
    bool outputOverflowed = false;
    // The last 64 KiB of its standard error.
    const char* errors = nullptr;
    size_t errorsSize = 0;
};

// Told of a child's end instead of the default report; it may show alerts
// (it runs in an exception frame of its own, after the child has left the
// list of started ones).
using PWChildEnded = void (*)(const PWChildEnd& end, void* context);

// What a start is told besides the program and its words. The descriptors
// given are the caller's: they are not closed, and may be close-on-exec.
struct PWStartOptions {
    // The child's standard input when not negative; the caller's own is
    // left alone.
    int standardInput = -1;
    // The name the user knows the program by, in what the user is told of
    // its end; the program's file name when null.
    const char* name = nullptr;
    // The child's standard output when not negative; or, with
    // captureOutput, a pipe of the plug-in's read into the end's output.
    // Otherwise it writes where the viewer writes.
    int standardOutput = -1;
    bool captureOutput = false;
    // Put on the child's descriptor 3 when not negative.
    int extraDescriptor = -1;
    // Bytes given on the child's standard input (a socket, shut down once
    // they are written); not with standardInput. A child that does not
    // take them within inputTimeoutMs is killed, and the start fails
    // with ETIMEDOUT; one that ends without taking them has started.
    const void* input = nullptr;
    size_t inputSize = 0;
    int inputTimeoutMs = 5000;
    // Told of the child's end instead of the default report.
    PWChildEnded ended = nullptr;
    void* context = nullptr;
};

// Starts program, a path already found (no search is made), with the words
// of argv (null-terminated; the first word is passed as given, whatever the
// program's own name). The caller's descriptors should be close-on-exec:
// the child keeps only what it inherits on 0, 1 and 2 (and 3, when
// given). Its standard error goes to a pipe of the plug-in's, of which the
// last 64 KiB are kept, drained at every start and collection.
//
// The child is named by a pidfd and collected through it. The kernel
// gives it the usual SIGCHLD all the same, so a viewer that waits for any
// child may reap it first; its end is then read from the pidfd where the
// kernel tells it (docs/architecture.md). It starts with the viewer's
// signal mask and with default actions, except for signals the viewer
// ignores other than SIGPIPE.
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
// tells ended (when not null) of each, and the handler of its start.
// Returns how many were collected.
size_t pwCollectEndedProcesses(PWProcessEnded ended, void* context);

// Collects as above and shows the user an alert for each child that ended
// with a failure status or by a signal: its name, how it ended, the last
// lines of its error output. Never raises. Returns how many were
// collected.
size_t pwReportEndedProcesses();

// The last lines of what a program said (its last 2 KiB at most, six
// lines), control characters other than line ends and tabs shown as '?'.
std::string pwLastLines(std::string_view said);

// "Its last words:" and those lines, after an empty line, to end an
// alert with; empty when it said nothing.
std::string pwSaidParagraph(std::string_view said);

// How a program that ended badly ended, in the user's words: its name and
// its exit status or the signal that ended it.
std::string pwEndedWords(const char* name, int status);

// Started processes not yet collected.
size_t pwStartedProcessCount();

// What pwRunToEnd learnt; output and errors are the C library's (see
// pwReleaseRunResult).
struct PWRunResult {
    int status = 0;  // wait status
    char* output = nullptr;
    size_t outputSize = 0;
    char* errors = nullptr;  // the last 64 KiB
    size_t errorsSize = 0;
};

// Starts program as pwStartProcess does, its output captured (the
// options' standardOutput, captureOutput and ended are not
// used), gives it the input, reads its output and collects it: for a
// short helper run. 0 once it ended within timeoutMs; -1 otherwise, with
// *error: the start's reason, ETIMEDOUT (it was killed and collected), or
// EMSGSIZE (it wrote more than 1 MiB; killed). A result is filled in
// either case once the program ran.
int pwRunToEnd(const char* program, const char* const argv[], const PWStartOptions& options,
               int timeoutMs, PWRunResult* result, int* error);
void pwReleaseRunResult(PWRunResult* result);

// At term: collects what has ended, without telling anyone (report first
// for that; no handler is told), and forgets the rest, which outlive the
// plug-in. Every descriptor of theirs is closed.
void pwProcessStartTerm();

#endif
