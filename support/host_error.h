// Telling the user about a failure of the host in the host's own words.
#ifndef POSTWICK_SUPPORT_HOST_ERROR_H
#define POSTWICK_SUPPORT_HOST_ERROR_H

#include "plugin/hft.h"

// Shows the host's message for code with the viewer's note alert; shows
// nothing when the host has none. Never raises.
void miAlertHostError(HSErrorCode code);

#endif
