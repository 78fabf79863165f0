// SPDX-License-Identifier: MIT
// The outbox: messages System Mail kept because they could not be sent,
// told of at the viewer's next start when their failure could not be told
// before (the viewer had quit), and sent again on the user's word.
#ifndef POSTWICK_DELIVERY_OUTBOX_H
#define POSTWICK_DELIVERY_OUTBOX_H

#include <string>
#include <vector>

// One kept message whose failure is still to be told.
struct PWKeptMessage {
    std::string message;  // the .eml
    std::string marker;   // its .untold
    std::string subject, recipients, when, why;
    bool uuencoded = false;
    bool resend = true;  // false: it reached some of its recipients already
};

// The kept messages of folder still to be told, oldest first, at most
// limit of them. Only a private folder of the user's is read (0700, owned,
// no symlink on its path from dataHome down); records are read as outside
// input. Throws std::bad_alloc.
std::vector<PWKeptMessage> pwUntoldMessages(const std::string& folder, const std::string& dataHome,
                                            size_t limit);

// Whether folder is the user's own private folder: a real folder (no
// symlink from dataHome down to it), owned by the user, closed to others.
// The reason otherwise, in the system's words.
bool pwPrivateFolder(const std::string& folder, const std::string& dataHome, std::string* why);

// The idle work of delivery, about once a second: the started programs
// that ended are told of, and once per run, at the first idle moment,
// the untold kept messages (see pwTellUntoldMessages). Never raises.
void pwDeliveryIdle();

// Tells the user of the kept messages still to be told, in one alert that
// asks whether to send them again; each is told once. On yes, each that
// may be sent again goes to the courier with today's System Mail. Never
// raises.
void pwTellUntoldMessages();

// At term: the started programs forgotten (they outlive the plug-in) and
// the outbox to be told again at the next start.
void pwDeliveryTerm();

#endif
