// SPDX-License-Identifier: MIT
#include "delivery/outbox.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "delivery/courier.h"
#include "delivery/process_start.h"
#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/fields.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "unix/exec_search.h"
#include "unix/mail_clients.h"
#include "unix/temp_files.h"

namespace {

constexpr const char* kSystemMail = "ucbmail";
// A record is a few lines; anything longer is not one of ours.
constexpr off_t kRecordLimit = 1 << 20;
// One alert lists this many; the rest wait for the next start.
constexpr size_t kListed = 20;

bool gToldThisRun = false;

// A record of the folder, read as outside input: a regular file of ours,
// not a link, of a record's size.
bool readRecord(const std::string& path, std::vector<pwfields::Field>& fields) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
              st.st_size <= kRecordLimit;
    std::string text;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        ssize_t n = pread(fd, text.data(), text.size(), 0);
        ok = n == st.st_size;
    }
    close(fd);
    return ok && pwfields::parse(text, fields);
}

// What one kept message's record says, or nothing when it is not whole.
bool keptMessage(const std::string& folder, const std::string& name, PWKeptMessage& out) {
    const std::string suffix = ".untold";
    std::string base = folder + "/" + name.substr(0, name.size() - suffix.size());
    std::vector<pwfields::Field> fields;
    struct stat st;
    if (!readRecord(base + ".record", fields) || lstat((base + ".eml").c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    out.message = base + ".eml";
    out.marker = base + ".untold";
    out.subject = pwfields::value(fields, "subject");
    std::string recipients;
    for (const char* key : {"to", "cc", "bcc"}) {
        std::string list = pwfields::value(fields, key);
        if (!list.empty()) recipients += (recipients.empty() ? "" : ", ") + list;
    }
    out.recipients = recipients;
    out.when = pwfields::value(fields, "when");
    out.why = pwfields::value(fields, "why");
    // With the last line the program said, which names the cause.
    std::string said = pwfields::value(fields, "said");
    while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
    size_t line = said.rfind('\n');
    said = said.substr(line == std::string::npos ? 0 : line + 1);
    if (!said.empty()) out.why += out.why.empty() ? said : " (" + said + ")";
    out.uuencoded = pwfields::value(fields, "form") == "uuencode";
    out.resend = pwfields::value(fields, "resend") != "no";
    return true;
}

// The mailx of today's System Mail (free), found as a send finds it: the
// path typed on the Email page (custom), else mailx in $PATH; null, with
// why in search, when there is none.
char* systemMailx(const char* custom, PWProgramSearch& search) {
    const UnixMailClient* row = pwFindClientByIdentifier(kSystemMail);
    if (!row) return nullptr;
    char* found = pwResolveProgram(custom, row->program, search);
    char* copy = found ? strdup(found) : nullptr;
    HSIfNotNullFree(found);
    return copy;
}

// Sends each kept message that may go again through the courier.
void sendAgain(const std::vector<PWKeptMessage>& kept) {
    char* mailx = nullptr;
    char* folder = nullptr;
    char* custom = nullptr;
    PWProgramSearch search;
    HSQuietly([&] {
        custom = GetSelectedClientPath(kSystemMail);
        mailx = systemMailx(custom, search);
        folder = pwUnixTempFolderString();
    });
    if (!mailx) {
        // Named as the send names it: the path typed, or mailx in $PATH.
        HSQuietly([&] {
            if (const UnixMailClient* row = pwFindClientByIdentifier(kSystemMail))
                pwAlertProgramSearch(*row, custom, search);
        });
    } else {
        for (const PWKeptMessage& k : kept) {
            if (!k.resend) continue;
            PWCourierSend send;
            send.mailx = mailx;
            send.uuencoded = k.uuencoded;
            send.kept = k.message.c_str();
            send.workFolder = folder;
            std::string courier;
            int error = 0;
            if (!pwStartCourier(send, &courier, &error)) {
                std::string text = pwCourierStartText(courier, error);
                HSQuietly([&] { Viewer::AlertNote(text.c_str()); });
                break;
            }
        }
    }
    std::free(mailx);
    if (folder) HSQuietly([&] { HSIfNotNullFree(folder); });
    if (custom) HSQuietly([&] { HSIfNotNullFree(custom); });
}

std::string listing(const std::vector<PWKeptMessage>& kept, bool& anyToResend) {
    std::string text = miLocalized(IDS_OUTBOX_UNTOLD) + "\n";
    anyToResend = false;
    for (const PWKeptMessage& k : kept) {
        std::string line = miFilled(IDS_OUTBOX_ENTRY, k.subject, k.recipients, k.when, k.why);
        if (!k.resend) line = miFilled(IDS_OUTBOX_NOT_RESENT, line);
        anyToResend = anyToResend || k.resend;
        text += "\n" + line;
    }
    return text;
}

}  // namespace

bool pwPrivateFolder(const std::string& folder, const std::string& dataHome, std::string* why) {
    auto refuse = [&](int error) {
        if (why) *why = strerror(error);
        return false;
    };
    if (dataHome.empty() || folder.compare(0, dataHome.size(), dataHome) != 0)
        return refuse(EINVAL);
    // Each folder from below the data home down to the folder itself.
    for (size_t at = folder.find('/', dataHome.size());; at = folder.find('/', at + 1)) {
        std::string step = at == std::string::npos ? folder : folder.substr(0, at);
        if (step.size() > dataHome.size()) {
            struct stat st;
            if (lstat(step.c_str(), &st) != 0) return refuse(errno);
            if (S_ISLNK(st.st_mode)) return refuse(ELOOP);
            if (!S_ISDIR(st.st_mode)) return refuse(ENOTDIR);
            if (st.st_uid != geteuid()) return refuse(EPERM);
            if (step == folder && (st.st_mode & 077)) return refuse(EACCES);
        }
        if (at == std::string::npos) break;
    }
    return true;
}

std::vector<PWKeptMessage> pwUntoldMessages(const std::string& folder, const std::string& dataHome,
                                            size_t limit) {
    std::vector<PWKeptMessage> kept;
    if (!pwPrivateFolder(folder, dataHome, nullptr)) return kept;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return kept;
    std::vector<std::string> names;
    try {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.rfind("message-", 0) == 0 && name.size() > 7 &&
                name.compare(name.size() - 7, 7, ".untold") == 0)
                names.push_back(name);
        }
    } catch (...) {
        closedir(dir);
        throw;
    }
    closedir(dir);
    std::vector<std::pair<std::string, PWKeptMessage>> found;
    for (const std::string& name : names) {
        PWKeptMessage k;
        if (keptMessage(folder, name, k)) found.emplace_back(k.when, std::move(k));
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& f : found) {
        if (kept.size() == limit) break;
        kept.push_back(std::move(f.second));
    }
    return kept;
}

void pwTellUntoldMessages() {
    try {
        std::vector<PWKeptMessage> kept = pwUntoldMessages(pwUnsentFolder(), pwDataHome(), kListed);
        if (kept.empty()) return;
        bool anyToResend = false;
        std::string text = listing(kept, anyToResend);
        bool again = false;
        std::string question =
            anyToResend ? text + "\n\n" + miFilled(IDS_OUTBOX_RESEND, pwUnsentFolder()) : text;
        bool shown = !HSTry([&] {
            if (anyToResend) again = miAskYesNo(question.c_str());
            else Viewer::AlertNote(text.c_str());
        });
        // Told: each is told once, whatever the answer; untold, the next
        // start tells them.
        if (!shown) return;
        for (const PWKeptMessage& k : kept) unlink(k.marker.c_str());
        if (again) sendAgain(kept);
    } catch (const std::bad_alloc&) {
        // The markers stay: the next start tells them.
    }
}

void pwDeliveryTerm() {
    gToldThisRun = false;
    pwProcessStartTerm();
}

void pwDeliveryIdle() {
    HSQuietly([] { pwReportEndedProcesses(); });
    if (gToldThisRun) return;
    gToldThisRun = true;
    pwTellUntoldMessages();
}
