// SPDX-License-Identifier: MIT
#include "delivery/launcher.h"

#include <unistd.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "delivery/process_start.h"
#include "plugin/except.h"
#include "resources/host_error.h"
#include "resources/strings.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "unix/exec_search.h"
#include "unix/mail_clients.h"
#include "unix/temp_files.h"

namespace {

using Syntax = PWClientSyntax;

// A row's command line for one send.
struct CommandLine {
    Syntax syntax;
    const char* const* words;  // the program's name first
    bool inTerminal;           // started by xterm -e
    const UnixMailClient* row;
};

// False for an identifier no row knows and for a row without a command
// line.
bool findCommandLine(const char* identifier, bool withAttachment, CommandLine& line) {
    const UnixMailClient* row = pwFindClientByIdentifier(identifier);
    if (!row || !row->withAttachment || !row->withoutAttachment) return false;
    line.syntax = row->syntax;
    line.words = withAttachment ? row->withAttachment : row->withoutAttachment;
    line.inTerminal = row->start == PWClientStart::InTerminal;
    line.row = row;
    return true;
}

// Bytes left as they are in a percent-encoded value, besides letters and
// digits. Evolution splits its recipients at ',' after decoding, so commas
// stay; the compose list is split at ',' before decoding, so they may not.
constexpr std::string_view kEvolutionKept = "-._~@,/:";
constexpr std::string_view kComposeKept = "-._~@/:";
// xdg-email hands its URL to shell code that echoes it, splits it at
// blanks and expands it as a pattern: nothing but these stays as it is.
constexpr std::string_view kXdgEmailKept = "-._~@/";
// A file URL's path: KMail takes an --attach value holding '@' for an
// address, so that is encoded too.
constexpr std::string_view kURLPathKept = "-._~/";

bool isAsciiAlnum(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string percentEncoded(std::string_view text, std::string_view kept) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (isAsciiAlnum(c) || kept.find(ch) != std::string_view::npos) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string fileURL(std::string_view path) {
    return "file://" + percentEncoded(path, kURLPathKept);
}

// A line break in a recipient would end a header line in the message.
std::string withoutControls(std::string_view text) {
    std::string out(text);
    for (char& ch : out) {
        auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) ch = ' ';
    }
    return out;
}

bool startsWithMailto(std::string_view s) {
    constexpr std::string_view kScheme = "mailto:";
    if (s.size() < kScheme.size()) return false;
    for (size_t i = 0; i < kScheme.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != kScheme[i]) return false;
    }
    return true;
}

// KMail and Mutt read an address that begins with "mailto:" as a URL and
// obey its attach= or cc=; an address never needs the scheme.
std::string withoutMailtoSchemes(std::string_view recipients) {
    std::string out;
    for (size_t start = 0;;) {
        size_t comma = recipients.find(',', start);
        std::string_view one = recipients.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        for (;;) {
            size_t lead = one.find_first_not_of(' ');
            if (lead == std::string_view::npos || !startsWithMailto(one.substr(lead))) break;
            one.remove_prefix(lead + 7);
        }
        out += one;
        if (comma == std::string_view::npos) return out;
        out += ',';
        start = comma + 1;
    }
}

struct Values {
    std::string to, cc, bcc, subject, body, file, path, url;
};

std::string orEmpty(const char* s) { return s ? s : ""; }

