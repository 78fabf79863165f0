// SPDX-License-Identifier: MIT
#include "delivery/courier.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "unix/mailx_flavour.h"
#include "delivery/process_start.h"
#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/fields.h"
#include "support/mistring.h"
#include "unix/exec_search.h"

namespace {

constexpr const char* kCourierName = "postwick-courier";
// The check answers in milliseconds; a courier that takes longer is stuck.
constexpr int kCheckTimeoutMs = 10000;

std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// The file this code was loaded from: the plug-in, or a test program that
// links its objects.
std::string ownFile() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&pwCourierPath), &info) && info.dli_fname &&
        std::strchr(info.dli_fname, '/')) {
        char resolved[PATH_MAX];
        if (realpath(info.dli_fname, resolved)) return resolved;
    }
    char exe[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return {};
    exe[n] = '\0';
    return exe;
}

const char* flavourName(MailxFlavour flavour) {
    switch (flavour) {
    case MailxFlavour::Bsd: return "bsd";
    case MailxFlavour::SNail: return "s-nail";
    case MailxFlavour::Mailutils: return "mailutils";
    case MailxFlavour::Unknown: break;
    }
    return "unknown";
}

std::string joined(const std::vector<std::string>& list) {
    std::string out;
    for (const std::string& a : list) out += (out.empty() ? "" : ", ") + a;
    return out;
}

// How mailx ended, in the words of any other program's bad end; one that
// ended well and did not send is said so.
std::string endedAs(const std::string& program, const std::string& status) {
    int n = 0;
    if (std::sscanf(status.c_str(), "signal %d", &n) == 1)
        return pwEndedWords(program.c_str(), n & 0x7F);
    if (std::sscanf(status.c_str(), "exit %d", &n) == 1 && n != 0)
        return pwEndedWords(program.c_str(), (n & 0xFF) << 8);
    return miFilled(IDS_MAILERR_MAILX_FAILED_SILENTLY, program);
}

struct Outcome {
    std::string outcome, program, status, said, error, kept, keptError;
    std::vector<std::string> reached, refused;
};

Outcome readOutcome(const std::vector<pwfields::Field>& fields) {
    auto get = [&](const char* name) { return pwfields::value(fields, name); };
    return {get("outcome"),
            get("program"),
            get("status"),
            get("said"),
            get("error"),
            get("kept"),
            get("kept-error"),
            pwfields::all(fields, "reached"),
            pwfields::all(fields, "refused")};
}

// Where the message is now, said after how the send ended.
std::string keptWords(const Outcome& o, bool partial) {
    if (o.kept.empty()) return {};
    if (!o.keptError.empty())
        return miFilled(IDS_MAILERR_NOT_KEPT, pwUnsentFolder(), o.keptError, o.kept);
    if (partial) return miFilled(IDS_MAILERR_PARTIAL_KEPT, o.kept, joined(o.refused));
    return miFilled(IDS_MAILERR_MESSAGE_KEPT, o.kept);
}

// What the user reads of a send that did not go to everyone; empty for
// one that did.
std::string outcomeMessage(const Outcome& o, const PWChildEnd& end) {
    std::string name = o.program.empty() ? std::string("mailx") : pwFileNameOf(o.program.c_str());
    std::string text;
    if (o.outcome == "sent") return {};
    if (o.outcome == "failed") {
        text = endedAs(name, o.status);
    } else if (o.outcome == "partial") {
        text = miFilled(IDS_MAILERR_PARTIAL, name, joined(o.reached));
    } else if (o.outcome == "not-started" || o.outcome == "busy") {
        text = miFilled(IDS_MAILERR_NOT_STARTED, o.error.empty() ? o.outcome : o.error);
    } else {
        // No outcome: the courier itself failed; what it said is all there is.
        std::string how = WIFSIGNALED(end.status)
                              ? "signal " + std::to_string(WTERMSIG(end.status))
                              : "exit " + std::to_string(WEXITSTATUS(end.status));
        return miFilled(IDS_MAILERR_COURIER_ENDED, how) +
               pwSaidParagraph(std::string_view(end.errors ? end.errors : "", end.errorsSize));
    }
    text += pwSaidParagraph(o.said);
    std::string kept = keptWords(o, o.outcome == "partial");
    if (!kept.empty()) text += "\n\n" + kept;
    return text;
}

// The marker that says a kept message's failure is still to be told.
std::string markerOf(const std::string& kept) {
    const std::string suffix = ".eml";
    if (kept.size() <= suffix.size() ||
        kept.compare(kept.size() - suffix.size(), suffix.size(), suffix))
        return {};
    return kept.substr(0, kept.size() - suffix.size()) + ".untold";
}

