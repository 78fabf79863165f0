// SPDX-License-Identifier: MIT
// Which mailx a program is: Debian's "mailx" is one of three programs,
// which disagree on how options end, how carbon copies are given and how
// a message is handed over; the courier gives each its own line.
#ifndef POSTWICK_UNIX_MAILX_FLAVOUR_H
#define POSTWICK_UNIX_MAILX_FLAVOUR_H

enum class MailxFlavour {
    Unknown,    // given the BSD line, which every mailx of old reads
    Bsd,        // bsd-mailx: "--" ends the options
    SNail,      // s-nail: "-." ends them; one address a word
    Mailutils,  // GNU mailutils: no -c or -b; other headers through -a
};

// The flavour of the program at path: from the name of the file it
// resolves to, or else from the names the file holds (a wrapper script
// names the program it starts). The answer is kept per path and file
// identity, so a file is read once while it stays the same.
MailxFlavour pwMailxFlavour(const char* path);

// Forgets what was learnt of every program.
void pwForgetMailxFlavours();

#endif
