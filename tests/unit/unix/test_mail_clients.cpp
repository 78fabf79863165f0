// SPDX-License-Identifier: MIT
// The mail client table and the stored client paths.
#include <cstring>
#include <iterator>

#include "support/mistring.h"
#include "tests/unit/bound_plugin.h"
#include "unix/mail_clients.h"

namespace {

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
    char* mutt = GetSelectedClientPath("mutt");
    ASSERT_NE(mutt, nullptr);
    EXPECT_STREQ(mutt, "/opt/mutt/bin/mutt");
    Support::MemFree(mutt);
    EXPECT_EQ(GetSelectedClientPath("kmail"), nullptr);    // empty is as absent
    EXPECT_EQ(GetSelectedClientPath("mozilla"), nullptr);  // never stored
    EXPECT_EQ(GetSelectedClientPath("Mutt"), nullptr);     // not an identifier
    EXPECT_EQ(GetSelectedClientPath(nullptr), nullptr);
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
