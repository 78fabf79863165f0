// SPDX-License-Identifier: MIT
// The mail client table, what each row needs elsewhere, and the stored
// client paths.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "support/mistring.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/layout_fixture.h"
#include "unix/mail_clients.h"

namespace {

using ::testing::HasSubstr;

std::map<std::string, std::string> dictionary(const std::string& file) {
    std::map<std::string, std::string> texts;
    for (const dictsrc::String& s : dictsrc::read(kSourceDir + "/" + file)) {
        std::string utf8;
        for (char16_t c : s.text) {
            if (c < 0x80) utf8 += static_cast<char>(c);
            else utf8 += "\x80";  // only the ASCII access keys are compared
        }
        texts["$$$" + s.key] = utf8;
    }
    return texts;
}

std::string fourCC(int32_t code) {
    std::string s;
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((code >> shift) & 0xFF);
    return s;
}

// What the documentation calls a client: its English label without the
// access key and without the program named after it.
std::string docName(const std::string& label) {
    std::string name;
    for (char c : label)
        if (c != '&') name += c;
    size_t paren = name.find(" (");
    return paren == std::string::npos ? name : name.substr(0, paren);
}

// The lines of a text that hold needle.
std::vector<std::string> linesWith(const std::string& text, const std::string& needle) {
    std::vector<std::string> found;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (line.find(needle) != std::string::npos) found.push_back(line);
        start = end + 1;
    }
    return found;
}

// A new row compiles only when it is complete (unix/mail_client_row.h);
// this holds it to what lives outside the code: its strings in both
// dictionaries, its place on the page's layout, its documentation.
// What the normal build asserts of the rows, asked at run time too, where
// the sanitizer build cannot assert it.
// text with each run of white space made one space, as a reader reads a
// wrapped line. (std::regex would do, but GCC 12 warns inside it under the
// sanitizers.)
std::string squeezed(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\n' || c == '\t';
        if (!blank) out += c;
        else if (out.empty() || out.back() != ' ') out += ' ';
    }
    return out;
}

TEST(MailClientRows, EveryRowIsComplete) {
    EXPECT_TRUE(pwRowsComplete(gUnixMailClients, kNumUnixMailClients));
}

TEST(MailClientRows, EveryRowHasItsStringsItsPlaceOnThePageAndItsDocumentation) {
    const auto english = dictionary("resources/data/strings_10001.txt");
    const auto german = dictionary("lang/deu/strings_10001.txt");
    const std::string layout = readSource("resources/data/email_prefs.layout");
    const std::string guide = readSource("docs/user-guide.md");
    const std::string man = readSource("docs/man/postwick.7");
    const std::string control = squeezed(readSource("debian/control"));
    const std::string news = squeezed(readSource("NEWS.md"));

    std::vector<const UnixMailClient*> byRank;
    for (const auto* dict : {&english, &german}) {
        std::set<char> keys{'u'};  // the uuencode checkbox's, in both languages
        for (const UnixMailClient& c : gUnixMailClients) {
            SCOPED_TRACE(c.identifier);
            ASSERT_TRUE(dict->count(c.nameKey)) << c.nameKey;
            ASSERT_TRUE(dict->count(c.radioLabelKey)) << c.radioLabelKey;
            const std::string& label = dict->at(c.radioLabelKey);
            size_t amp = label.find('&');
            ASSERT_NE(amp, std::string::npos) << label << ": no access key";
            EXPECT_EQ(label.find('&', amp + 1), std::string::npos) << label;
            char key = static_cast<char>(std::tolower(static_cast<unsigned char>(label[amp + 1])));
            EXPECT_TRUE(keys.insert(key).second) << label << ": access key taken";
        }
    }
    for (const UnixMailClient& c : gUnixMailClients) {
        SCOPED_TRACE(c.identifier);
        std::string labelKey = std::string(c.radioLabelKey).substr(3);
        // The row on the page: its radio under its label, its field, its mark,
        // and its label among those the fields are lined up by.
        EXPECT_THAT(squeezed(layout), HasSubstr("radio { item_id: '" + fourCC(c.code) +
                                                "'; name: \"$$$" + labelKey + "\";"))
            << "no radio '" << fourCC(c.code) << "'";
        EXPECT_THAT(layout, HasSubstr("edit_text { item_id: '" + fourCC(c.pathItem) + "';"));
        EXPECT_THAT(layout, HasSubstr("static_text { item_id: '" + fourCC(c.foundItem) + "';"));
        EXPECT_THAT(layout, HasSubstr("zstring_width(\"" + std::string(c.radioLabelKey) + "\")"));

        // The guide's table of clients names the client and what is started.
        std::string name = docName(english.at(c.radioLabelKey));
        std::string started = c.start == PWClientStart::InTerminal ? "xterm -e " : "";
        started += c.withAttachment ? c.withAttachment[0] : "Postwick's own";
        bool inTable = false;
        for (const std::string& line : linesWith(guide, name))
            if (line.rfind("| ", 0) == 0 && line.find(started) != std::string::npos) inTable = true;
        EXPECT_TRUE(inTable) << "no line of the guide's table of clients names " << name << " and "
                             << started;
        EXPECT_THAT(man, HasSubstr(name)) << "the man page's MAIL CLIENTS";
        // The package's description and the release notes name it, by its
        // label or by its program.
        for (const std::string* text : {&control, &news})
            EXPECT_TRUE(text->find(name) != std::string::npos ||
                        text->find(c.program) != std::string::npos)
                << (text == &control ? "debian/control" : "NEWS.md") << " names no " << name;
        if (c.rank) byRank.push_back(&c);
    }
    // The order of the offer, as both documents say it.
    std::sort(byRank.begin(), byRank.end(),
              [](const UnixMailClient* a, const UnixMailClient* b) { return a->rank < b->rank; });
    std::string order;
    for (const UnixMailClient* c : byRank)
        order += (order.empty() ? "" : ", ") + docName(english.at(c->radioLabelKey));
    EXPECT_THAT(squeezed(guide), HasSubstr("this order: " + order + "."));
    EXPECT_THAT(squeezed(man), HasSubstr("the order " + order + "."));
}

