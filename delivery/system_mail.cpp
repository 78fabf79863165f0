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
#include "resources/strings.h"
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

void freeWord(char* word) {
    if (word) Support::MemFree(word);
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

// A localized message with two strings for its %s, shown with the note alert.
void alertWith(StrIDS id, const char* first, const char* second) {
    char format[kMessageSize];
    char message[kMessageSize * 2];
    if (!mdGetString(id, format, kMessageSize)) format[0] = '\0';
    miSnprintfSAFE(message, sizeof message, format, first, second);
    Viewer::AlertNote(message);
}

// Why the message file could not be made, in the user's words.
void alertNoMessage(const PWMessageFailure& why, const char* attachment, const char* folder) {
    if (why.attachment && why.notRegular) {
        alertWith(IDS_MAILERR_NOT_A_FILE, attachment, nullptr);
    } else if (why.attachment) {
        alertWith(IDS_MAILERR_CANNOT_READ, attachment, strerror(why.error));
    } else {
        alertWith(IDS_MAILERR_CANNOT_WRITE, folder, strerror(why.error));
    }
}

}  // namespace

int sendByUCBMail(const char* to, const char* cc, const char* bcc, const char* customPath,
                  const char* attachmentPath, const char* subject, const char* body,
                  const char* tempFolder) {
    if (!to || !tempFolder) return -1;
    // The words first, while nothing else is held: a host that fails here
    // leaves no file or descriptor behind.
    char* subjectArg = subjectWord(subject);
    char* toArg = recipientWord(to);
    char* ccArg = recipientWord(cc);
    char* bccArg = recipientWord(bcc);
    int result = -1;
    // What the user is told, once everything is given back.
    enum class Told { Nothing, NotFound, NoMessage, NotStarted } told = Told::Nothing;
    PWMessageFailure why;
    int startError = 0;
    char program[512] = "";
    char* kept = nullptr;
    if (subjectArg && toArg && ccArg && bccArg && (attachmentPath || body)) {
        // The program searched for is the program started.
        bool custom = customPath && *customPath;
        char* found = custom ? nullptr : pwFindExecutableInPath("mailx");
        const char* path = custom ? customPath : found;
        char* message = path ? pwUUEncode(attachmentPath, tempFolder, body, &why) : nullptr;
        int input = message ? openMessage(message) : -1;
        std::string header;
        try {
            header = keptHeader(toArg, ccArg, bccArg, subjectArg);
        } catch (...) {
        }
        if (!path) {
            told = Told::NotFound;
        } else if (!message) {
            told = Told::NoMessage;
        } else if (input >= 0) {
            // The line this mailx reads; each ends its options, so that a
            // recipient beginning with '-' stays a recipient.
            std::vector<std::string> words;
            std::vector<const char*> argv;
            try {
                words = pwMailxWords(pwMailxFlavour(path), subjectArg, toArg, ccArg, bccArg);
                for (const std::string& w : words) argv.push_back(w.c_str());
                argv.push_back(nullptr);
            } catch (const std::bad_alloc&) {
                argv.clear();
                startError = ENOMEM;
            }
            PWStartOptions options;
            options.standardInput = input;
            options.name = "mailx";
            // The file stays until mailx has ended well; should it fail,
            // the message is kept for the user.
            options.messageFile = message;
            options.keptHeader = header.c_str();
            if (!argv.empty() && pwStartProcess(path, argv.data(), options, &startError) > 0) {
                result = 0;
            } else {
                told = Told::NotStarted;
                miStrncpySAFE(program, path, sizeof program);
                kept = pwKeepUnsentMessage(message, header.c_str());
            }
            close(input);
        } else {
            why.error = errno;
            told = Told::NoMessage;
        }
        // Not started: the message is kept elsewhere or not at all.
        if (message && result != 0) unlink(message);
        std::free(message);
        freeWord(found);
    }
    freeWord(bccArg);
    freeWord(ccArg);
    freeWord(toArg);
    freeWord(subjectArg);
    switch (told) {
        case Told::Nothing: break;
        case Told::NotFound: {
            char message[kMessageSize];
            if (!mdGetString(IDS_UNIX_CLIENT_NOT_IN_PATH, message, sizeof message)) message[0] = '\0';
            Viewer::AlertNote(message);
            break;
        }
        case Told::NoMessage: alertNoMessage(why, attachmentPath, tempFolder); break;
        case Told::NotStarted: {
            std::string text;
            char line[kMessageSize * 2];
            char format[kMessageSize];
            if (!mdGetString(IDS_MAILERR_START_FAILED, format, kMessageSize)) format[0] = '\0';
            miSnprintfSAFE(line, sizeof line, format, program, strerror(startError));
            text = line;
            if (kept) {
                if (!mdGetString(IDS_MAILERR_MESSAGE_KEPT, format, kMessageSize)) format[0] = '\0';
                miSnprintfSAFE(line, sizeof line, format, kept);
                text += "\n\n";
                text += line;
            }
            std::free(kept);
            kept = nullptr;
            Viewer::AlertNote(text.c_str());
            break;
        }
    }
    std::free(kept);
    return result;
}
