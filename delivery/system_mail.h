// System mail: the message handed to mailx, which sends it by itself.
#ifndef POSTWICK_DELIVERY_SYSTEM_MAIL_H
#define POSTWICK_DELIVERY_SYSTEM_MAIL_H

// Starts mailx (the program at customPath when one is given, otherwise
// "mailx" found in $PATH) with the subject and the recipients as its
// arguments, in the line that program's kind of mailx reads, and as its
// standard input, a message file in tempFolder holding the body and the
// uuencoded attachment. Any of the strings but
// to and tempFolder may be null. The message file's name is gone once
// mailx holds it open; the viewer's own descriptors are left as they are.
//
// Returns 0 when mailx was started (it is not waited for, and a program
// that cannot be executed ends its child with status 1), -1 when nothing
// was started: no recipient, no mailx, neither body nor attachment, an
// attachment that cannot be read whole, or no message file. Shows nothing.
int sendByUCBMail(const char* to, const char* cc, const char* bcc, const char* customPath,
                  const char* attachmentPath, const char* subject, const char* body,
                  const char* tempFolder);

#endif
