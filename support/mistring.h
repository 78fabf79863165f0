// SPDX-License-Identifier: MIT
// Portable string and character utilities.
//
// Most functions take an "mi string": a char buffer holding either a
// NUL-terminated byte string or, when its first two bytes are 0xFE 0xFF, a
// UTF-16 big-endian string ending in a zero unit. Lengths are in bytes; a
// UCS-form length counts the two mark bytes and not the terminator, and a
// copy of a string of length n needs n + 2 bytes.
//
// The miUCSIsSpace/miUCSStrip/miUCSStripAll family works instead on arrays
// of 16-bit units in the machine's byte order, optionally led by U+FEFF.
#ifndef POSTWICK_SUPPORT_MISTRING_H
#define POSTWICK_SUPPORT_MISTRING_H

#include <cstdarg>
#include <cstdint>

#include "plugin/host_calls.h"

extern "C" {

// Lengths and comparison
PW_EXPORT uint32_t miStrlen(char const* str);
PW_EXPORT uint32_t miUCSStrlen(char const* str);
PW_EXPORT int miStrcmp(char const* lhs, char const* rhs);
PW_EXPORT int miStrncmp(char const* a, char const* b, uint32_t n);
PW_EXPORT int miUCSStrncmp(char const* a, char const* b, uint32_t n);
PW_EXPORT int miUCSStrnicmp(char const* a, char const* b, uint32_t n);
PW_EXPORT int miStricmp(char const* a, char const* b);
PW_EXPORT HSBool miStrEq(char const* a, char const* b);
PW_EXPORT HSBool miStrEmpty(char const* s);
PW_EXPORT uint32_t miCountStr(char const* s, char const* sub);

// Searching
PW_EXPORT char* miStrchr(char* str, int ch);
PW_EXPORT char* miUCSStrchr_(char const* str, int ch);
PW_EXPORT char* miStrrchr(char const* str, int ch);
PW_EXPORT char* miStrstr(char const* str, char const* sub);

// Copying and appending
PW_EXPORT char* miStrcpySAFE(char* dst, char const* src);
PW_EXPORT HSBool miStrncpySAFE(char* dst, char const* src, uint32_t size);
PW_EXPORT HSBool miStrncpy_StandardSAFE(char* dst, char const* src, uint32_t n);
PW_EXPORT char* miStrcpy_localSAFE(char* dst, char const* src);
PW_EXPORT char* miStrcat_localSAFE(char* dst, char const* src);
PW_EXPORT char* miStrcatSAFE(char* dst, char const* src);
PW_EXPORT HSBool miStrncatSAFE(char* dst, char const* src, uint32_t size);
PW_EXPORT void* miMemsetSAFE(void* dst, int value, uint32_t size);
PW_EXPORT void miMemcpySAFE(void* dst, void const* src, uint32_t size);
PW_EXPORT void* miMemmoveSAFE(void* dst, void const* src, uint32_t size);
PW_EXPORT char* miReplaceStrSAFE(char* dst, char const* src, char const* find, char const* repl);
PW_EXPORT char* miReplaceStrExSAFE(char* dst, char const* src, char const* find, uint32_t findLen,
                                   char const* repl, uint32_t replLen);

// Formatting
PW_EXPORT int miSprintfSAFE(char* dst, char const* format, ...)
    __attribute__((format(printf, 2, 3)));
PW_EXPORT int miSnprintfSAFE(char* dst, uint32_t size, char const* format, ...)
    __attribute__((format(printf, 3, 4)));
PW_EXPORT int miVsprintfSAFE(char* dst, char const* format, va_list args)
    __attribute__((format(printf, 2, 0)));
PW_EXPORT int miVsnprintfSAFE(char* dst, uint32_t size, char const* format, va_list args)
    __attribute__((format(printf, 3, 0)));
PW_EXPORT char* miItoa(int32_t value, char* dst);
PW_EXPORT char* miStrftime(char const* format);

// Case, numbers and in-place edits
PW_EXPORT int32_t miAtoi(char const* s);
PW_EXPORT long miAtol(char const* s);
PW_EXPORT char* miStrlwr(char* s);
PW_EXPORT char* miStrupr(char* s);
PW_EXPORT char* miTranslate(char* s, char from, char to);
PW_EXPORT char* miSubstituteDots(char* path);
PW_EXPORT int32_t miFloor(double x);
PW_EXPORT int32_t miCeil(double x);
PW_EXPORT int32_t miRoundToInt(double x);

// Fields: miSnarf copies into out (max bytes, terminator included) the text
// between the first start and the next end and returns the position after
// end, or null when either is missing. miSnarfEntry reads the
// comma-separated field at *pos into a new host block; with keepQuotes set
// the double quotes stay in the field.
PW_EXPORT char* miSnarf(char const* s, char const* start, char const* end, char* out, uint32_t max);
PW_EXPORT char* miSnarfEntry(char const* s, uint32_t* pos, HSBool keepQuotes);

// Characters
PW_EXPORT HSBool miIsspace(int c);
PW_EXPORT HSBool miUCSIsSpace(uint16_t unit);
PW_EXPORT HSBool miUCSIsComma(uint16_t unit);
PW_EXPORT HSBool miUCSIsQuote(uint16_t unit, uint16_t* partner);
PW_EXPORT HSBool miUCSIsDigit(uint16_t unit, HSBool asciiOnly);
PW_EXPORT uint16_t miGetUserNativeZeroDigit(void);
PW_EXPORT HSBool miIsCurrentKeyBoardRightToLeft(void);

// Whitespace: 1 when something is left.
PW_EXPORT HSBool miUCSStrip(uint16_t* units);
PW_EXPORT HSBool miUCSStripAll(uint16_t* units);
PW_EXPORT HSBool miStrip(char* s);
PW_EXPORT HSBool miStripAll(char* s);

}  // extern "C"

// C++ overloads.
PW_EXPORT char const* miStrchr(char const* str, int ch);
// Code points above U+FFFF match a surrogate pair.
PW_EXPORT unsigned short const* miUCSStrchr(unsigned short const* str, unsigned long cp);
PW_EXPORT unsigned short const* miUCSStrrchr(unsigned short const* str, unsigned long cp);
// Both strings in the UCS form; finds the units of sub (after its mark).
PW_EXPORT char const* miUCSStrstr(char const* str, char const* sub);

#endif
