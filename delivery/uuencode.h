// The message file of system mail: the body, a newline and the attachment
// in uuencode form, which mailx reads as its standard input.
#ifndef POSTWICK_DELIVERY_UUENCODE_H
#define POSTWICK_DELIVERY_UUENCODE_H

#include <cstddef>
#include <cstdio>

// Writes a new message file "tmpar" and six characters in tempFolder (mode
// 0600) holding the body and a newline, when there is a body, then the
// attachment uuencoded under its file name, when there is one. Returns the
// file's path, to be freed with free(), or null: no folder, neither body
// nor attachment, or a file that could not be read or written whole, in
// which case no message file is left.
char* pwUUEncode(const char* attachmentPath, const char* tempFolder, const char* body);

// Writes the uuencoded block of in, from its current position to its end,
// under name and the permission bits of in. False when in could not be
// read to its end or the block could not be written.
bool UUEncodeInternal(FILE* in, FILE* out, const char* name);

// Reads up to n bytes and returns how many came: fewer only at the end of
// the stream or on an error (ferror tells which).
size_t readNBytesToBuf(FILE* in, unsigned char* buffer, size_t n);

// Writes the four characters of three bytes; false when they were not
// written.
bool threeToFour(const unsigned char three[3], FILE* out);

#endif
