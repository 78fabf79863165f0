// SPDX-License-Identifier: MIT
// Keeping a message that did not go out under unsent/, with its record
// and the marker that says the user has not been told yet.
#ifndef POSTWICK_COURIER_KEEP_H
#define POSTWICK_COURIER_KEEP_H

#include <string>

namespace courier {

// Opens unsent (made 0700 where missing, with the missing folders above
// it) after checking that no folder from dataHome down is a symlink or
// another user's and that unsent is the user's alone. The folder's
// descriptor, or -1 with the reason in *why.
int openUnsent(const std::string& dataHome, const std::string& unsent, std::string* why);

// Moves message (or copies it, across file systems) into unsent as
// message-XXXXXX.eml beside its record and an .untold marker. True with
// the .eml's path in *kept; false with *why and message left as it is.
bool keepMessage(const std::string& dataHome, const std::string& unsent, const std::string& message,
                 const std::string& record, std::string* kept, std::string* why);

// The ISO 8601 UTC time of now.
std::string nowUtc();

}  // namespace courier

#endif
