// SPDX-License-Identifier: MIT
// CHSText: a value class that owns one host text and converts it to and
// from byte strings in the encodings the plug-in needs. The host does
// every conversion; the class chooses the operation and who frees what.
//
// A CHSText is in one of three states, each valid for every member:
// empty with a handle (default constructed), holding text, or null (no
// handle: after erase, after set from a null handle, after stripping
// everything away, or when the handle was taken out). Null counts as
// empty.
//
// Members that call the host pass its raises on to the caller's host
// exception frame, except the conversions (getStringCopy, getString and
// what is built on them), which answer null when the host cannot convert.
#ifndef POSTWICK_SUPPORT_HSTEXT_H
#define POSTWICK_SUPPORT_HSTEXT_H

#include <cstddef>
#include <cstdint>

#include "plugin/host_calls.h"
#include "support/string_ids.h"

class CHSText {
public:
    // The byte representation of a conversion, each with its parameter.
    enum encodingType : int32_t {
        pdText = 0,               // PDF text string (an mi string); no parameter
        scriptText = 1,           // bytes in a host script; the script code
        encodedText = 2,          // bytes in a host encoding; the encoding
        docEncodedText = 3,       // the document layer's host encoding, asked each time
        languageEncodedText = 4,  // the viewer's language encoding, asked each time
        unicodeText = 5,          // the Unicode format: 0 UTF-16BE, 1 UTF-16 host order, 2 UTF-8
        ucsMarkedText = 6,        // 0xFE 0xFF, UTF-16BE and a zero unit; getStringCopy only
    };

    CHSText();
    CHSText(CHSText const& other);
    explicit CHSText(HSText const* text);
    explicit CHSText(unsigned long value);  // decimal, as a 32-bit number
    explicit CHSText(char c);               // one-byte PDF text string
    // The bytes of a PDF string, name or stream (the stream's whole decoded
    // contents): a PDF text string when flag is 0; otherwise in the
    // document layer's host encoding when param is -1, else in the host
    // script param. An object of any other type gives an empty text. A
    // raise of the host goes on once the stream is closed: made inside a
    // frame.
    CHSText(CosObj obj, unsigned short flag, long param);
    ~CHSText();
    CHSText& operator=(CHSText const& other);

    // The handle, which stays owned by this object.
    HSText getHSText() const { return m_text; }
    // Takes ownership of a text the caller created (the object is erased
    // first); release() hands the handle back and leaves the object null.
    void adopt(HSText text);
    HSText release();

    // The flag is accepted and has no effect.
    void erase(bool all = true);
    void ensure();
    void makeEmpty();

    void set(HSText const& text);
    // Does nothing when the host's extra support table was not obtained.
    void set(char const* str, encodingType type, long param);
    void set(char const* str, long len, encodingType type, long param);
    void set(StrIDS id);  // defined with the strings, in resources/
    void set(long value);
    // len in units (bytes for UTF-8); 0: up to the zero unit.
    void set(unsigned short const* units, long len, short format);

    static long getDefaultFormat(encodingType type);

    bool isEmpty() const;
    // A new host block the caller frees with the host's free operation,
    // or null; lengths are in bytes.
    char* getStringCopy(long* outLen, encodingType type, long param) const;
    // As getStringCopy for types 0 to 5, but the result belongs to the
    // object (pdText) or to the host text (types 1 to 5, valid until the
    // next such call on the text or until it changes).
    char const* getString(long* outLen, encodingType type, long param);
    long len(encodingType type, long param) const;
    unsigned long charLen() const;
    // The unit at index in the host-order UTF-16 form, 0 at or past the end.
    unsigned short operator[](unsigned long index) const;

    void stripSpaces(bool all);
    void normalizeEndOfLineFast();
    // Maps the digits of one script to another, each named by its zero
    // digit; unknown zero digits change nothing.
    void replaceDigits(unsigned long fromZero, unsigned long toZero);

    CHSText& operator+=(HSText const* text);
    // This text followed by text; this object is unchanged.
    CHSText operator+(HSText const& text) const;
    void appendInt32(long value);
    // The second argument is accepted and has no effect.
    void appendUns32(unsigned long value, short unused);

    // 0 when both are null, -1 when only this one is, 1 when only the
    // other is; otherwise the host's comparison.
    int compare(CHSText const& other) const;
    int compareCaseSensitive(CHSText const& other) const;
    // Index in units of the first occurrence, -1 when there is none.
    long find(HSText const& text) const;
    void replace(CHSText const& what, CHSText const& with);
    // what is an mi string (a PDF text string).
    void replace(char const* what, CHSText const& with);

    bool canPDEncode() const;
    HSAtom getHSAtom() const;  // 0xFFFF for an empty text
    int32_t getBestEncoding() const;
    int32_t valueAsHSInt32() const;

    // Puts into out the text between the first start and the next end and
    // returns the unit index after end; -1 (out empty) when either is
    // missing.
    long snarf(CHSText const& start, CHSText const& end, CHSText& out) const;
    // Reads the comma-separated field at *pos (a unit index): leading and
    // trailing blanks go, double quotes group (kept with keepQuotes),
    // backslash escapes \n and \r; *pos moves past the comma.
    CHSText snarfEntry(unsigned long* pos, bool keepQuotes) const;

private:
    struct Adopt {};
    CHSText(Adopt, HSText text) : m_text(text) {}
    // A zero-terminated host-order UTF-16 copy in a host block, or null.
    unsigned short* unitsCopy() const;
    // Replaces the text by units and frees them, also when the host raises,
    // which then goes on to the caller.
    void setUnitsAndFree(unsigned short* units);

    HSText m_text = nullptr;
    char* m_cache = nullptr;  // the pdText form that getString handed out
};

// Zero-terminated 16-bit strings.
unsigned long utf16len(unsigned short const* units);
unsigned long utf16bytelen(unsigned short const* units);
unsigned short const* utf16strstr(unsigned short const* str, unsigned short const* sub);
// Narrowing keeps the low byte of each unit.
int utf16tomb(char* dst, unsigned short unit);
// Narrows up to the zero unit into at most size bytes, terminator
// included; returns the bytes written before the terminator.
unsigned long utf16tombs(char* dst, unsigned short const* src, unsigned long size);
int unix_wtoi(unsigned short const* units);

#endif
