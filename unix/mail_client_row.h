// SPDX-License-Identifier: MIT
// What one row of the mail client table holds (unix/mail_client_rows.h),
// and the check, made when the module is compiled, that a row has all of
// it.
#ifndef POSTWICK_UNIX_MAIL_CLIENT_ROW_H
#define POSTWICK_UNIX_MAIL_CLIENT_ROW_H

#include <cstddef>
#include <cstdint>

// Four ASCII characters packed big-endian; also the item id of the
// client's radio button. -1: no client.
typedef int32_t unixPostwickClient;
constexpr unixPostwickClient kNoClient = -1;

constexpr int32_t pwFourCC(const char (&c)[5]) {
    return static_cast<int32_t>(uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 |
                                uint32_t(uint8_t(c[2])) << 8 | uint32_t(uint8_t(c[3])));
}

// How the client is started.
enum class PWClientStart : uint8_t {
    Direct,      // its program, with its command line
    InTerminal,  // its program inside xterm
    Desktop,     // xdg-email, which starts the desktop's client for mailto: links
    SystemMail,  // no client: the Compose Email dialog, then mailx
};

// How a client reads the values of its command line, which decides how
// each is encoded.
enum class PWClientSyntax : uint8_t {
    None,       // no command line of its own
    KMail,      // one argument per value, nothing decoded
    MailtoURL,  // one mailto: URL, every part percent-decoded
    Mutt,       // as KMail, the body from a file
    Compose,    // Netscape, Mozilla and Thunderbird: "key=value" pairs split at ',', then decoded
    XdgEmail,   // one mailto: URL, which xdg-email rewrites for the desktop's client
};

// What the Email page needs to find to call the client installed; a
// preselected client is one found so.
enum class PWClientFound : uint8_t {
    Program,                  // its program (and xterm, when started in a terminal)
    ProgramAndMailtoHandler,  // xdg-email and a desktop client named for mailto: links
    MailxOfKnownKind,         // a mailx whose command line is known
};

struct UnixMailClient {
    const char* identifier;     // stored as "SelectedClient"
    unixPostwickClient code;    // and radio item
    int32_t pathItem;           // the path field's item id
    int32_t foundItem;          // the text beside the field that says it is installed
    const char* pathKey;        // its custom path in the preferences
    const char* nameKey;        // the client's name in messages; its label's key will do
    const char* radioLabelKey;  // the layout's label, with its access key
    const char* program;        // started when no path is stored
    PWClientStart start;
    PWClientSyntax syntax;
    // The words, the program's name first; a link is sent as a message
    // without an attachment, the link in its body.
    const char* const* withAttachment;
    const char* const* withoutAttachment;
    PWClientFound foundBy;
    int rank;  // the page's offer with no client chosen: lowest first; 0 never
};

namespace pwrowcheck {

constexpr bool same(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

constexpr bool holds(const char* const* words, char placeholder) {
    for (; *words; ++words)
        for (const char* p = *words; *p; ++p)
            if (p[0] == '%' && p[1] == placeholder) return true;
    return false;
}

constexpr bool attaches(const char* const* words) {
    return holds(words, 'f') || holds(words, 'p') || holds(words, 'u');
}

constexpr bool commandLinesFit(const UnixMailClient& c) {
    if (c.start == PWClientStart::SystemMail)
        return !c.withAttachment && !c.withoutAttachment && c.syntax == PWClientSyntax::None;
    if (!c.withAttachment || !c.withoutAttachment || c.syntax == PWClientSyntax::None) return false;
    const char* const* with = c.withAttachment;
    const char* const* without = c.withoutAttachment;
    // The launcher finds a row by its identifier and starts its program.
    if (!with[0] || !without[0] || !same(with[0], c.program) || !same(without[0], c.program))
        return false;
    // The attachment has its place, and the line without one names none.
    if (!attaches(with)) return false;
    if (holds(without, 'f') || holds(without, 'p')) return false;
    return c.syntax == PWClientSyntax::XdgEmail || !holds(without, 'u');
}

constexpr bool rowComplete(const UnixMailClient& c) {
    return c.identifier && *c.identifier && c.pathKey && *c.pathKey && c.nameKey && *c.nameKey &&
           c.radioLabelKey && *c.radioLabelKey && c.program && *c.program && c.rank >= 0 &&
           commandLinesFit(c);
}

}  // namespace pwrowcheck

// Every row complete, and no identifier, item id, key or rank given twice.
constexpr bool pwRowsComplete(const UnixMailClient* rows, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!pwrowcheck::rowComplete(rows[i])) return false;
        for (size_t j = 0; j < i; ++j) {
            const UnixMailClient& a = rows[i];
            const UnixMailClient& b = rows[j];
            if (pwrowcheck::same(a.identifier, b.identifier) ||
                pwrowcheck::same(a.pathKey, b.pathKey) || (a.rank && a.rank == b.rank))
                return false;
            for (int32_t x : {a.code, a.pathItem, a.foundItem})
                for (int32_t y : {b.code, b.pathItem, b.foundItem})
                    if (x == y) return false;
        }
    }
    return count > 0;
}

#endif