TEST(MailClients, TableTiesCodesPathItemsAndKeys) {
    struct Row {
        const char* id;
        const char code[5];
        const char path[5];
        const char* key;
        const char* program;
    };
    const Row rows[] = {
        {"evolution", "evol", "pevo", "EvolutionPath", "evolution"},
        {"kmail", "kmal", "pkma", "KMailPath", "kmail"},
        {"mozilla", "mozl", "pmoz", "MozillaPath", "mozilla"},
        {"mutt", "mutt", "pmut", "MuttPath", "mutt"},
        {"netscape", "ntsp", "pnts", "NetscapePath", "netscape"},
        {"ucbmail", "ucbm", "pucb", "UCBMailPath", "mailx"},
        {"thunderbird", "tbrd", "ptbr", "ThunderbirdPath", "thunderbird"},
        {"xdg-email", "xdge", "pxdg", "XdgEmailPath", "xdg-email"},
        {"claws-mail", "claw", "pclw", "ClawsMailPath", "claws-mail"},
    };
    static_assert(std::size(rows) == kNumUnixMailClients);
    for (int i = 0; i < kNumUnixMailClients; ++i) {
        const UnixMailClient& c = gUnixMailClients[i];
        EXPECT_STREQ(c.identifier, rows[i].id);
        EXPECT_EQ(c.code, pwFourCC(rows[i].code)) << rows[i].id;
        EXPECT_EQ(GetPathIDFromClientID(c.code), pwFourCC(rows[i].path)) << rows[i].id;
        EXPECT_STREQ(c.pathKey, rows[i].key);
        EXPECT_STREQ(c.program, rows[i].program);
        EXPECT_EQ(pwClientCodeFromIdentifier(rows[i].id), c.code);
    }
    EXPECT_EQ(pwFourCC("evol"), 0x65766F6C);
    EXPECT_EQ(GetPathIDFromClientID(0), -1);
    EXPECT_EQ(GetPathIDFromClientID(kNoClient), -1);
    EXPECT_EQ(pwClientCodeFromIdentifier("Mutt"), kNoClient);  // exact comparison
    EXPECT_EQ(pwClientCodeFromIdentifier(nullptr), kNoClient);
}

using ClientPaths = BoundPlugin;

TEST_F(ClientPaths, StoredPathOrNull) {
    host.setPreference("UnixPostwickPrefs", "MuttPath", "/opt/mutt/bin/mutt");
    host.setPreference("UnixPostwickPrefs", "KMailPath", "");
    // The identifier leads to the client's preference key, here MuttPath, and the stored value
    // comes back in a host block that the caller must free.
    char* mutt = GetSelectedClientPath("mutt");
    ASSERT_NE(mutt, nullptr);
    EXPECT_STREQ(mutt, "/opt/mutt/bin/mutt");
    Support::MemFree(mutt);
    EXPECT_EQ(GetSelectedClientPath("kmail"), nullptr);    // empty is as absent
    EXPECT_EQ(GetSelectedClientPath("mozilla"), nullptr);  // never stored
    EXPECT_EQ(GetSelectedClientPath("Mutt"), nullptr);     // not an identifier
    EXPECT_EQ(GetSelectedClientPath(nullptr), nullptr);
    // Only the one path returned was freed above, so the calls that answered null must have kept
    // no block, not even for the empty stored value.
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

TEST_F(ClientPaths, MessageSizeWarningInBytes) {
    struct Case {
        const char* stored;  // null: absent
        uint64_t bytes;
    } cases[] = {
        {nullptr, 25000000},
        {"25", 25000000},
        {"0", 0},  // never
        {"1", 1000000},
        {" 40 ", 40000000},
        {"", 25000000},
        {"ten", 25000000},
        {"-5", 25000000},
        {"2.5", 25000000},
        {"10MB", 25000000},
        {"18446744073709551615", UINT64_MAX},  // too large to count: never in practice
        {"99999999999999999999999", UINT64_MAX},
    };
    for (const Case& c : cases) {
        if (c.stored) host.setPreference("UnixPostwickPrefs", "MessageSizeWarning", c.stored);
        EXPECT_EQ(GetMessageSizeWarning(), c.bytes) << (c.stored ? c.stored : "<absent>");
    }
    EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
}

}  // namespace