void courierEnded(const PWChildEnd& end, void*) {
    std::string text;
    std::string marker;
    try {
        std::vector<pwfields::Field> fields;
        pwfields::parse(std::string_view(end.output ? end.output : "", end.outputSize), fields);
        Outcome o = readOutcome(fields);
        text = outcomeMessage(o, end);
        marker = markerOf(o.kept);
    } catch (const std::bad_alloc&) {
        return;  // the marker stays: the next start tells it
    }
    if (text.empty()) return;
    bool shown = !HSTry([&] { Viewer::AlertNote(text.c_str()); });
    if (shown && !marker.empty()) unlink(marker.c_str());
}

std::string request(const PWCourierSend& s) {
    std::string r;
    auto put = [&](const char* name, const char* value) {
        if (value) pwfields::append(r, name, value);
    };
    put("to", s.to);
    put("cc", s.cc);
    put("bcc", s.bcc);
    put("subject", s.subject);
    put("body", s.body);
    put("mailx", s.mailx);
    put("flavour", flavourName(pwMailxFlavour(s.mailx)));
    put("form", s.uuencoded ? "uuencode" : "mime");
    if (s.attachment >= 0 && s.attachmentName) {
        char mode[16];
        std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(s.attachmentMode & 0777));
        put("attachment-name", s.attachmentName);
        put("attachment-mode", mode);
    }
    put("unsent", pwUnsentFolder().c_str());
    put("data-home", pwDataHome().c_str());
    put("work", s.workFolder);
    put("kept", s.kept);
    return r;
}

bool alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A bare address of the plainest kind, local@domain in letters, digits and
// a few marks, which every parser reads alike: no name, quote, bracket,
// comment or group, nothing a mailx could take for a file, folder,
// command or option.
bool plainAddress(std::string_view a) {
    size_t at = a.find('@');
    if (at == 0 || at == std::string_view::npos || at + 1 >= a.size()) return false;
    std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
    if (local.front() == '-' || local.front() == '.' || local.back() == '.' ||
        local.find("..") != std::string_view::npos)
        return false;
    for (char c : local)
        if (!alnum(c) && c != '.' && c != '_' && c != '+' && c != '-') return false;
    char before = '.';
    for (char c : domain) {
        if (c == '.' && (before == '.' || before == '-')) return false;
        if (c == '-' && before == '.') return false;
        if (!alnum(c) && c != '.' && c != '-') return false;
        before = c;
    }
    return before != '.' && before != '-';
}

// Whether list is empty or plain addresses separated by commas; *count
// gets how many.
bool plainList(const char* list, size_t* count) {
    *count = 0;
    std::string_view rest = list ? list : "";
    for (;;) {
        size_t comma = rest.find(',');
        std::string_view piece = rest.substr(0, comma);
        while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t'))
            piece.remove_prefix(1);
        while (!piece.empty() && (piece.back() == ' ' || piece.back() == '\t'))
            piece.remove_suffix(1);
        if (piece.empty()) {
            // Only a list that is empty as a whole has no address.
            if (comma != std::string_view::npos || *count) return false;
        } else if (!plainAddress(piece)) {
            return false;
        } else {
            ++*count;
        }
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

}  // namespace

std::string pwCourierPath() {
    std::string own = ownFile();
    if (own.empty()) return {};
    std::string folder = folderOf(own);
    for (const std::string& candidate :
         {folder + "/" + kCourierName, folder + "/../../postwick/" + kCourierName}) {
        if (CheckExistenceAndReadExecutePermissionsOfPath(candidate.c_str())) return candidate;
    }
    return {};
}

std::string pwDataHome() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative value is to be ignored, as the base directory rules say.
    if (data && data[0] == '/') return data;
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') return {};
    return std::string(home) + "/.local/share";
}

std::string pwUnsentFolder() {
    std::string home = pwDataHome();
    return home.empty() ? home : home + "/Postwick/unsent";
}