Values valuesFor(Syntax syntax, const char* to, const char* cc, const char* bcc,
                 const char* subject, const char* body, const char* localePath) {
    Values v;
    switch (syntax) {
    case Syntax::KMail:
    case Syntax::Mutt:
        v.to = withoutMailtoSchemes(withoutControls(orEmpty(to)));
        v.cc = withoutMailtoSchemes(withoutControls(orEmpty(cc)));
        v.bcc = withoutMailtoSchemes(withoutControls(orEmpty(bcc)));
        // Mutt writes its subject word into the header line as it is;
        // KMail encodes it. The body comes from a file and keeps all.
        v.subject = syntax == Syntax::Mutt ? withoutControls(orEmpty(subject)) : orEmpty(subject);
        v.body = orEmpty(body);
        v.file = syntax == Syntax::KMail && localePath ? fileURL(localePath) : orEmpty(localePath);
        break;
    case Syntax::MailtoURL:
    case Syntax::Compose: {
        // Both are read as URLs: every value is percent-encoded, each
        // with what its own syntax keeps as it is.
        std::string_view kept = syntax == Syntax::MailtoURL ? kEvolutionKept : kComposeKept;
        auto address = [&](const char* a) {
            return percentEncoded(withoutControls(orEmpty(a)), kept);
        };
        v.to = address(to);
        v.cc = address(cc);
        v.bcc = address(bcc);
        v.subject = percentEncoded(orEmpty(subject), kept);
        v.body = percentEncoded(orEmpty(body), kept);
        if (syntax == Syntax::MailtoURL) {
            v.file = percentEncoded(orEmpty(localePath), kept);
        } else if (localePath) {
            // The value is decoded once and the URL read as a URL after
            // that, so the URL's own escapes are encoded again: a ','
            // in the path would otherwise split the attachment list.
            v.file = percentEncoded(fileURL(localePath), kept);
        }
        break;
    }
    case Syntax::XdgEmail: {
        // mailto:TO?cc=..&bcc=..&subject=..&body=..&attach=.., each
        // value encoded whole, the empty ones left out.
        auto address = [](const char* a) {
            return withoutMailtoSchemes(withoutControls(orEmpty(a)));
        };
        v.url = "mailto:" + percentEncoded(address(to), kXdgEmailKept);
        char separator = '?';
        auto add = [&](const char* key, const std::string& value) {
            if (value.empty()) return;
            v.url += separator;
            v.url += key;
            v.url += '=';
            v.url += percentEncoded(value, kXdgEmailKept);
            separator = '&';
        };
        add("cc", address(cc));
        add("bcc", address(bcc));
        add("subject", orEmpty(subject));
        add("body", orEmpty(body));
        add("attach", orEmpty(localePath));
        break;
    }
    case Syntax::None: break;
    }
    // A word of its own that the client takes as a path.
    v.path = orEmpty(localePath);
    return v;
}

// On its Thunderbird path xdg-email decodes the recipients and the
// attachment and puts each between single quotes in its -compose list,
// where an attachment is itself a list split at ','. Such a value would
// end its quotes or add a file there, and nothing can protect it.
bool safeForXdgEmail(const char* to, const char* cc, const char* bcc, const char* localePath) {
    for (const char* recipients : {to, cc, bcc})
        if (recipients && std::strchr(recipients, '\'')) return false;
    return !localePath || !std::strpbrk(localePath, "',");
}

std::string filled(const char* word, const Values& v) {
    std::string out;
    for (const char* p = word; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        const std::string* value = nullptr;
        switch (p[1]) {
        case 'r': value = &v.to; break;
        case 'c': value = &v.cc; break;
        case 'l': value = &v.bcc; break;
        case 's': value = &v.subject; break;
        case 'b': value = &v.body; break;
        case 'f': value = &v.file; break;
        case 'p': value = &v.path; break;
        case 'u': value = &v.url; break;
        default: break;
        }
        if (value) {
            out += *value;
            ++p;
        } else {
            out += '%';
        }
    }
    return out;
}

// The words of the command; the program's name comes first, or the path
// that replaces it.
std::vector<std::string> commandWords(const CommandLine& line, const Values& v,
                                      const char* terminalProgram, const char* bodyFile) {
    std::vector<std::string> words;
    if (line.inTerminal) {
        words.push_back("xterm");
        words.push_back("-e");
    }
    for (const char* const* w = line.words; *w; ++w) {
        if (line.syntax == Syntax::Mutt && bodyFile && std::strcmp(*w, "--") == 0) {
            words.push_back("-i");
            words.push_back(bodyFile);
        }
        words.push_back(filled(*w, v));
    }
    // xterm looks its command up in its own $PATH, which may hold an empty
    // entry; the client is named by the path found here.
    if (line.inTerminal) words[2] = terminalProgram;
    return words;
}

// What the client is handed.
struct Mail {
    const char* to;
    const char* cc;
    const char* bcc;
    const char* subject;
    const char* body;
    const char* attachment;  // any path, an empty one too, is an attachment
};

// Host blocks a start holds, given back on every path.
struct Held {
    char* localePath = nullptr;  // the attachment's path in the locale's encoding
    char* found = nullptr;       // the program in $PATH when there is no custom path
    char* xterm = nullptr;
    char* bodyFile = nullptr;
};

void release(Held& h) {
    for (char** block : {&h.localePath, &h.found, &h.xterm, &h.bodyFile}) miFreeBlock(*block);
}

bool takesPathAsWord(const CommandLine& line) {
    for (const char* const* w = line.words; *w; ++w)
        if (std::strstr(*w, "%p")) return true;
    return false;
}

