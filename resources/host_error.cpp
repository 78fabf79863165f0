// SPDX-License-Identifier: MIT
#include "resources/host_error.h"

#include <cstring>

#include "plugin/except.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"

// Turns host error codes and the plug-in's string ids into words, shown in the viewer's alerts or
// handed back for a longer message. Strings come through mdGetString, so they follow the user's
// language. The alert for a host error, the reason and miLocalized work inside HSQuietly and give
// up silently on a raise; the other alerts and the question let it through. miFilled builds on
// miLocalized.
void miAlertHostError(HSErrorCode code) {
    HSQuietly([&] {
        char buffer[1024];
        const char* message = Support::GetErrorString(code, buffer, 512);
        // The buffer may be reused here because the host's message is already known to be null or
        // empty.
        if ((!message || !*message) && code == kPWErrNoMemory)
            message = mdGetString(IDS_MAPIERR_NOMEMORY, buffer, sizeof buffer);
        if (message && *message) Viewer::AlertNote(message);
    });
}

void miHostErrorReason(HSErrorCode code, char* reason, size_t size) {
    reason[0] = '\0';
    HSQuietly([&] {
        const char* text = code ? Support::GetErrorString(code, reason, size) : nullptr;
        // The host may answer with a string of its own instead of filling reason, so that one is
        // copied over.
        if (text && text != reason) miStrncpySAFE(reason, text, size);
        if (!text) reason[0] = '\0';
    });
    // With "Disk full." n is 10 and the stop at index 9 becomes the end. An empty reason is left
    // alone, since n - 1 would wrap.
    size_t n = std::strlen(reason);
    if (n > 0 && reason[n - 1] == '.') reason[n - 1] = '\0';
}

namespace {

constexpr uint16_t kMessageSize = 1024;

}  // namespace

void miAlertString(StrIDS id) {
    char message[kMessageSize];
    if (!mdGetString(id, message, sizeof message)) message[0] = '\0';
    Viewer::AlertNote(message);
}

void miAlertFormatted(StrIDS format, const char* first, const char* second) {
    char text[kMessageSize];
    // Room for the arguments too: paths and the system's reasons.
    char message[kMessageSize * 2];
    if (!mdGetString(format, text, sizeof text)) text[0] = '\0';
    miSnprintfSAFE(message, sizeof message, text, first, second);
    Viewer::AlertNote(message);
}

bool miAskYesNo(const char* message) {
    HSText text = SupportExtra::TextCreateFromEncoded(message, kHSEncodingUTF8);
    int32_t answer = 0;
    // The alert holds text only by reference, so text is destroyed after ShowAlert has returned or
    // raised.
    HSWithCleanup(
        [&] {
            HVAlertRecord alert{};
            alert.size = sizeof alert;
            alert.iconKind = kHVAlertIconQuestion;
            alert.message = text;
            alert.firstIsDefault = 1;
            alert.buttonSet = kHVAlertButtonsYesNo;
            answer = Viewer::ShowAlert(&alert);
        },
        [&] { miDestroyTextQuietly(text); });
    return answer == 1;
}

std::string miLocalized(StrIDS id) {
    char buffer[kMessageSize];
    // Covers a raise that comes before mdGetString has written anything; the buffer is returned
    // either way.
    buffer[0] = '\0';
    HSQuietly([&] {
        if (!mdGetString(id, buffer, sizeof buffer)) buffer[0] = '\0';
    });
    return buffer;
}

std::string miFilled(StrIDS format, const std::string& a, const std::string& b,
                     const std::string& c, const std::string& d) {
    std::string text = miLocalized(format);
    // Room for the format and every argument.
    std::string line(text.size() + a.size() + b.size() + c.size() + d.size() + 64, '\0');
    miSnprintfSAFE(line.data(), static_cast<uint32_t>(line.size()), text.c_str(), a.c_str(),
                   b.c_str(), c.c_str(), d.c_str());
    // Cuts the spare zeros off, so that size() matches the text written.
    line.resize(std::strlen(line.c_str()));
    return line;
}
