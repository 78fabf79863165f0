// SPDX-License-Identifier: MIT
// Telling the user with the viewer's note alert: a failure of the host in
// the host's own words, or one of the plug-in's strings.
#ifndef POSTWICK_RESOURCES_HOST_ERROR_H
#define POSTWICK_RESOURCES_HOST_ERROR_H

#include <cstddef>
#include <string>

#include "plugin/hft.h"
#include "support/string_ids.h"

// Shows the host's message for code with the viewer's note alert. The
// plug-in's own out-of-memory code, which the host cannot know, is shown
// with the plug-in's message for it; any other code without a message
// shows nothing. Never raises.
void miAlertHostError(HSErrorCode code);

// The host's words for code in reason (empty when code is 0 or the host
// has none), without their final '.', so that a message of the plug-in's
// can go on after them. Never raises.
void miHostErrorReason(HSErrorCode code, char* reason, size_t size);

// Shows the string of id (an empty alert when it is missing), or that
// string as the format of one or two strings. A raise is passed on.
void miAlertString(StrIDS id);
void miAlertFormatted(StrIDS format, const char* first, const char* second = nullptr);

// The string of id (empty when it is missing), and that string as the
// format of up to four strings. Never raise.
std::string miLocalized(StrIDS id);
std::string miFilled(StrIDS format, const std::string& a, const std::string& b = {},
                     const std::string& c = {}, const std::string& d = {});

// Asks message (UTF-8) with the viewer's question alert, Yes the default
// of Yes and No; true for Yes. A raise is passed on, once the alert's text
// is given back.
bool miAskYesNo(const char* message);

#endif