// Finds what the start needs; false, the user told when it is known why,
// when the client cannot be started.
bool prepare(const CommandLine& line, bool custom, const Mail& m, Held& h, bool& noMemory) {
    if (m.attachment && !(h.localePath = unix_locale_from_utf8(m.attachment))) {
        noMemory = true;
        return false;
    }
    // Its other paths hand the URL on whole, where a quote is harmless.
    if (line.syntax == Syntax::XdgEmail && !safeForXdgEmail(m.to, m.cc, m.bcc, h.localePath) &&
        pwXdgEmailComposesForThunderbird()) {
        miAlertString(IDS_UNIX_XDG_EMAIL_UNSAFE);
        return false;
    }
    // A path given as a word of its own is handed on as it is, and a
    // client that passes its words to a running instance line by line
    // (Claws Mail) would read what follows a line break as a command.
    if (h.localePath && takesPathAsWord(line) && std::strpbrk(h.localePath, "\r\n")) {
        miAlertFormatted(IDS_UNIX_PATH_LINE_BREAK, h.localePath, line.words[0]);
        return false;
    }
    // The program started is the one found here: the system's own
    // search would take an empty $PATH entry for the current folder.
    if (!custom) {
        PWProgramSearch search;
        h.found = pwResolveProgram(nullptr, line.words[0], search);
        noMemory = search.result == PWProgramSearch::Result::NoMemory;
        if (!h.found) {
            if (!noMemory) pwAlertProgramSearch(*line.row, nullptr, search);
            return false;
        }
    }
    if (line.inTerminal) {
        if (!(h.xterm = pwFindExecutableInPath("xterm", &noMemory))) {
            if (!noMemory) miAlertFormatted(IDS_UNIX_CLIENT_HELPER_NOT_IN_PATH, "'xterm'");
            return false;
        }
        // Mutt goes without the body when it cannot be written.
        if (m.body) h.bodyFile = pwUnixSaveTextInTempFile(m.body, std::strlen(m.body));
    }
    return true;
}

// Starts the client's command line; 0 when it runs, else the program
// that did not start in started. It makes no host call that may raise, so
// its C++ objects may live inside a frame.
int start(const CommandLine& line, const char* identifier, const char* customPath, const Mail& m,
          Held& h, int& startError, char (&started)[512], bool& noMemory) {
    bool mutt = line.inTerminal;
    bool custom = customPath && *customPath;
    const char* program = custom ? customPath : h.found;
    int result = -1;
    try {
        Values values = valuesFor(line.syntax, m.to, m.cc, m.bcc, m.subject, m.body, h.localePath);
        std::vector<std::string> words = commandWords(line, values, program, h.bodyFile);
        if (custom && !mutt) words[0] = customPath;
        std::vector<const char*> argv;
        argv.reserve(words.size() + 1);
        for (const std::string& w : words) argv.push_back(w.c_str());
        argv.push_back(nullptr);
        const char* path = mutt ? h.xterm : program;
        PWStartOptions options;
        options.name = mutt ? "xterm" : identifier;
        pid_t pid = pwStartProcess(path, argv.data(), options, &startError);
        if (pid > 0) {
            result = 0;
            // Removed once the client is done with them.
            pwHoldForClient(pid, h.bodyFile, m.attachment);
        } else {
            miStrncpySAFE(started, path, sizeof started);
        }
    } catch (const std::bad_alloc&) {
        noMemory = true;
    }
    // Nobody will read the body file.
    if (result != 0 && h.bodyFile) unlink(h.bodyFile);
    return result;
}

}  // namespace

int passOnToClient(const char* to, const char* cc, const char* bcc, const char* identifier,
                   const char* customPath, const char* attachment, const char* subject,
                   const char* body) {
    if (!identifier) return -1;
    CommandLine line;
    if (!findCommandLine(identifier, attachment != nullptr, line)) return -1;
    bool custom = customPath && *customPath;
    Mail mail{to, cc, bcc, subject, body, attachment};

    Held held;
    bool noMemory = false;
    int result = -1;
    int startError = 0;
    char started[512] = "";  // the program named in the alert of a failed start
    HSWithCleanup(
        [&] {
            if (prepare(line, custom, mail, held, noMemory))
                result =
                    start(line, identifier, customPath, mail, held, startError, started, noMemory);
        },
        [&] { release(held); });
    if (noMemory) HSRaise(kPWErrNoMemory);
    if (result != 0 && startError) pwAlertStartFailed(started, startError);
    return result;
}

bool pwKnownClient(const char* identifier) {
    CommandLine line;
    return findCommandLine(identifier, true, line);
}

void pwAlertStartFailed(const char* program, int reason) {
    miAlertFormatted(IDS_MAILERR_START_FAILED, program, strerror(reason));
}
