// SPDX-License-Identifier: MIT
// The plug-in's side of postwick-courier, the program of the project that
// owns each system-mail send: it composes the message, runs mailx, waits
// for it, keeps a failed message and tells how it went, whether the viewer
// still runs or not. Keeping the MIME composition there keeps a MIME
// library and every wait out of the viewer's process.
#ifndef POSTWICK_DELIVERY_COURIER_H
#define POSTWICK_DELIVERY_COURIER_H

#include <sys/types.h>

#include <string>

#include "support/string_ids.h"

// The courier's path, or empty when neither place holds it: beside the
// plug-in's own file (a build tree), else LIBDIR/postwick/ relative to the
// plug-in's folder LIBDIR/folvane/plug_ins/. Throws std::bad_alloc.
std::string pwCourierPath();

// The folder below which kept messages lie ($XDG_DATA_HOME when absolute,
// else ~/.local/share) and the folder of kept messages in it; empty when
// there is no home.
std::string pwDataHome();
std::string pwUnsentFolder();

// What a check of the three address fields found.
struct PWAddressProblem {
    enum class Kind { None, EmptyTo, NotAnAddress, NoCourier } kind = Kind::None;
    std::string field;    // "to", "cc" or "bcc"
    std::string address;  // the piece as typed
    std::string courier;  // NoCourier: the program that could not run
    int error = 0;        // NoCourier: why
};

// Whether to, cc and bcc (UTF-8) are address lists mailx can be given
// without misreading any of them, as the courier's parser reads them; the
// problem otherwise. Shows nothing, never raises. Throws std::bad_alloc.
bool pwCheckAddresses(const char* to, const char* cc, const char* bcc, PWAddressProblem& problem);

// Why the courier at that path did not start, in the user's words (the
// format of the courier and the system's reason): to reinstall it when it
// is missing or cannot be run.
StrIDS pwCourierStartString(int error);
std::string pwCourierStartText(const std::string& courier, int error);

// The problem in the user's words, for an alert or a record's "error".
std::string pwAddressProblemText(const PWAddressProblem& problem);

// One send handed to the courier. The strings are UTF-8; any but mailx
// may be null.
struct PWCourierSend {
    const char* to = nullptr;
    const char* cc = nullptr;
    const char* bcc = nullptr;
    const char* subject = nullptr;
    const char* body = nullptr;
    const char* mailx = nullptr;  // the program, already found
    bool uuencoded = false;       // the old form: the document uuencoded in the text
    int attachment = -1;          // a regular file open for reading, or -1
    const char* attachmentName = nullptr;
    mode_t attachmentMode = 0600;
    const char* kept = nullptr;        // set: send this kept message again instead
    const char* workFolder = nullptr;  // the plug-in's temporary folder
};

// Starts the courier on one send; true once it runs. How the send went is
// told at the viewer's next idle moment after the courier ended: an alert
// for a failure, nothing for a success. False when the courier could not
// be started, with *courier (when given) naming the program tried and
// *error the system's reason. The attachment descriptor stays the
// caller's.
bool pwStartCourier(const PWCourierSend& send, std::string* courier, int* error);

// The size in bytes of the message a send would give mailx: what the
// warning before a large send names.
unsigned long long pwMessageSize(unsigned long long attachmentSize, size_t textSize,
                                 bool uuencoded);

#endif
