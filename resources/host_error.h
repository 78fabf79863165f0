// SPDX-License-Identifier: MIT
// Telling the user about a failure of the host in the host's own words.
#ifndef POSTWICK_RESOURCES_HOST_ERROR_H
#define POSTWICK_RESOURCES_HOST_ERROR_H

#include "plugin/hft.h"

// Shows the host's message for code with the viewer's note alert. The
// plug-in's own out-of-memory code, which the host cannot know, is shown
// with the plug-in's message for it; any other code without a message
// shows nothing. Never raises.
void miAlertHostError(HSErrorCode code);

#endif
