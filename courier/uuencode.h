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

// The body with lines longer than 940 bytes broken (between characters):
// a line of a message may not pass 998 bytes (RFC 5322), and s-nail
// sends the whole text quoted-printable, which no uudecode reads, once a
// line has 950 (measured, s-nail 14.9.24). The '>' mark still fits.
std::string shortLines(std::string_view body);

// Writes the block of the file open as in (read with pread from offset
// 0) under name and mode to out. 0 or the errno; *readFailed tells whose.
int uuencodeFile(int in, int out, std::string_view name, unsigned mode, uint64_t* written,
                 bool* readFailed);

}  // namespace courier

#endif
