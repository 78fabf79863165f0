// SPDX-License-Identifier: MIT
// The message file of system mail: the body, a newline and the attachment
// in uuencode form, which mailx reads as its standard input.
#ifndef POSTWICK_DELIVERY_UUENCODE_H
#define POSTWICK_DELIVERY_UUENCODE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Why no message file was made.
struct PWMessageFailure {
    int error = 0;            // errno, 0 when there was nothing to make
    bool attachment = false;  // the attachment's, else the message file's
    bool notRegular = false;  // the attachment is no regular file
};

// Writes a new message file "tmpar" and six characters in tempFolder (mode
// 0600) holding the body and a newline, when there is a body, then the
// attachment uuencoded under its file name, when there is one. A body line
// that a reader could take for the start of an attachment (one beginning
// with "begin", after any '>') gets one more '>' in front, as mailbox
// files mark "From " lines. The attachment must be a regular file, read
// up to the size it had when opened; a message that would pass the file
// size limit is not written. Returns the file's path, to be freed with
// free(), or null: no folder, neither body nor attachment, or a file that
// could not be read or written whole, in which case no message file is
// left and *why (when given) says why.
char* pwUUEncode(const char* attachmentPath, const char* tempFolder, const char* body,
                 PWMessageFailure* why = nullptr);

// The body as it goes into the message: lines beginning like an
// attachment marked.
std::string pwMarkedBody(const char* body);

// Writes the uuencoded block of in, from its current position to its end
// or up to limit bytes, under name and the permission bits of in. False
// when in could not be read so far or the block could not be written.
bool UUEncodeInternal(FILE* in, FILE* out, const char* name, uint64_t limit = UINT64_MAX);

// The bytes of the uuencoded block of size bytes under name.
uint64_t pwUUEncodedSize(uint64_t size, const char* name);

// Reads up to n bytes and returns how many came: fewer only at the end of
// the stream or on an error (ferror tells which).
size_t readNBytesToBuf(FILE* in, unsigned char* buffer, size_t n);

// Writes the four characters of three bytes; false when they were not
// written.
bool threeToFour(const unsigned char three[3], FILE* out);

#endif
