// SPDX-License-Identifier: MIT
#include "resources/host_error.h"

#include "plugin/except.h"
#include "resources/strings.h"

void miAlertHostError(HSErrorCode code) {
    HSQuietly([&] {
        char buffer[1024];
        const char* message = Support::GetErrorString(code, buffer, 512);
        if ((!message || !*message) && code == kPWErrNoMemory)
            message = mdGetString(IDS_MAPIERR_NOMEMORY, buffer, sizeof buffer);
        if (message && *message) Viewer::AlertNote(message);
    });
}
