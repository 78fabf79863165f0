// SPDX-License-Identifier: MIT
// The field encoding of the courier's requests, outcomes and records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fields.h"

namespace {

using pwfields::Field;

TEST(Fields, RoundTripKeepsEveryByteAndTheOrder) {
    std::string nul("a\0b", 3);
    std::vector<Field> written = {{"to", "ann@example.org"},
                                  {"body", "line\n\nend\n"},
                                  {"empty", ""},
                                  {"bin", nul},
                                  {"reached", "a@x.org"},
                                  {"reached", "b@x.org"},
                                  {"subject", "Grüße 5 7\n8"}};
    std::string text;
    for (const Field& f : written) pwfields::append(text, f.name, f.value);
    std::vector<Field> read;
    std::string why;
    ASSERT_TRUE(pwfields::parse(text, read, &why)) << why;
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name, written[i].name);
        EXPECT_EQ(read[i].value, written[i].value);
    }
    EXPECT_EQ(*pwfields::find(read, "reached"), "a@x.org");
    EXPECT_EQ(pwfields::all(read, "reached"), (std::vector<std::string>{"a@x.org", "b@x.org"}));
    EXPECT_EQ(pwfields::find(read, "cc"), nullptr);
    EXPECT_TRUE(pwfields::parse("", read));
}

TEST(Fields, EveryMalformedSequenceIsRefusedWithItsReason) {
    const struct {
        std::string text;
        const char* why;
    } cases[] = {
        {"to", "a field without its length"},
        {"to 3", "a length without its line end"},
        {"to 3\nabc", "a value cut short"},
        {"to 3\nab\n", "a value cut short"},
        {"to 3\nabcd", "a value cut short"},
        {"to 2\nabc\n", "a value cut short"},
        {"To 1\na\n", "a field name that is not [a-z0-9-]"},
        {" 1\na\n", "a field name that is not [a-z0-9-]"},
        {"t_o 1\na\n", "a field name that is not [a-z0-9-]"},
        {"to \na\n", "a bad length"},
        {"to -1\na\n", "a bad length"},
        {"to 1x\na\n", "a bad length"},
        {"to +1\na\n", "a bad length"},
        {"to 01\na\n", "a bad length"},
        {"to 99999999999999999999999\na\n", "a bad length"},
        {"to 1\na\nx", "a field without its length"},
    };
    for (const auto& c : cases) {
        std::vector<Field> read;
        std::string why;
        EXPECT_FALSE(pwfields::parse(c.text, read, &why)) << c.text;
        EXPECT_EQ(why, c.why) << c.text;
    }
    std::vector<Field> read;
    EXPECT_FALSE(pwfields::parse("to 1\na\nbad", read));
    ASSERT_EQ(read.size(), 1u) << "the fields before the fault stay read";
}

TEST(Fields, TheLimitsHoldAtTheirEdges) {
    std::vector<Field> read;
    std::string why;
    std::string longest(pwfields::kMaxName, 'n');
    std::string text;
    pwfields::append(text, longest, "v");
    EXPECT_TRUE(pwfields::parse(text, read, &why)) << why;
    text.clear();
    pwfields::append(text, longest + "n", "v");
    read.clear();
    EXPECT_FALSE(pwfields::parse(text, read));

    text.clear();
    pwfields::append(text, "body", std::string(pwfields::kMaxValue, 'x'));
    read.clear();
    EXPECT_TRUE(pwfields::parse(text, read, &why)) << why;
    read.clear();
    EXPECT_FALSE(pwfields::parse("body 16777217\n", read, &why));
    EXPECT_EQ(why, "a value longer than 16 MiB");

    text.clear();
    for (size_t i = 0; i < pwfields::kMaxFields; ++i) pwfields::append(text, "f", "");
    read.clear();
    EXPECT_TRUE(pwfields::parse(text, read));
    pwfields::append(text, "f", "");
    read.clear();
    EXPECT_FALSE(pwfields::parse(text, read, &why));
    EXPECT_EQ(why, "too many fields");
}

}  // namespace
