// SPDX-License-Identifier: MIT
// The keys of a mail request record, a host cabinet that carries one
// request from the Email command or another plug-in down to the mail
// client. Shared by the layers that fill it and the one that reads it.
#ifndef POSTWICK_SUPPORT_MAIL_KEYS_H
#define POSTWICK_SUPPORT_MAIL_KEYS_H

#include <cstdint>

#include "plugin/errors.h"

constexpr const char* kMailTo = "to";                          // text
constexpr const char* kMailCc = "cc";                          // text
constexpr const char* kMailBcc = "bcc";                        // text
constexpr const char* kMailSubject = "subject";                // text
constexpr const char* kMailMessage = "message";                // text: the body
constexpr const char* kMailAttachment = "attachment";          // path
constexpr const char* kMailAttachment1 = "attachment1";        // any: a second file
constexpr const char* kMailTemporary = "temporary";            // boolean: attachment is our copy
constexpr const char* kMailLink = "link";                      // boolean
constexpr const char* kMailAsk = "ask";                        // boolean, true when absent
constexpr const char* kMailDiscardChanges = "discardchanges";  // boolean
constexpr const char* kMailSilent = "silent";                  // boolean
constexpr const char* kMailFromForm = "fromForm";              // boolean
constexpr const char* kMailError = "error";                    // text
constexpr const char* kMailReport = "report";                  // boolean

// The codes a failed send raises, kPWErrSendFailed and kPWErrReported,
// are with the plug-in's other codes (plugin/errors.h).

#endif
