// SPDX-License-Identifier: MIT
// Which mailx a program is, and the command line each one reads. Debian's
// "mailx" is one of three programs, and they disagree on how options end
// and on how carbon copies are given.
#ifndef POSTWICK_DELIVERY_MAILX_FLAVOUR_H
#define POSTWICK_DELIVERY_MAILX_FLAVOUR_H

#include <string>
#include <vector>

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

// The words to start that flavour with, "mailx" first, for a subject and
// recipient lists already freed of line breaks and pipes. An empty list
// gives no cc or bcc where the flavour allows it. Throws std::bad_alloc.
std::vector<std::string> pwMailxWords(MailxFlavour flavour, const char* subject, const char* to,
                                      const char* cc, const char* bcc);

// Forgets what was learnt of every program.
void pwForgetMailxFlavours();

#endif
