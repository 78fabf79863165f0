// SPDX-License-Identifier: MIT
// The message of a send: its headers from GMime (RFC 2047 and 2231 where
// the text is not ASCII), its parts streamed by the courier's own
// encoders, written whole to one file that mailx reads and that is kept
// when the send fails.
#ifndef POSTWICK_COURIER_MESSAGE_H
#define POSTWICK_COURIER_MESSAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "courier/addresses.h"

namespace courier {

struct Letter {
    std::vector<Mailbox> to, cc, bcc;
    std::string subject, body;
    std::string attachmentName;  // empty: no attachment
    int attachment = -1;         // its bytes, read with pread
    unsigned mode = 0644;
    bool uuencode = false;  // the uuencoded form, else MIME
    bool verbatim = false;  // body is the whole text of a uuencoded message
};

struct Composed {
    std::string path;         // the whole message
    uint64_t size = 0;        // its bytes
    uint64_t bodyAt = 0;      // where its body begins, after the blank line
    std::string contentType;  // the value of its Content-Type
    std::string subject;      // the Subject, encoded, on one line
    std::string to, cc, bcc;  // the lists, encoded, on one line each
};

// Writes the message of letter to a new file at path (mode 0600). 0 or
// the errno of the failure, with *readFailed when the attachment could
// not be read; no file is left then.
int compose(const Letter& letter, const std::string& path, Composed& out, bool* readFailed);

// Writes the body alone, as s-nail is given it in the MIME form, to a new
// file at path.
int writeBodyText(const Letter& letter, const std::string& path);

// Reads a kept message back: its recipients, subject, body, and its
// attachment written to a new file at attachmentPath. False with *why.
bool readKept(const std::string& eml, bool uuencode, const std::string& attachmentPath, Letter& out,
              std::string* why);

}  // namespace courier

#endif
