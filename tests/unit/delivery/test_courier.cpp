// SPDX-License-Identifier: MIT
// The plug-in's side of the courier: the check of the three address fields
// that keeps Compose Email open, whether a list is plain enough to pass
// without the courier's parser or goes to it, and the size a message will
// have.
#include <gtest/gtest.h>

#include <string>

#include "delivery/courier.h"
#include "tests/unit/bound_plugin.h"

namespace {

class CourierCheck : public BoundPlugin {};

TEST_F(CourierCheck, EachListIsReadAsTheCouriersParserReadsIt) {
    using Kind = PWAddressProblem::Kind;
    struct Case {
        const char *to, *cc, *bcc;
        Kind kind;
        const char* field;
        const char* address;
    } cases[] = {
        {"ann@example.org", "", "", Kind::None, "", ""},
        {" ann@example.org , bob@mail.example.org", "cy@example.org", "d.e+f@x-y.example",
         Kind::None, "", ""},
        {"\"O'Neil, Carol\" <carol@example.org>, Bob <bob@example.org>", "", "", Kind::None, "",
         ""},
        {"J\xc3\xb6rg <joerg@example.org>", "", "", Kind::None, "", ""},
        {"", "cy@example.org", "", Kind::EmptyTo, "to", ""},
        {"  ", "", "", Kind::EmptyTo, "to", ""},
        {"not an address", "", "", Kind::NotAnAddress, "to", "not an address"},
        {"ann@example.org; bob@example.org", "", "", Kind::NotAnAddress, "to",
         "ann@example.org; bob@example.org"},
        {"ann@example.org", "bob@example.org, x:y@example.org", "", Kind::NotAnAddress, "cc",
         "x:y@example.org"},
        {"ann@example.org", "Bob <bob@example.org", "", Kind::NotAnAddress, "cc",
         "Bob <bob@example.org"},
        {"ann@example.org", "", "<f@example.org", Kind::NotAnAddress, "bcc", "<f@example.org"},
        {"ann@example.org", "", "/abs/file", Kind::NotAnAddress, "bcc", "/abs/file"},
        {"+folder", "", "", Kind::NotAnAddress, "to", "+folder"},
        // Plain to look at, yet refused by the courier's parser.
        {"a..b@example.org", "", "", Kind::NotAnAddress, "to", "a..b@example.org"},
        {"|cmd", "", "", Kind::NotAnAddress, "to", "|cmd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.to) + " / " + c.cc + " / " + c.bcc);
        PWAddressProblem problem;
        bool valid = pwCheckAddresses(c.to, c.cc, c.bcc, problem);
        EXPECT_EQ(valid, c.kind == Kind::None);
        EXPECT_EQ(problem.kind, c.kind);
        if (c.kind == Kind::None) continue;
        EXPECT_EQ(problem.field, c.field);
        EXPECT_EQ(problem.address, c.address);
        EXPECT_FALSE(pwAddressProblemText(problem).empty());
    }
    PWAddressProblem problem;
    ASSERT_FALSE(pwCheckAddresses("not an address", "", "", problem));
    EXPECT_EQ(pwAddressProblemText(problem),
              "\xe2\x80\x9cnot an address\xe2\x80\x9d in To is not an email address. Separate "
              "addresses with commas, as in: ann@example.org, Bob Smith <bob@example.org>");
}

// What the warning before a large send names: the message's size, from
// the encoded document and the text (the size of what mailx is really
// given is held to it in the system mail tests).
TEST(MessageSize, TheEncodedDocumentAndTheText) {
    // 57 bytes a line of 76 characters and its line end.
    EXPECT_EQ(pwMessageSize(57 * 1000, 0, false) - pwMessageSize(0, 0, false), 77u * 1000);
    // 45 bytes a line of 62 characters.
    EXPECT_EQ(pwMessageSize(45 * 1000, 0, true) - pwMessageSize(0, 0, true), 62u * 1000);
    unsigned long long forty = 40ull * 1000 * 1000;
    EXPECT_GT(pwMessageSize(forty, 100, false), forty * 4 / 3);
    EXPECT_LT(pwMessageSize(forty, 100, false), forty * 4 / 3 + forty / 50);
}

}  // namespace
