// SPDX-License-Identifier: MIT
#include "courier/addresses.h"

#include <gmime/gmime.h>

#include <cctype>
#include <cstring>

namespace courier {

namespace {

bool isAtext(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(b, e - b + 1));
}

// A dot-atom local part that no mailx reads as a file ('/', '.'), a
// folder ('+') or a command ('|'), and a domain of labels of letters,
// digits and inner hyphens.
bool plainAddrSpec(std::string_view a) {
    size_t at = a.rfind('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == a.size()) return false;
    std::string_view local = a.substr(0, at), domain = a.substr(at + 1);
    if (std::strchr("|/+.-~!", local[0]) || local.back() == '.') return false;
    for (size_t i = 0; i < local.size(); ++i) {
        auto c = static_cast<unsigned char>(local[i]);
        if (c == '.' ? local[i - 1] == '.' : (!isAtext(c) || c == '/' || c == '|')) return false;
    }
    size_t start = 0;
    for (;;) {
        size_t dot = domain.find('.', start);
        std::string_view label = domain.substr(start, dot - start);
        if (label.empty() || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
        if (dot == std::string_view::npos) return true;
        start = dot + 1;
    }
}

// A display name: words of atext (and any byte of UTF-8), dots, blanks
// and quoted strings. Comments, brackets and the other specials are not.
bool plainPhrase(std::string_view p) {
    bool quoted = false;
    for (size_t i = 0; i < p.size(); ++i) {
        auto c = static_cast<unsigned char>(p[i]);
        if (quoted) {
            if (c == '\\' && i + 1 < p.size()) ++i;
            else if (c == '"') quoted = false;
            else if (c < 0x20 && c != '\t') return false;
        } else if (c == '"') {
            quoted = true;
        } else if (!(isAtext(c) || c >= 0x80 || c == '.' || c == ' ' || c == '\t')) {
            return false;
        }
    }
    return !quoted;
}

// The grammar that is checked before GMime parses: "addr" or
// "[phrase] <addr>", nothing after the '>'.
bool plainEntry(const std::string& e, std::string* addr) {
    if (e.back() != '>') {
        *addr = e;
        return plainAddrSpec(e);
    }
    size_t open = e.rfind('<');
    if (open == std::string::npos) return false;
    *addr = e.substr(open + 1, e.size() - open - 2);
    return plainPhrase(std::string_view(e).substr(0, open)) && plainAddrSpec(*addr);
}

// GMime, strict, must read the entry as one mailbox of the same address.
bool gmimeAgrees(const std::string& entry, const std::string& addr, std::string* name) {
    GMimeParserOptions* options = g_mime_parser_options_new();
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_STRICT);
    InternetAddressList* list = internet_address_list_parse(options, entry.c_str());
    g_mime_parser_options_free(options);
    bool ok = false;
    if (list && internet_address_list_length(list) == 1) {
        InternetAddress* a = internet_address_list_get_address(list, 0);
        if (INTERNET_ADDRESS_IS_MAILBOX(a)) {
            const char* parsed = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(a));
            ok = parsed && addr == parsed;
            const char* n = internet_address_get_name(a);
            *name = n ? n : "";
        }
    }
    if (list) g_object_unref(list);
    return ok;
}

// Commas inside quotes belong to the name; no address holds one, so an
// angle bracket left open does not swallow the rest of the list.
void split(std::string_view list, bool quotes, std::vector<std::string>& entries, bool* openQuote) {
    std::string entry;
    bool quoted = false;
    for (size_t i = 0; i < list.size(); ++i) {
        char c = list[i];
        if (quotes && quoted && c == '\\' && i + 1 < list.size()) {
            entry += c;
            c = list[++i];
        } else if (quotes && c == '"') {
            quoted = !quoted;
        } else if (!quoted && c == ',') {
            if (std::string t = trimmed(entry); !t.empty()) entries.push_back(t);
            entry.clear();
            continue;
        }
        entry += c;
    }
    if (std::string t = trimmed(entry); !t.empty()) entries.push_back(t);
    *openQuote = quoted;
}

}  // namespace

std::vector<std::string> splitList(std::string_view list) {
    std::vector<std::string> entries;
    bool openQuote = false;
    split(list, true, entries, &openQuote);
    // A quote that never closes: the commas after it part entries after all.
    if (openQuote && !entries.empty()) {
        std::string last = entries.back();
        entries.pop_back();
        split(last, false, entries, &openQuote);
    }
    return entries;
}

bool parseList(std::string_view list, std::vector<Mailbox>& out, std::string* bad) {
    for (const std::string& entry : splitList(list)) {
        Mailbox m{entry, "", ""};
        if (!plainEntry(entry, &m.addr) || !gmimeAgrees(entry, m.addr, &m.name)) {
            *bad = entry;
            return false;
        }
        out.push_back(std::move(m));
    }
    return true;
}

}  // namespace courier
