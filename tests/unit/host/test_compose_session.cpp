// SPDX-License-Identifier: MIT
// The Compose Email dialog answered by a session script through the
// stand-in's toolkit, as folvhost --script answers it.
#include <sstream>

#include <gmock/gmock.h>

#include "dialogs/compose_email.h"
#include "host/session/session_script.h"
#include "support/mimemory.h"
#include "tests/unit/bound_plugin.h"

namespace {

using ::testing::HasSubstr;

// Fixture that puts the real compose dialog in front of a scripted user. run() parses the script,
// installs it as the host's driver, opens the dialog with a note and a body already set, and
// returns whether it was confirmed. The tests then judge the outcome from that result, from the
// recipient read back, and from the host's failure state and transcript.
class ComposeSession : public BoundPlugin {
protected:
    // Runs the dialog with the script; the texts the owner reads back.
    bool run(const std::string& script, std::string* to = nullptr) {
        std::istringstream in(script);
        host.setDriver(std::make_shared<fh::ScriptDriver>(fh::parseScript(in), &host.transcript()));
        bool confirmed;
        {
            // The inner scope destroys the dialog before the driver is taken away below.
            CUnixComposeEmail dialog;
            dialog.note().set("Please enter the recipient's email address.", CHSText::unicodeText,
                              2);
            dialog.body().set("Line one\n\n", CHSText::unicodeText, 2);
            confirmed = dialog.execute();
            if (to) {
                // The copy belongs to this caller and is freed here. A null copy is reported as an
                // empty string, since a std::string must not be built from null.
                char* bytes = dialog.recipient().getStringCopy(nullptr, CHSText::unicodeText, 2);
                *to = bytes ? bytes : "";
                HSIfNotNullFree(bytes);
            }
        }
        host.setDriver(nullptr);
        return confirmed;
    }
};

// The script presses OK twice. The first press brings an alert, which the script must answer
// before it can type, and the second confirms the address.
TEST_F(ComposeSession, ScriptFillsAndConfirms) {
    std::string to;
    EXPECT_TRUE(
        run("dialog unixComposeEmail\n"
            "  check 'note' \"Please enter the recipient's email address.\"\n"
            "  check 'body' \"Line one\\n\\n\"\n"
            "  press ok\n"  // refused: no recipient
            "  alert containing \"recipient's email address in To\"\n"
            "  type 'to  ' \"  ann@example.org \"\n"
            "  press ok\n"
            "end ok\n",
            &to));
    // The script typed a space on either side of the address; neither may reach the owner.
    EXPECT_EQ(to, "ann@example.org");
    EXPECT_FALSE(host.runFailed()) << host.failure();
    const std::string t = host.transcript().text();
    EXPECT_THAT(t, HasSubstr("Compose Email"));
    EXPECT_THAT(t, HasSubstr("ann@example.org"));
}

// The script names emailPrefs while the compose dialog is the one that opens.
TEST_F(ComposeSession, UnexpectedDialogFailsTheRunAndCancels) {
    EXPECT_FALSE(run("dialog emailPrefs\n  press ok\nend\n"));
    EXPECT_TRUE(host.runFailed());
    EXPECT_THAT(host.failure(), HasSubstr("expected the dialog emailPrefs"));
    // The dialog is gone: the next one opens.
    EXPECT_TRUE(run("dialog unixComposeEmail\n  type 'to  ' \"b@c.d\"\n  press ok\nend\n"));
}

TEST_F(ComposeSession, PicturesOfTheDialogAsShown) {
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/postwick-pictures.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    host.setPictureFolder(folder);
    EXPECT_TRUE(
        run("dialog unixComposeEmail\n  type 'to  ' \"ann@example.org\"\n  press ok\nend\n"));
    int pngs = 0;
    for (const char* name : {"unixComposeEmail-1.png", "unixComposeEmail-2.png"}) {
        std::string path = std::string(folder) + "/" + name;
        // A file that is missing is just not counted, so the final check on the count reports it.
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            unsigned char sig[8] = {};
            EXPECT_EQ(std::fread(sig, 1, 8, f), 8u);
            // A PNG signature has the letters PNG from its second byte on.
            EXPECT_EQ(sig[1], 'P');
            std::fclose(f);
            std::remove(path.c_str());
            ++pngs;
        }
    }
    // rmdir removes only an empty folder, which is why each picture is deleted above.
    rmdir(folder);
    EXPECT_EQ(pngs, 2) << "a picture as first shown and one as it ends";
}

}  // namespace
