// SPDX-License-Identifier: MIT
// System mail: the message handed to mailx, which sends it by itself.
#ifndef POSTWICK_DELIVERY_SYSTEM_MAIL_H
#define POSTWICK_DELIVERY_SYSTEM_MAIL_H

// Starts mailx (the program at customPath when one is given, otherwise
// "mailx" found in $PATH) with the subject and the recipients as its
// arguments, in the line that program's kind of mailx reads, and as its
// standard input, a message file in tempFolder holding the body and the
// uuencoded attachment. Any of the strings but to and tempFolder may be
// null. The message file stays until mailx has ended well; when it fails,
// the message is kept in the user's data folder and the user told where
// (see pwStartProcess).
//
// Returns 0 when mailx runs (it is not waited for), -1 when nothing was
// started. Without a recipient, or with neither body nor attachment,
// nothing is shown; otherwise the user is told why: no mailx, an
// attachment that is not a readable regular file, a message file that
// could not be written (with the system's reason), or a mailx that could
// not be executed (and where the message was kept).
int sendByUCBMail(const char* to, const char* cc, const char* bcc, const char* customPath,
                  const char* attachmentPath, const char* subject, const char* body,
                  const char* tempFolder);

#endif
