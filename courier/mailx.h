// SPDX-License-Identifier: MIT
// Running the user's mailx: the words each program reads, its run with
// its output captured (the last 64 KiB), and what its status and its
// words say of the send.
#ifndef POSTWICK_COURIER_MAILX_H
#define POSTWICK_COURIER_MAILX_H

#include <string>
#include <vector>

#include "courier/message.h"

namespace courier {

enum class Flavour { Unknown, Bsd, SNail, Mailutils };

// From the request's word; an unknown word is Unknown (the BSD line).
Flavour flavourNamed(const std::string& word);

// What a mailx is handed: its words, the file its standard input reads
// and from where.
struct Handoff {
    std::vector<std::string> words;
    std::string input;
    uint64_t inputAt = 0;
    uint64_t size = 0;  // what it reads in all, the attachment included
};

// The handoff of a composed message to flavour. For s-nail, bodyPath is
// the body alone and attachmentLink the name it attaches.
Handoff handoff(Flavour flavour, const Letter& letter, const Composed& message,
                const std::string& bodyPath, const std::string& attachmentLink);

enum class Verdict { Sent, Failed, Partial };

struct Run {
    bool started = false;
    std::string status;  // "exit N" or "signal N"
    std::string said;    // its last 64 KiB, control characters as '?'
    std::string error;   // why it did not start, or what its end says
    Verdict verdict = Verdict::Failed;
    std::vector<std::string> reached, refused;
    bool refusedKnown = true;
};

// Runs the program at path; attachment is its descriptor 3 (s-nail) or
// -1. Waits for it and reads its outcome for the addresses of letter.
Run runMailx(const std::string& path, Flavour flavour, const Handoff& h, int attachment,
             const Letter& letter);

// What a program's status and words say (the reading alone, for tests).
void judge(Flavour flavour, int exitCode, int signal, const Letter& letter, Run& run);

}  // namespace courier

#endif
