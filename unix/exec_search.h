// SPDX-License-Identifier: MIT
// Finding the mail programs: a configured path, or a name in $PATH.
#ifndef POSTWICK_UNIX_EXEC_SEARCH_H
#define POSTWICK_UNIX_EXEC_SEARCH_H

#include <cstdint>

// True when path names a regular file (links followed) that the calling
// user may both read and execute.
bool CheckExistenceAndReadExecutePermissionsOfPath(const char* path);

// The part of path after its last '/', or the whole path without one: the
// name a program or a file is known by.
const char* pwFileNameOf(const char* path);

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

// How a program's path, as a person types it on the Email page (and as it
// is stored), names the program. Blanks around it are no part of it.
enum class PWPathForm : uint8_t {
    Empty,      // nothing: the row's own program, searched in $PATH
    Absolute,   // from '/', used as it is
    Home,       // "~" or "~/...": below $HOME
    Name,       // no '/': searched in $PATH when sending, stored as typed
    Relative,   // refused: it would name another file from each folder
    OtherHome,  // "~name": refused, only the user's own home is expanded
    NoHome,     // "~" while $HOME is not a complete path: refused
    Control,    // a line break or another control character: refused
};
PWPathForm pwPathForm(const char* typed);
constexpr bool pwPathRefused(PWPathForm f) {
    return f == PWPathForm::Relative || f == PWPathForm::OtherHome || f == PWPathForm::NoHome ||
           f == PWPathForm::Control;
}

// What a look-up of a program tried, for the message that names it. Plain
// data, so that it may live where a host raise passes.
struct PWProgramSearch {
    enum class Result : uint8_t { Found, NotInPath, NotRunnable, Refused, NoMemory };
    Result result = Result::NoMemory;
    PWPathForm form = PWPathForm::Empty;
    char sought[256] = "";  // the name searched in $PATH; empty for a path
    char tried[1024] = "";  // $PATH as searched, or the path as expanded
};

// The program that typed (null or empty: program) names, as a host block
// freed with MemFree: a path is expanded and must be a file the user may
// read and execute (CheckExistenceAndReadExecutePermissionsOfPath); a name
// is found as pwFindExecutableInPath finds it. Null when there is none,
// with why in search.
char* pwResolveProgram(const char* typed, const char* program, PWProgramSearch& search);

// Whether xdg-email would find a mail client: $MAILER set, or a desktop
// client named for mailto: links, as "xdg-mime query default
// x-scheme-handler/mailto" (the xdg-mime in $PATH) answers, which is what
// xdg-email asks. An xdg-mime that says nothing within 3 s is ended and
// counts as no.
bool pwMailtoHandlerSet();

// Whether xdg-email would take its Thunderbird path, where it builds a
// -compose list of its own with values between single quotes. With no
// $MAILER and outside Flatpak, it looks for Thunderbird by the desktop it
// finds: in KDE, the client of the mail profile kreadconfig reads (then,
// without KDE's opener, as elsewhere); in GNOME 2, the mailto: command
// gconftool-2 names; in XFCE nowhere (exo-open takes the URL); elsewhere,
// the mailto: handler (asked as pwMailtoHandlerSet asks) whose desktop
// file, found as xdg-email finds it, starts thunderbird or icedove. On
// its other paths the mailto: URL is handed on whole. True when a
// program that would tell could not be asked.
bool pwXdgEmailComposesForThunderbird();

#endif
