// SPDX-License-Identifier: MIT
// The outbox's reading of kept messages: only a private folder of the
// user's, only whole records of its own, and the records read as the
// outside input they are.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "delivery/outbox.h"
#include "support/fields.h"
#include "tests/unit/file_helpers.h"

namespace {

namespace fs = std::filesystem;

class Outbox : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/pwoutbox.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        home = dir;
        unsent = home + "/Postwick/unsent";
        fs::create_directories(unsent);
        chmod((home + "/Postwick").c_str(), 0700);
        chmod(unsent.c_str(), 0700);
    }
    void TearDown() override { fs::remove_all(home); }

    // A kept message as the courier leaves it: the message, its record
    // and the marker that it is still to be told.
    void keep(const std::string& name, const std::string& when, const std::string& extra = {}) {
        std::string record;
        pwfields::append(record, "when", when);
        pwfields::append(record, "to", "ann@example.org");
        pwfields::append(record, "cc", "bob@example.org");
        pwfields::append(record, "subject", "Report " + name);
        pwfields::append(record, "why", "mailx ended with status 1");
        pwfields::append(record, "said",
                         "sendmail: connecting\nsendmail: 554 the server said no\n");
        record += extra;
        writeFile(unsent + "/message-" + name + ".record", record, 0600);
        writeFile(unsent + "/message-" + name + ".eml", "To: ann@example.org\n\nhello\n", 0600);
        writeFile(unsent + "/message-" + name + ".untold", "", 0600);
    }

    std::string home, unsent;
};

TEST_F(Outbox, KeptMessagesAreReadOldestFirstWithWhatTheirRecordsSay) {
    keep("bbbbbb", "2027-01-04T10:00:00Z");
    std::string partial;
    pwfields::append(partial, "resend", "no");
    pwfields::append(partial, "form", "uuencode");
    keep("aaaaaa", "2027-01-03T09:00:00Z", partial);
    // Told already: no marker.
    keep("cccccc", "2027-01-02T09:00:00Z");
    fs::remove(unsent + "/message-cccccc.untold");
    auto kept = pwUntoldMessages(unsent, home, 10);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].subject, "Report aaaaaa");
    EXPECT_FALSE(kept[0].resend);
    EXPECT_TRUE(kept[0].uuencoded);
    EXPECT_EQ(kept[1].subject, "Report bbbbbb");
    EXPECT_EQ(kept[1].recipients, "ann@example.org, bob@example.org");
    EXPECT_EQ(kept[1].why, "mailx ended with status 1 (sendmail: 554 the server said no)");
    EXPECT_TRUE(kept[1].resend);
    EXPECT_EQ(kept[1].message, unsent + "/message-bbbbbb.eml");
    EXPECT_EQ(kept[1].marker, unsent + "/message-bbbbbb.untold");
    EXPECT_EQ(pwUntoldMessages(unsent, home, 1).size(), 1u);
}

// A record that is not whole, not a file, not of this user's or a link to
// one is no kept message of ours; nor is a marker without its message.
TEST_F(Outbox, WhatIsNotAWholeRecordOfOursIsPassedOver) {
    keep("good00", "2027-01-04T10:00:00Z");
    keep("cutoff", "2027-01-04T10:00:01Z");
    writeFile(unsent + "/message-cutoff.record", "when 20\n2027", 0600);
    keep("linked", "2027-01-04T10:00:02Z");
    fs::remove(unsent + "/message-linked.record");
    fs::create_symlink(unsent + "/message-good00.record", unsent + "/message-linked.record");
    keep("nomail", "2027-01-04T10:00:03Z");
    fs::remove(unsent + "/message-nomail.eml");
    keep("folder", "2027-01-04T10:00:04Z");
    fs::remove(unsent + "/message-folder.record");
    fs::create_directory(unsent + "/message-folder.record");
    auto kept = pwUntoldMessages(unsent, home, 10);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].subject, "Report good00");
}

// The folder must be the user's own private one, with no link on its way
// down from the data home: another's folder could feed the outbox messages
// and recipients the user never wrote.
TEST_F(Outbox, OnlyAPrivateFolderOfTheUsersIsRead) {
    keep("aaaaaa", "2027-01-04T10:00:00Z");
    std::string why;
    EXPECT_TRUE(pwPrivateFolder(unsent, home, &why)) << why;
    chmod(unsent.c_str(), 0777);
    EXPECT_FALSE(pwPrivateFolder(unsent, home, &why));
    EXPECT_EQ(why, "Permission denied");
    EXPECT_TRUE(pwUntoldMessages(unsent, home, 10).empty());
    chmod(unsent.c_str(), 0700);
    // Postwick/ a link to a folder elsewhere.
    fs::rename(home + "/Postwick", home + "/elsewhere");
    fs::create_directory_symlink(home + "/elsewhere", home + "/Postwick");
    EXPECT_FALSE(pwPrivateFolder(unsent, home, &why));
    EXPECT_EQ(why, "Too many levels of symbolic links");
    EXPECT_TRUE(pwUntoldMessages(unsent, home, 10).empty());
    EXPECT_FALSE(pwPrivateFolder(home + "/missing", home, &why));
    EXPECT_FALSE(pwPrivateFolder("/elsewhere/unsent", home, &why));
}

}  // namespace
