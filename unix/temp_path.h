// SPDX-License-Identifier: MIT
// The plug-in's temporary folder inside the viewer's temporary folder.
#ifndef POSTWICK_UNIX_TEMP_PATH_H
#define POSTWICK_UNIX_TEMP_PATH_H

#include "plugin/hft.h"

// A new path naming the folder "Postwick" inside the viewer's temporary
// folder, created when missing; the caller releases it on the default file
// system. Null on any failure, with the host's code in *why (when given);
// never raises.
HSPathName GetTempPath(HSErrorCode* why = nullptr);

// Checks at start-up that the plug-in's temporary folder can be had, and
// shows the user why not once when it cannot; empty per-send folders that
// an earlier run left behind go. Never raises.
void pwCheckTempFolderAtStartUp();

// Tells the user that the temporary folder cannot be used, and the host's
// reason for code why.
void pwAlertTempFolder(HSErrorCode why);

#endif
