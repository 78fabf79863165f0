// SPDX-License-Identifier: MIT
// Temporary copies of documents, and the name a document goes by: the
// name of its copy and the default subject of its mail.
#ifndef POSTWICK_MAIL_TEMP_COPY_H
#define POSTWICK_MAIL_TEMP_COPY_H

#include "plugin/hft.h"

// The name of a document without one.
constexpr const char* kDefaultDocumentName = "Document.pdf";

// Saves the document of the view, with the user's changes or without them,
// to a file named after it in a new private folder of its own ("tmpar" and
// six characters) inside the plug-in's temporary folder, so that no two
// sends ever share a copy. The new path (on the default file system, the
// caller releases it, and removes the file and its folder with
// pwRemoveTemporaryCopy), or null when the view is closed or anything
// failed; never raises.
HSPathName SaveTemporaryCopyOfDocument(HVDoc view, HSBool includeChanges);

// A send's copy, made as above: its folder is noted, so that once a
// client was handed the copy, both go when the client is done with them
// (pwHoldForClient). Why a temporary copy was not made.
struct PWCopyFailure {
    HSErrorCode code = 0;   // the host's code; 0 when the view closed
    bool noFolder = false;  // the temporary folder could not be had
};
HSPathName pwSaveTemporaryCopy(HVDoc view, HSBool includeChanges, PWCopyFailure* why);

// Removes a copy made above, and its folder.
void pwRemoveTemporaryCopy(HSFileSys fs, HSPathName copy);

// A new text the caller owns: the file name of the URL of a document
// opened from the web, else the title of its window; "Document.pdf" when
// that is empty. Null only when the host failed before a text was made;
// never raises.
HSText GetDocumentName(HVDoc view);

// Makes bytes (a name in the host encoding) a name that stays directly
// inside a folder: '/' and control characters become '_'. The name to
// use: bytes, or "Document.pdf" when bytes is empty, "." or "..".
const char* pwSafeFileName(char* bytes);

// Decodes url in place and answers where its file-name part starts: after
// the last '/', cut at the first '?'. Decoding comes first, so an escaped
// '/' or '?' separates too.
char* GetUrlFileName(char* url);
// Decodes %-escapes in place; an escape without two hexadecimal digits is
// dropped with every character it read.
void UrlDecode(char* str);
// One hexadecimal digit at p, 0 to 15, moving p on; -1 for any other
// character (still consumed), and at the end without moving.
int GetHexNibble(char*& p);

#endif
