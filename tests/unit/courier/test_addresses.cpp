// SPDX-License-Identifier: MIT
// The courier's address checks: what RFC 5322 and every mailx agree on.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "courier/addresses.h"

namespace {

using courier::Mailbox;

class Addresses : public ::testing::Test {
protected:
    // GMime must be initialised before anything else in it is called; gtest runs this once, ahead
    // of the suite's first test.
    static void SetUpTestSuite() { g_mime_init(); }
};

TEST_F(Addresses, ListsThatParseKeepTheirNamesAndPieces) {
    std::vector<Mailbox> got;
    std::string bad;
    // The blank at the start, the one before a comma and the comma at the end add no entry and
    // stay out of the pieces, while the comma inside the quotes of "O'Neil, Carol" does not split
    // it.
    ASSERT_TRUE(courier::parseList(
        " Ann <ann@example.org>,bob@example.org , \"O'Neil, Carol\" <carol@example.org>,"
        "Jürgen Groß <j@sub.example.org>, \"a \\\"q\\\" <b>\" <q@example.org>, John Q. Public "
        "<jqp@example.org>,",
        got, &bad))
        << bad;
    // This has to stop the test, since the loop runs to got's size and a seventh mailbox would
    // index past the end of want.
    ASSERT_EQ(got.size(), 6u);
    const struct {
        const char *typed, *name, *addr;
    } want[] = {
        {"Ann <ann@example.org>", "Ann", "ann@example.org"},
        {"bob@example.org", "", "bob@example.org"},
        {"\"O'Neil, Carol\" <carol@example.org>", "O'Neil, Carol", "carol@example.org"},
        {"Jürgen Groß <j@sub.example.org>", "Jürgen Groß", "j@sub.example.org"},
        {"\"a \\\"q\\\" <b>\" <q@example.org>", "a \"q\" <b>", "q@example.org"},
        {"John Q. Public <jqp@example.org>", "John Q. Public", "jqp@example.org"},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        // What was typed keeps its quotes and backslashes, while the name loses them: "a \"q\"
        // <b>" becomes a "q" <b>, whose inner brackets are not taken for an address.
        EXPECT_EQ(got[i].typed, want[i].typed);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].addr, want[i].addr);
    }
    // Emptied first, so that the check below shows that a blank list parses and adds no mailbox.
    got.clear();
    EXPECT_TRUE(courier::parseList("  ", got, &bad));
    EXPECT_TRUE(got.empty());
}

// Each would be misread by one mailx or other: a group, a file, a folder,
// a command, a list that is no list, a bracket that does not close.
TEST_F(Addresses, TheFirstEntryThatIsNoMailboxIsNamedAsTyped) {
    const char* refused[] = {
        "x:y@example.org",
        "/abs/file",
        "+folder",
        "|cmd",
        "ann@example.org; bob@example.org",
        "Bob <bob@example.org",
        "<f@example.org",
        "not an address",
        "g: a@example.org;",
        "ann@",
        "@example.org",
        "a@-b.org",
        "a@b-.org",
        "a@b..org",
        "a..b@example.org",
        ".a@example.org",
        "a.@example.org",
        "\"a b\"@example.org",
        "a@[127.0.0.1]",
        "ann@example.org (Ann)",
        "Ann <ann@example.org> x",
        "Ann <<a@example.org>>",
        "Ann <a@example.org>>",
        "\"Ann <a@example.org>",
        "a/b@example.org",
        "a|b@example.org",
        "-a@example.org",
        "Ann, <a@example.org>",
    };
    for (const char* entry : refused) {
        std::vector<Mailbox> got;
        std::string bad;
        // With a good mailbox on either side, bad has to pick out the middle entry, without the
        // blank before the comma. An unclosed quote or bracket must not draw the later address
        // into it.
        std::string list = std::string("ok@example.org, ") + entry + " , later@example.org";
        EXPECT_FALSE(courier::parseList(list, got, &bad)) << entry;
        // The one entry that itself splits: its comma is outside quotes, so "Ann" stands alone as
        // the first piece without an address.
        if (std::string(entry) == "Ann, <a@example.org>") EXPECT_EQ(bad, "Ann") << entry;
        else EXPECT_EQ(bad, entry);
    }
}

}  // namespace
