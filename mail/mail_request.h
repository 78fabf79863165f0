// SPDX-License-Identifier: MIT
// The mail request record: one host cabinet per request (keys in
// support/mail_keys.h), and the small functions that fill it, report what
// went wrong and remove a temporary attachment.
#ifndef POSTWICK_MAIL_MAIL_REQUEST_H
#define POSTWICK_MAIL_MAIL_REQUEST_H

#include "plugin/hft.h"
#include "support/mail_keys.h"

// Hands text to the cabinet under key, or destroys it when the cabinet
// raised before taking it; the raise goes on.
void PWPutOwnedText(HSCabinet record, const char* key, HSText text);
// Stores str under key as a text in the host encoding; a null or empty
// string stores nothing and leaves an earlier value.
void PutCabText(HSCabinet record, const char* key, const char* str);
// When "temporary" is true, deletes the file named by "attachment". The
// keys stay.
void DeleteTempAttachment(HSCabinet record);
// Shows the record's "error", or else the host's message for code, or
// else "The message could not be created.". Never raises.
void ReportErrorSimple(HSCabinet record, HSErrorCode code);
// Copies work's "error" into caller's (when given), then, when work has
// "report" true and an "error", shows it and raises kPWErrReported.
void ReportErrorFancy(HSCabinet work, HSCabinet caller, HSErrorCode code);
// The message of the current host error, without one trailing full stop,
// into buffer (at least 512 bytes; null: nothing). Never raises.
void LookupError(char* buffer);
// Nothing to do on this platform.
void SetCabinetParentWindow(HSCabinet record, HVDoc doc);

#endif
