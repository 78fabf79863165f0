// SPDX-License-Identifier: MIT
#include "delivery/system_mail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "delivery/escape.h"
#include "delivery/launcher.h"
#include "delivery/mailx_flavour.h"
#include "delivery/process_start.h"
#include "delivery/uuencode.h"
#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "unix/exec_search.h"

namespace {

// mailx writes its arguments into the header lines: a line feed or a
// carriage return there would end a header early and begin another one
// (a recipient the user never saw), and other control characters have no
// place in a header either.
void blankControlCharacters(char* text) {
    for (char* p = text; *p; ++p) {
        auto c = static_cast<unsigned char>(*p);
        if (c < 0x20 || c == 0x7F) *p = ' ';
    }
}

// A recipient word as mailx is given it, in host memory. Mailers take a
// recipient that begins with '|' for a command to pipe the message into.
char* recipientWord(const char* recipients) {
    char* word = DoEscapeSeparatorAndQuotes(recipients ? recipients : "", '|', " ", true, false);
    if (word) blankControlCharacters(word);
    return word;
}

char* subjectWord(const char* subject) {
    char* word = DoEscapeSeparatorAndQuotes(subject ? subject : "", 0, nullptr, false, false);
    if (word) blankControlCharacters(word);
    return word;
}

// The message file for the child alone: read-only, closed on exec in every
// other program, and never on 0, 1 or 2, where a viewer started without
// them would otherwise have it (the child would then lose it at exec, or
// take it for its output).
int openMessage(const char* path) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && fd <= 2) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        close(fd);
        fd = moved;
    }
    return fd;
}

// The header of a kept message: what mailx was to be given besides it.
std::string keptHeader(const char* to, const char* cc, const char* bcc, const char* subject) {
    std::string header;
    auto line = [&](const char* name, const char* value) {
        if (value && *value) header += std::string(name) + ": " + value + "\n";
    };
    line("To", to);
    line("Cc", cc);
    line("Bcc", bcc);
    line("Subject", subject);
    return header + "\n";
}

constexpr uint16_t kMessageSize = 1024;

// The words mailx is given, in host memory; null where one could not be
// made.
struct Words {
    char* subject;
    char* to;
    char* cc;
    char* bcc;
};

// What the user is told, once everything is given back.
struct Outcome {
    enum class Told { Nothing, NotFound, NoMessage, NotStarted } told = Told::Nothing;
    PWMessageFailure why;
    int startError = 0;
    char program[512] = "";
    char* kept = nullptr;  // where the unsent message was kept (free)
};
using Told = Outcome::Told;

// Why the message file could not be made, in the user's words.
void alertNoMessage(const PWMessageFailure& why, const char* attachment, const char* folder) {
    if (why.attachment && why.notRegular) {
        miAlertFormatted(IDS_MAILERR_NOT_A_FILE, attachment, nullptr);
    } else if (why.attachment) {
        miAlertFormatted(IDS_MAILERR_CANNOT_READ, attachment, strerror(why.error));
    } else {
        miAlertFormatted(IDS_MAILERR_CANNOT_WRITE, folder, strerror(why.error));
    }
}

// One alert for a mailx that did not start: why, and where the message
// was kept. Nothing of its own is held while the host may raise: the path
// of the kept message is copied and given back first.
void alertNotStarted(Outcome& out) {
    char kept[kMessageSize * 2] = "";
    bool wasKept = out.kept != nullptr;
    if (wasKept) std::snprintf(kept, sizeof kept, "%s", out.kept);
    std::free(out.kept);
    out.kept = nullptr;
    char format[kMessageSize];
    char line[kMessageSize * 2];
    char message[kMessageSize * 4 + 2];
    if (!mdGetString(IDS_MAILERR_START_FAILED, format, kMessageSize)) format[0] = '\0';
    miSnprintfSAFE(message, sizeof message, format, out.program, strerror(out.startError));
    if (wasKept) {
        if (!mdGetString(IDS_MAILERR_MESSAGE_KEPT, format, kMessageSize)) format[0] = '\0';
        miSnprintfSAFE(line, sizeof line, format, kept);
        size_t n = std::strlen(message);
        std::snprintf(message + n, sizeof message - n, "\n\n%s", line);
    }
    Viewer::AlertNote(message);
}

