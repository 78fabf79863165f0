/*
 * Looks up an error code's text and alerts with it inside one HSQuietly frame, which stops raises.
 */
#include "support/host_error.h"

#include "plugin/except.h"

void miAlertHostError(HSErrorCode code) {
    HSQuietly([&] {
        char buffer[512];
        const char* message = Support::GetErrorString(code, buffer, sizeof buffer);
        if (message && *message) Viewer::AlertNote(message);
    });
}
