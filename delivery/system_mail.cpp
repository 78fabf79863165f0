#include "delivery/system_mail.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "delivery/escape.h"
#include "delivery/mailx_flavour.h"
#include "delivery/process_start.h"
#include "delivery/uuencode.h"
#include "plugin/host_calls.h"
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
    if (subjectArg && toArg && ccArg && bccArg) {
        // The program searched for is the program started.
        bool custom = customPath && *customPath;
        char* found = custom ? nullptr : pwFindExecutableInPath("mailx");
        const char* program = custom ? customPath : found;
        char* message = program ? pwUUEncode(attachmentPath, tempFolder, body) : nullptr;
        int input = message ? openMessage(message) : -1;
        if (input >= 0) {
            // The line this mailx reads; each ends its options, so that a
            // recipient beginning with '-' stays a recipient.
            try {
                std::vector<std::string> words =
                    pwMailxWords(pwMailxFlavour(program), subjectArg, toArg, ccArg, bccArg);
                std::vector<const char*> argv;
                for (const std::string& w : words) argv.push_back(w.c_str());
                argv.push_back(nullptr);
                if (pwStartProcess(program, argv.data(), input) > 0) result = 0;
            } catch (const std::bad_alloc&) {
            }
            close(input);
        }
        // Nothing reads the file by its name: the child holds it open
        // from its start, or nothing was started.
        if (message) unlink(message);
        std::free(message);
        freeWord(found);
    }
    freeWord(bccArg);
    freeWord(ccArg);
    freeWord(toArg);
    freeWord(subjectArg);
    return result;
}
