// SPDX-License-Identifier: MIT
// The address lists of a request, checked as RFC 5322 and against what
// each mailx would misread: only mailboxes whose address is local@domain,
// so that no program takes one for a file, a folder or a command.
#ifndef POSTWICK_COURIER_ADDRESSES_H
#define POSTWICK_COURIER_ADDRESSES_H

#include <string>
#include <string_view>
#include <vector>

namespace courier {

struct Mailbox {
    std::string typed;  // the entry as the user typed it, trimmed
    std::string name;   // the display name, unquoted (UTF-8), may be empty
    std::string addr;   // local@domain
};

// The entries of a list, split at the commas outside quotes (all of them
// when a quote does not close), each trimmed; empty entries are left out.
std::vector<std::string> splitList(std::string_view list);

// Parses list. True when every entry is a mailbox; otherwise false with
// the first offending entry, as typed, in *bad. Throws std::bad_alloc.
bool parseList(std::string_view list, std::vector<Mailbox>& out, std::string* bad);

}  // namespace courier

#endif
