// SPDX-License-Identifier: MIT
// What a mailx's status and words say of a send.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "courier/mailx.h"

namespace {

using courier::Flavour;
using courier::Verdict;

// Four recipients over the three fields, two of them at bad.example in To and Bcc, so a refusal
// can be looked for beyond To.
courier::Letter letter() {
    courier::Letter l;
    l.to = {{"a@example.org", "", "a@example.org"}, {"B <b@bad.example>", "B", "b@bad.example"}};
    l.cc = {{"c@example.org", "", "c@example.org"}};
    l.bcc = {{"d@bad.example", "", "d@bad.example"}};
    return l;
}

// The words go into run before judge is called, because judge gets them only through run, where it
// also leaves its verdict.
courier::Run judged(Flavour f, int code, int signal, const std::string& said) {
    courier::Run run;
    run.said = said;
    courier::judge(f, code, signal, letter(), run);
    return run;
}

// Neither half decides alone: exit 0 with Mailutils' parse complaint is a failure, and S-nail's
// exit 4 is partial when its words name a recipient but failed when they say the message was not
// sent.
TEST(Outcomes, StatusAndWordsTogether) {
    const struct {
        Flavour flavour;
        int code, signal;
        const char* said;
        Verdict verdict;
        const char* status;
    } cases[] = {
        {Flavour::Bsd, 0, 0, "", Verdict::Sent, "exit 0"},
        {Flavour::Bsd, 1, 0, "Can't send mail", Verdict::Failed, "exit 1"},
        {Flavour::Mailutils, 0, 0, "mail: Cannot parse address `x' (while expanding `x')",
         Verdict::Failed, "exit 0"},
        {Flavour::SNail, 4, 0, "s-nail: ... message not sent", Verdict::Failed, "exit 4"},
        {Flavour::Bsd, 4, 0, "", Verdict::Failed, "exit 4"},
        {Flavour::SNail, 1, 0, "", Verdict::Failed, "exit 1"},
        {Flavour::SNail, 0, 9, "", Verdict::Failed, "signal 9"},
        {Flavour::SNail, 4, 0, "s-nail: b@bad.example: *expandaddr*: not \"domaincheck\"",
         Verdict::Partial, "exit 4"},
    };
    for (const auto& c : cases) {
        courier::Run run = judged(c.flavour, c.code, c.signal, c.said);
        EXPECT_EQ(run.verdict, c.verdict) << c.said << " " << c.code;
        EXPECT_EQ(run.status, c.status);
        // Only a full send leaves the error empty, so a partial one must carry text too.
        EXPECT_EQ(run.error.empty(), c.verdict == Verdict::Sent) << run.error;
    }
}

TEST(Outcomes, APartialSendNamesTheRefusedAndTheRest) {
    courier::Run run = judged(Flavour::SNail, 4, 0,
                              "s-nail: b@bad.example: *expandaddr*: not \"domaincheck\" "
                              "whitelisted\ns-nail: d@bad.example: *expandaddr*: no\n"
                              "s-nail: Some addressees were classified as \"hard error\"\n");
    // Taken from To and Bcc alike; the closing "hard error" line names no recipient and adds
    // nothing.
    EXPECT_EQ(run.refused, (std::vector<std::string>{"b@bad.example", "d@bad.example"}));
    EXPECT_EQ(run.reached, (std::vector<std::string>{"a@example.org", "c@example.org"}));
    EXPECT_TRUE(run.refusedKnown);
    // An address that only stands inside another is not named by it.
    run = judged(Flavour::SNail, 4, 0, "s-nail: xa@example.org: refused\n");
    EXPECT_TRUE(run.refused.empty());
    EXPECT_FALSE(run.refusedKnown) << "unknown refusals forbid sending again";
    // With no refusal matched, all four recipients stay listed, so reached means "not known to be
    // refused" and must be read together with refusedKnown.
    EXPECT_EQ(run.reached.size(), 4u);
}

}  // namespace