bool pwCheckAddresses(const char* to, const char* cc, const char* bcc, PWAddressProblem& problem) {
    problem = PWAddressProblem{};
    // The plainest lists need no parser: the courier reads them alike, and
    // checks them again before mailx sees them. Any other form goes to the
    // courier's parser now, while the dialog is open.
    size_t toCount = 0, ccCount = 0, bccCount = 0;
    if (plainList(to, &toCount) && plainList(cc, &ccCount) && plainList(bcc, &bccCount)) {
        if (toCount) return true;
        problem.kind = PWAddressProblem::Kind::EmptyTo;
        problem.field = "to";
        return false;
    }
    std::string input;
    pwfields::append(input, "to", to ? to : "");
    pwfields::append(input, "cc", cc ? cc : "");
    pwfields::append(input, "bcc", bcc ? bcc : "");
    std::string courier = pwCourierPath();
    if (courier.empty()) {
        problem.kind = PWAddressProblem::Kind::NoCourier;
        problem.courier = kCourierName;
        problem.error = ENOENT;
        return false;
    }
    problem.courier = courier;
    const char* argv[] = {kCourierName, "check", nullptr};
    PWStartOptions options;
    options.input = input.data();
    options.inputSize = input.size();
    options.captureOutput = true;
    PWRunResult result;
    int error = 0;
    bool ran = pwRunToEnd(courier.c_str(), argv, options, kCheckTimeoutMs, &result, &error) == 0;
    std::string output(result.output ? result.output : "", result.outputSize);
    pwReleaseRunResult(&result);
    std::vector<pwfields::Field> fields;
    const std::string* verdict = nullptr;
    if (ran && pwfields::parse(output, fields)) verdict = pwfields::find(fields, "outcome");
    if (!verdict) {
        problem.kind = PWAddressProblem::Kind::NoCourier;
        problem.error = error ? error : EPROTO;
        return false;
    }
    if (*verdict == "valid") return true;
    const std::string* field = pwfields::find(fields, "field");
    const std::string* address = pwfields::find(fields, "address");
    problem.field = field ? *field : "to";
    problem.kind = address ? PWAddressProblem::Kind::NotAnAddress : PWAddressProblem::Kind::EmptyTo;
    if (address) problem.address = *address;
    return false;
}

StrIDS pwCourierStartString(int error) {
    // Reinstalling mends a courier that is missing or cannot be run, not
    // a machine out of processes or memory.
    bool broken = error == ENOENT || error == EACCES || error == ENOEXEC || error == ELIBBAD ||
                  error == ENOTDIR || error == ELOOP;
    return broken ? IDS_MAILERR_COURIER_MISSING : IDS_MAILERR_START_FAILED;
}

std::string pwCourierStartText(const std::string& courier, int error) {
    return miFilled(pwCourierStartString(error), courier, strerror(error));
}

std::string pwAddressProblemText(const PWAddressProblem& problem) {
    using Kind = PWAddressProblem::Kind;
    switch (problem.kind) {
    case Kind::None: return {};
    case Kind::EmptyTo: return miLocalized(IDS_COMPOSE_NO_RECIPIENT);
    case Kind::NoCourier: return pwCourierStartText(problem.courier, problem.error);
    case Kind::NotAnAddress: break;
    }
    StrIDS field = problem.field == "cc"    ? IDS_COMPOSE_FIELD_CC
                   : problem.field == "bcc" ? IDS_COMPOSE_FIELD_BCC
                                            : IDS_COMPOSE_FIELD_TO;
    return miFilled(IDS_COMPOSE_BAD_ADDRESS, problem.address, miLocalized(field));
}

bool pwStartCourier(const PWCourierSend& send, std::string* courierPath, int* error) {
    int dummy = 0;
    int& why = error ? *error : dummy;
    std::string courier = pwCourierPath();
    if (courierPath) *courierPath = courier.empty() ? kCourierName : courier;
    if (courier.empty()) {
        why = ENOENT;
        return false;
    }
    std::string input = request(send);
    const char* argv[] = {kCourierName, send.kept ? "resend" : "send", nullptr};
    PWStartOptions options;
    options.input = input.data();
    options.inputSize = input.size();
    options.captureOutput = true;
    options.extraDescriptor = send.attachment;
    options.name = kCourierName;
    options.ended = courierEnded;
    return pwStartProcess(courier.c_str(), argv, options, &why) > 0;
}

unsigned long long pwMessageSize(unsigned long long attachmentSize, size_t textSize,
                                 bool uuencoded) {
    // Headers and the parts' own lines, generously.
    constexpr unsigned long long kFrame = 2048;
    unsigned long long encoded;
    if (uuencoded) {
        // 45 bytes a line of 62 characters.
        encoded = (attachmentSize + 44) / 45 * 62;
    } else {
        unsigned long long chars = (attachmentSize + 2) / 3 * 4;
        encoded = chars + (chars + 75) / 76;
    }
    return kFrame + textSize + textSize / 8 + encoded;
}
