// SPDX-License-Identifier: MIT
// What a recipient's mail reader makes of a message that reached a test
// transport: samples/read-mailbox (Python's email package) reads it from
// a mailbox of one message, and its headers, parts, text and one
// attachment come back here.
#ifndef POSTWICK_TESTS_E2E_RECEIVED_MAIL_H
#define POSTWICK_TESTS_E2E_RECEIVED_MAIL_H

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/file_helpers.h"
#include "tests/unit/message_helpers.h"

namespace received_mail {

inline const std::string kReadMailbox = PW_SOURCE_DIR "/samples/read-mailbox";

struct Received {
    // Decoded, as read-mailbox prints them: "To", "Cc", "Bcc", "Subject", ...
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::string> parts;         // "text/plain", "application/pdf, name.pdf"
    std::string body;                       // the text part as the reader shows it
    std::optional<std::string> attachment;  // set when there is exactly one
    std::string printed;                    // all read-mailbox said, for messages

    std::vector<std::string> all(const std::string& name) const {
        std::vector<std::string> values;
        for (auto& [n, v] : headers)
            if (n == name) values.push_back(v);
        return values;
    }
    // The one value of a header, empty when it is absent.
    std::string one(const std::string& name) const {
        std::vector<std::string> values = all(name);
        return values.size() == 1 ? values[0] : std::string();
    }
};

// The copy a sendmail given -t delivers: the message without its Bcc
// lines, which only name recipients.
inline std::string withoutBcc(const std::string& message) {
    size_t end = message.find("\n\n");
    std::string head = message.substr(0, end == std::string::npos ? message.size() : end + 1);
    std::string out;
    bool skipping = false;
    std::istringstream lines(head);
    for (std::string line; std::getline(lines, line);) {
        bool continuation = !line.empty() && (line[0] == ' ' || line[0] == '\t');
        if (!continuation) skipping = line.size() >= 4 && strncasecmp(line.c_str(), "bcc:", 4) == 0;
        if (!skipping) out += line + "\n";
    }
    return end == std::string::npos ? out : out + message.substr(end + 1);
}

// The message as a reader takes it, or nullopt when read-mailbox could not
// read it at all. folder is a scratch folder of the test's own.
inline std::optional<Received> readReceived(const std::string& message, const std::string& folder) {
    // An mbox of one message: a body line "From " would start another.
    std::string box = "From postwick@example.org Thu Jan  1 00:00:00 1970\n";
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);)
        box += (line.rfind("From ", 0) == 0 ? ">" : "") + line + "\n";
    box += "\n";
    const std::string mbox = folder + "/received.mbox", printed = folder + "/received.out",
                      attachment = folder + "/received.attachment",
                      body = folder + "/received.body";
    for (const std::string& f : {attachment, body}) std::remove(f.c_str());
    writeFile(mbox, box);
    message_helpers::run({"/bin/sh", "-c", "out=$1; shift; exec \"$@\" > \"$out\" 2>&1", "sh",
                          printed, kReadMailbox, mbox, "--attachment", attachment, "--body", body});
    Received r;
    r.printed = contents(printed);
    if (!std::ifstream(body)) return std::nullopt;
    // The headers read-mailbox prints; any other line is a value's own.
    const std::string kNames = " From To Cc Bcc Subject MIME-Version Content-Type ";
    std::istringstream out(r.printed);
    for (std::string line; std::getline(out, line);) {
        size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon), value = line.substr(colon + 2);
        if (name == "part") r.parts.push_back(value);
        else if (kNames.find(" " + name + " ") != std::string::npos)
            r.headers.emplace_back(name, value);
    }
    r.body = contents(body);
    if (std::ifstream(attachment)) r.attachment = contents(attachment);
    for (const std::string& f : {mbox, printed, attachment, body}) std::remove(f.c_str());
    return r;
}

}  // namespace received_mail

#endif