// Starts mailx at path reading the message file open as input, with the
// line this mailx reads; each ends its options, so that a recipient
// beginning with '-' stays a recipient. 0 when it runs.
int startMailx(const char* path, const Words& w, const char* message, int input,
               const std::string& header, Outcome& out) {
    std::vector<std::string> words;
    std::vector<const char*> argv;
    try {
        words = pwMailxWords(pwMailxFlavour(path), w.subject, w.to, w.cc, w.bcc);
        for (const std::string& word : words) argv.push_back(word.c_str());
        argv.push_back(nullptr);
    } catch (const std::bad_alloc&) {
        argv.clear();
        out.startError = ENOMEM;
    }
    PWStartOptions options;
    options.standardInput = input;
    options.name = "mailx";
    // The file stays until mailx has ended well; should it fail, the
    // message is kept for the user.
    options.messageFile = message;
    options.keptHeader = header.c_str();
    if (!argv.empty() && pwStartProcess(path, argv.data(), options, &out.startError) > 0) return 0;
    out.told = Told::NotStarted;
    miStrncpySAFE(out.program, path, sizeof out.program);
    out.kept = pwKeepUnsentMessage(message, header.c_str());
    return -1;
}

// Finds mailx, writes the message file and starts mailx on it; 0 when
// mailx runs. The message file goes unless mailx has it.
int mailMessage(const Words& w, const char* customPath, const char* attachmentPath,
                const char* body, const char* tempFolder, Outcome& out) {
    int result = -1;
    // The program searched for is the program started.
    bool custom = customPath && *customPath;
    char* found = custom ? nullptr : pwFindExecutableInPath("mailx");
    const char* path = custom ? customPath : found;
    char* message = path ? pwUUEncode(attachmentPath, tempFolder, body, &out.why) : nullptr;
    int input = message ? openMessage(message) : -1;
    std::string header;
    try {
        header = keptHeader(w.to, w.cc, w.bcc, w.subject);
    } catch (...) {}
    if (!path) {
        out.told = Told::NotFound;
    } else if (!message) {
        out.told = Told::NoMessage;
    } else if (input >= 0) {
        result = startMailx(path, w, message, input, header, out);
        close(input);
    } else {
        out.why.error = errno;
        out.told = Told::NoMessage;
    }
    // Not started: the message is kept elsewhere or not at all.
    if (message && result != 0) unlink(message);
    std::free(message);
    HSIfNotNullFree(found);
    return result;
}

}  // namespace

int sendByUCBMail(const char* to, const char* cc, const char* bcc, const char* customPath,
                  const char* attachmentPath, const char* subject, const char* body,
                  const char* tempFolder) {
    if (!to || !tempFolder) return -1;
    // The words first, while nothing else is held: a host that fails here
    // leaves no file or descriptor behind.
    Words w{subjectWord(subject), recipientWord(to), recipientWord(cc), recipientWord(bcc)};
    int result = -1;
    Outcome out;
    if (w.subject && w.to && w.cc && w.bcc && (attachmentPath || body))
        result = mailMessage(w, customPath, attachmentPath, body, tempFolder, out);
    for (char* word : {w.bcc, w.cc, w.to, w.subject}) HSIfNotNullFree(word);
    switch (out.told) {
    case Told::Nothing: break;
    case Told::NotFound: miAlertString(IDS_UNIX_CLIENT_NOT_IN_PATH); break;
    case Told::NoMessage: alertNoMessage(out.why, attachmentPath, tempFolder); break;
    case Told::NotStarted: alertNotStarted(out); break;
    }
    std::free(out.kept);
    return result;
}
