// SPDX-License-Identifier: MIT
// Escaping a text for a mail client's command line.
#ifndef POSTWICK_DELIVERY_ESCAPE_H
#define POSTWICK_DELIVERY_ESCAPE_H

// A new string in host memory (freed with Support::MemFree): text with
// each separator written as replacement (when escapeSeparator) and each
// double quote as a backslash and the quote (when escapeQuotes). Null for
// a null text or when the host has no memory. With neither flag, or with
// escapeSeparator and a null replacement (whatever escapeQuotes says), a
// plain copy.
char* DoEscapeSeparatorAndQuotes(const char* text, char separator, const char* replacement,
                                 bool escapeSeparator, bool escapeQuotes);

#endif
