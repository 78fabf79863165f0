// SPDX-License-Identifier: MIT
// System mail: the message handed to mailx, which sends it by itself.
#ifndef POSTWICK_DELIVERY_SYSTEM_MAIL_H
#define POSTWICK_DELIVERY_SYSTEM_MAIL_H

// Hands one message to the courier program (delivery/courier.h), which
// composes it (a MIME message, or the body with the uuencoded attachment
// when the Email page asks for that form), runs mailx (the program at
// customPath when one is given, otherwise "mailx" found in $PATH) and
// tells how it went. The attachment, a readable regular file, is handed
// over open, so that the caller may remove its copy at once. Any of the
// strings but to and tempFolder may be null; to, cc and bcc are address
// lists already checked (pwCheckAddresses).
//
// Returns 0 when the courier runs (it is not waited for), -1 when nothing
// was started. Without a recipient, or with neither body nor attachment,
// nothing is shown; otherwise the user is told why: no mailx, an
// attachment that is not a readable regular file, or a courier that could
// not be started.
int sendByUCBMail(const char* to, const char* cc, const char* bcc, const char* customPath,
                  const char* attachmentPath, const char* subject, const char* body,
                  const char* tempFolder);

#endif
