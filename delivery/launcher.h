// SPDX-License-Identifier: MIT
// Handing a message to the user's graphical or terminal mail client: the
// client is started with the message filled in and left to run.
#ifndef POSTWICK_DELIVERY_LAUNCHER_H
#define POSTWICK_DELIVERY_LAUNCHER_H

// Starts the client named by identifier ("kmail", "evolution", "mutt",
// "netscape", "mozilla", "thunderbird", or "xdg-email" for the desktop's
// default client), or the program at customPath when that is given,
// with the recipients, subject, body and attachment (a UTF-8 path) filled
// in; any argument but identifier may be null. Each value is written in
// the syntax the client reads, so that it arrives as it was given and can
// add no other field, recipient or file. Mutt runs inside xterm and reads
// the body from a file made for it.
//
// Returns 0 when the client's program runs and -1 when nothing was
// started: an identifier without a command line (nothing shown), a program
// or xterm not found in $PATH, for xdg-email a value it cannot be handed
// safely, or a program that could not be executed (the user is told, with
// the system's reason). The client is not waited
// for. A host failure, or no memory, is raised after everything taken was
// given back: the caller runs this inside a host exception frame.
int passOnToClient(const char* to, const char* cc, const char* bcc, const char* identifier,
                   const char* customPath, const char* attachment, const char* subject,
                   const char* body);

// True when identifier names a client with a command line.
bool pwKnownClient(const char* identifier);

// Tells the user that program could not be started, and the system's
// reason (an errno value).
void pwAlertStartFailed(const char* program, int reason);

#endif
