// SPDX-License-Identifier: MIT
#include "delivery/system_mail.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "delivery/courier.h"
#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "unix/exec_search.h"
#include "unix/mail_clients.h"
#include "unix/regular_file.h"

namespace {

// What the user is told when nothing was started; plain data, so that the
// alert, which may raise, comes once everything else is given back.
struct Refusal {
    enum class Told { Nothing, NotAFile, CannotRead, NoCourier } told = Told::Nothing;
    int error = 0;
    char courier[1024] = "";
};
using Told = Refusal::Told;

// Hands the send to the courier; true once it runs. No host call here:
// the strings made on the way live in this frame only.
bool handOver(const char* mailx, const char* to, const char* cc, const char* bcc,
              const char* attachmentPath, const char* subject, const char* body,
              const char* tempFolder, bool uuencoded, Refusal& out) {
    struct stat info;
    int attachment = -1;
    if (attachmentPath) {
        attachment = pwOpenRegularFile(attachmentPath, &info);
        if (attachment < 0) {
            out.told = attachment == kPWNotARegularFile ? Told::NotAFile : Told::CannotRead;
            out.error = errno;
            return false;
        }
    }
    PWCourierSend send;
    send.to = to;
    send.cc = cc;
    send.bcc = bcc;
    send.subject = subject;
    send.body = body;
    send.mailx = mailx;
    send.uuencoded = uuencoded;
    send.attachment = attachment;
    send.attachmentName = attachmentPath ? pwFileNameOf(attachmentPath) : nullptr;
    send.attachmentMode = attachmentPath ? info.st_mode : 0600;
    send.workFolder = tempFolder;
    bool started = false;
    try {
        std::string courier;
        started = pwStartCourier(send, &courier, &out.error);
        if (!started) miStrncpySAFE(out.courier, courier.c_str(), sizeof out.courier);
    } catch (const std::bad_alloc&) {
        out.error = ENOMEM;
    }
    if (attachment >= 0) close(attachment);
    if (!started) out.told = Told::NoCourier;
    return started;
}

void tell(const Refusal& out, const char* attachmentPath) {
    switch (out.told) {
    case Told::Nothing: break;
    case Told::NotAFile: miAlertFormatted(IDS_MAILERR_NOT_A_FILE, attachmentPath); break;
    case Told::CannotRead:
        miAlertFormatted(IDS_MAILERR_CANNOT_READ, attachmentPath, strerror(out.error));
        break;
    case Told::NoCourier:
        miAlertFormatted(pwCourierStartString(out.error), out.courier, strerror(out.error));
        break;
    }
}

}  // namespace

int sendByUCBMail(const char* to, const char* cc, const char* bcc, const char* customPath,
                  const char* attachmentPath, const char* subject, const char* body,
                  const char* tempFolder) {
    if (!to || !tempFolder || (!attachmentPath && !body)) return -1;
    // The preference first, while nothing is held: it may raise.
    bool uuencoded = GetSystemMailUUEncoded();
    // The program searched for is the program started.
    bool custom = customPath && *customPath;
    PWProgramSearch search;
    const UnixMailClient* row = pwFindClientByIdentifier("ucbmail");
    char* found = custom || !row ? nullptr : pwResolveProgram(nullptr, row->program, search);
    const char* mailx = custom ? customPath : found;
    Refusal out;
    bool started = false;
    if (!mailx) {
        if (search.result == PWProgramSearch::Result::NoMemory) miAlertString(IDS_MAPIERR_NOMEMORY);
        else if (row) pwAlertProgramSearch(*row, nullptr, search);
        return -1;
    }
    started =
        handOver(mailx, to, cc, bcc, attachmentPath, subject, body, tempFolder, uuencoded, out);
    HSIfNotNullFree(found);
    tell(out, attachmentPath);
    return started ? 0 : -1;
}
