// SPDX-License-Identifier: MIT
// The uuencoded form of a message: the body, a newline and the attachment
// as a uuencoded block, for mail readers of old.
#ifndef POSTWICK_COURIER_UUENCODE_H
#define POSTWICK_COURIER_UUENCODE_H

#include <cstdint>
#include <string>
#include <string_view>

namespace courier {

// The body with a '>' in front of each line that uudecode would take for
// the start of a block: those that begin with "begin", and no other line.
std::string markedBody(std::string_view body);

// Writes the block of the file open as in (read with pread from offset
// 0) under name and mode to out. 0 or the errno; *readFailed tells whose.
int uuencodeFile(int in, int out, std::string_view name, unsigned mode, uint64_t* written,
                 bool* readFailed);

}  // namespace courier

#endif
