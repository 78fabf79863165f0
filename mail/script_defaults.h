// SPDX-License-Identifier: MIT
// The default addresses, subject and body that a document's own script
// gives for its mail (its "emailDefaultParams"), copied into a new mail
// request record before the send flow runs.
#ifndef POSTWICK_MAIL_SCRIPT_DEFAULTS_H
#define POSTWICK_MAIL_SCRIPT_DEFAULTS_H

#include "plugin/hft.h"
#include "support/ces.h"

// Fills the record's "to", "cc", "bcc", "subject" and "message" from the
// document's script defaults, keeping what the record already holds.
// Nothing without the script table, a document or a record. A failure of
// the script engine (the defaults' function threw, or never ended) is
// raised to the caller's frame, with the script's message as the record's
// "error" when the failure has no host code of its own; a failure to
// store a field is not raised.
void iSetCabFromJSDocObject(PDDoc doc, HSCabinet record);

// Puts the value's string form under key as a text, unless the record
// already has the key and overwrite is false. Never fails: the key is
// then left as it was.
void iSetCabFromESVal(HSCabinet record, const char* key, const CES::Val& value, bool overwrite);

#endif
