// SPDX-License-Identifier: MIT
// The Email command's send flow on real PDFs in the stand-in: link or
// copy, the document's own file or a temporary copy with or without the
// changes, the names of copies, and what the user sees when it fails.
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <memory>

#include <gmock/gmock.h>

#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/state.h"
#include "host/text/text.h"
#include "mail/mail_request.h"
#include "mail/send_document.h"
#include "mail/temp_copy.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/viewer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// Has an escaped space and a query, so the expected name "report final.pdf" needs both decoding
// and cutting.
const char kWebURL[] = "https://example.org/reports/report%20final.pdf?x=1";
// The alert texts here are fragments, matched as a part or as the start of the message shown.
const char kUnchangedQuestion[] =
    "How would you like to email this document:\n\n* Send a link (URL) to the PDF file";
const char kWithChangesQuestion[] = "including your changes";
// This and kCannotSave begin alike and part only after "saved": " or emailed" belongs to the
// link-or-copy question, ". Any changes" to the confirmation. A shorter fragment would match both.
const char kWithoutChangesQuestion[] =
    "This document does not allow changes to be saved or emailed.";
const char kCannotSave[] = "This document does not allow changes to be saved. Any changes";
const char kNoFile[] = "This document has not been saved to a file, so it cannot be attached.";

// Answers alerts in turn, and may close the view in front while one is up.
class AnsweringDriver : public fh::UIDriver {
public:
    // The layout name is noted before the handler runs, so a test can see that a dialog came up
    // even without a handler. In that case the result is false.
    bool runDialog(fh::DialogSession& d) override {
        dialogs.push_back(d.layoutName());
        if (onDialog) return onDialog(d);
        return false;
    }
    int answerAlert(const fh::AlertView& alert) override {
        shown.push_back(alert);
        // The alert is already in the list, so the count starts at 1 and the default closeOnAlert
        // of 0 never matches. The view is closed before the answer is returned, as if it went away
        // while the user was still deciding.
        if (closeOnAlert == shown.size()) fh::closeActiveView(fh::Host::current());
        // Running out of prepared answers gives 0, so an unexpected alert does not stop the test
        // here but shows up in the list of alerts.
        if (answers.empty()) return 0;
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    std::vector<int> answers;
    size_t closeOnAlert = 0;  // 1: while the first alert is up
    std::vector<fh::AlertView> shown;
    std::vector<std::string> dialogs;
    std::function<bool(fh::DialogSession&)> onDialog;
};

class SendFlow : public BoundPlugin {
protected:
    // As the objects are counted before the record is made, a check made during a test has to
    // allow for one cabinet more than heldAtStart.
    void SetUp() override {
        BoundPlugin::SetUp();
        driver = std::make_shared<AnsweringDriver>();
        host.setDriver(driver);
        heldAtStart = held();
        record = SupportExtra::NewCabinet();
    }
    void TearDown() override {
        if (record) SupportExtra::DestroyCabinet(record);
        EXPECT_EQ(held(), heldAtStart);
        // blocksAtStart is not fixed for good: a test that unloads the plug-in sets it to 0, as
        // the blocks counted at the start are gone by then.
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        // A raise that skipped the removal of its frame would leave the count above zero.
        EXPECT_EQ(host.framesPushed(), 0u);
        BoundPlugin::TearDown();
    }

    HVDoc open(const std::string& path, const fh::OpenAs& as = {}) {
        return openOrFail(host, path, as);
    }
    // A failed ASSERT returns from this helper only. The test carries on, with the failure
    // recorded.
    void editTitle(HVDoc v, const char* title) {
        std::string error;
        ASSERT_TRUE(fh::setDocumentTitle(host, v, title, &error)) << error;
    }
    std::string text(const char* key) {
        HSText t = SupportExtra::CabinetGetText(record, key);
        if (!t) return "<absent>";
        char* bytes = SupportExtra::TextCopyUnicode(t, kHSUnicodeUTF8);
        std::string s = bytes;
        Support::MemFree(bytes);
        return s;
    }
    void putText(const char* key, const char* utf8) {
        SupportExtra::CabinetPutText(record, key,
                                     SupportExtra::TextCreateFromEncoded(utf8, kHSEncodingUTF8));
    }
    // A missing key reads as false here, so tests that need to tell "absent" from "stored as
    // false" use has() instead.
    bool flag(const char* key) { return HSBoolTrue(SupportExtra::CabinetGetBool(record, key, 0)); }
    bool has(const char* key) { return HSBoolTrue(SupportExtra::CabinetHasKey(record, key)); }
    // The attachment as a POSIX path, "" when there is none; it must be on
    // the default file system.
    std::string attachment() {
        HSFileSys fs = nullptr;
        // The path is handed out for the caller to release, and the platform string is a separate
        // block to free. Both are given back before returning, so calling this repeatedly does not
        // upset the counts in TearDown.
        HSPathName p = SupportExtra::CabinetGetPath(record, kMailAttachment, &fs);
        if (!p) return "";
        EXPECT_EQ(fs, Support::GetDefaultFileSys());
        char* s = Support::PathToPlatformString(fs, p, nullptr);
        std::string out = s;
        Support::MemFree(s);
        Support::ReleasePath(fs, p);
        return out;
    }
    std::string tempFolder() const { return temp.path() + "/Postwick"; }
    std::vector<std::string> alerts() const {
        std::vector<std::string> m;
        for (const fh::AlertView& a : driver->shown) m.push_back(a.message);
        return m;
    }
    // Clearing the alerts also restarts the count that closeOnAlert is compared with. Prepared
    // answers are kept, and a temporary copy has to be deleted before this call, because the
    // record is what names it for DeleteTempAttachment.
    void freshRecord() {
        SupportExtra::DestroyCabinet(record);
        record = SupportExtra::NewCabinet();
        driver->shown.clear();
    }

    PrivateTempFolder temp;
    std::shared_ptr<AnsweringDriver> driver;
    HSCabinet record = nullptr;
    HeldObjects heldAtStart;
};

TEST(SendFlowNames, WebURLsAreHttpHttpsAndFtpWithSomethingAfter) {
    // The scheme alone is not enough, the comparison is case-sensitive, and null counts as no web
    // URL instead of being an error.
    struct Case {
        const char* url;
        bool web;
    } cases[] = {
        {"http://x", true},
        {"http://", false},
        {"https://x", true},
        {"https://", false},
        {"ftp://x", true},
        {"ftp://", false},
        {"HTTP://x", false},
        {"file:///tmp/a.pdf", false},
        {"httpx://example.org", false},
        {"", false},
        {nullptr, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsWebURL(c.url), c.web) << (c.url ? c.url : "null");
}

// The order matters: "a%2Fb.pdf" first becomes "a/b.pdf" and is then cut after the slash, giving
// "b.pdf". Cutting first would leave "a/b.pdf", a name with a slash in it.
TEST(SendFlowNames, URLFileNamesAreDecodedFirstThenCut) {
    struct Case {
        const char* url;
        const char* name;
    } cases[] = {
        {"https://example.org/reports/report%20final.pdf?x=1", "report final.pdf"},
        {"https://example.org/reports/", ""},
        {"report.pdf", "report.pdf"},
        {"http://h/%41b.pdf", "Ab.pdf"},
        {"http://h/a%4", "a"},            // a trailing half escape is dropped
        {"http://h/a%zzb", "ab"},         // so is one that is not hexadecimal
        {"http://h/a%G1b", "ab"},         // with the digit read after it
        {"http://h/a%2Fb.pdf", "b.pdf"},  // an escaped slash separates
        {"http://h/a%3fb.pdf", "a"},      // and an escaped question mark cuts
        {"http://h/x%", "x"},
    };
    for (const Case& c : cases) {
        // The functions work in place on a writable buffer, so the literal is copied first.
        std::string url = c.url;
        EXPECT_STREQ(GetUrlFileName(url.data()), c.name) << c.url;
    }
    // Hexadecimal digits are accepted in either case: %7e and %7E both give a tilde. The twelve
    // characters shrink to four in the same buffer.
    std::string all = "%41%61%7e%7E";
    UrlDecode(all.data());
    EXPECT_STREQ(all.c_str(), "Aa~~");
    char digits[] = "9fG";
    // GetHexNibble moves the pointer it is given, so the calls below walk through '9', 'f' and 'G'
    // one after another.
    char* p = digits;
    EXPECT_EQ(GetHexNibble(p), 9);
    EXPECT_EQ(GetHexNibble(p), 15);
    EXPECT_EQ(GetHexNibble(p), -1);
    EXPECT_EQ(p, digits + 3) << "an invalid digit is consumed";
    // The pointer now stands on the terminating zero. The result is -1 again, but this time
    // nothing is consumed, so a decoder cannot run past the string on a cut-off escape.
    EXPECT_EQ(GetHexNibble(p), -1);
    EXPECT_EQ(p, digits + 3) << "the end is not passed";
}

// A slash or control character is replaced by one underscore, while the bytes of accented letters
// stay. The empty name, "." and ".." would not name a file in the folder and become
// "Document.pdf"; "..." is an ordinary name and is kept.
TEST(SendFlowNames, CopiesGetNamesThatStayInTheirFolder) {
    struct Case {
        std::string name;
        std::string safe;
    } cases[] = {
        {"Q3/Q4 report.pdf", "Q3_Q4 report.pdf"},
        {"tab\there\nnewline\x7F", "tab_here_newline_"},
        {"", "Document.pdf"},
        {".", "Document.pdf"},
        {"..", "Document.pdf"},
        {"...", "..."},
        {"résumé.pdf", "résumé.pdf"},
    };
    // The reference is not const because pwSafeFileName takes a writable pointer.
    for (Case& c : cases) EXPECT_EQ(pwSafeFileName(c.name.data()), c.safe) << c.name;
}

TEST_F(SendFlow, DocumentNamesComeFromTheURLOrTheWindow) {
    struct Case {
        const char* what;
        fh::OpenAs as;
        const char* windowTitle;  // null: as opened
        const char* name;
    } cases[] = {
        {"from the web", {kWebURL, true, true}, nullptr, "report final.pdf"},
        {"from the web, ending in a slash",
         {"https://example.org/reports/", true, true},
         nullptr,
         "Document.pdf"},
        {"local", {}, nullptr, "report.pdf"},
        {"local, window retitled", {}, "Q3/Q4", "Q3/Q4"},
        {"local, empty window title", {}, "", "Document.pdf"},
    };
    for (const Case& c : cases) {
        HVDoc v = open(sample(), c.as);
        // Null leaves the title as opened, whereas "" really sets an empty one, which is the case
        // that falls back to "Document.pdf".
        if (c.windowTitle) fh::setWindowTitle(host, v, c.windowTitle);
        // The slash in "Q3/Q4" survives here: this is the name for people to read, and
        // pwSafeFileName deals with names for files. The text returned is the caller's to destroy.
        HSText name = GetDocumentName(v);
        ASSERT_NE(name, nullptr) << c.what;
        char* s = SupportExtra::TextCopyUnicode(name, kHSUnicodeUTF8);
        EXPECT_STREQ(s, c.name) << c.what;
        Support::MemFree(s);
        SupportExtra::TextDestroy(name);
        fh::closeView(host, v);
    }
}

// The interactive decision, row by row: web URL or not, the answer to the
// question, modified, the file system of the file, permitted.
TEST_F(SendFlow, TheDecisionTable) {
    // What the record must name afterwards: nothing, the file that was opened, or a temporary copy
    // that does or does not contain the edited title.
    enum Attached { None, OwnFile, CopyWithChanges, CopyWithoutChanges };
    struct Row {
        const char* what;
        bool locked;
        fh::OpenAs as;
        bool modified;
        std::vector<int> answers;  // question, then confirmation
        // Fragments in the order the alerts must appear. An empty list means that the user must
        // not be asked at all.
        std::vector<const char*> alerts;
        bool sends, link;
        Attached attached;
    } rows[] = {
        {"web, cancel",
         false,
         {kWebURL, true, true},
         true,
         {kPWSendCancel},
         {kWithChangesQuestion},
         false,
         false,
         None},
        {"web, link",
         false,
         {kWebURL, true, true},
         false,
         {kPWSendLink},
         {kUnchangedQuestion},
         true,
         true,
         None},
        {"web, link, modified and locked",
         true,
         {kWebURL, true, true},
         true,
         {kPWSendLink},
         {kWithoutChangesQuestion},
         true,
         true,
         None},
        {"web, copy, unmodified, default file system",
         false,
         {kWebURL, false, false},
         false,
         {kPWSendCopy},
         {kUnchangedQuestion},
         true,
         false,
         OwnFile},
        {"web, copy, unmodified, web cache",
         false,
         {kWebURL, true, true},
         false,
         {kPWSendCopy},
         {kUnchangedQuestion},
         true,
         false,
         CopyWithoutChanges},
        {"web, copy, modified, permitted",
         false,
         {kWebURL, true, true},
         true,
         {kPWSendCopy},
         {kWithChangesQuestion},
         true,
         false,
         CopyWithChanges},
        {"web, copy, modified, locked",
         true,
         {kWebURL, false, false},
         true,
         {kPWSendCopy},
         {kWithoutChangesQuestion},
         true,
         false,
         CopyWithoutChanges},
        {"local, unmodified", false, {}, false, {}, {}, true, false, OwnFile},
        {"local, unmodified and locked", true, {}, false, {}, {}, true, false, OwnFile},
        {"local, modified, permitted", false, {}, true, {}, {}, true, false, CopyWithChanges},
        {"not web, unmodified, web cache",
         false,
         {"file:///elsewhere/report.pdf", true, false},
         false,
         {},
         {},
         true,
         false,
         CopyWithoutChanges},
        {"local, modified, locked, confirmed",
         true,
         {},
         true,
         {1},
         {kCannotSave},
         true,
         false,
         CopyWithoutChanges},
        {"local, modified, locked, refused",
         true,
         {},
         true,
         {2},
         {kCannotSave},
         false,
         false,
         None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        freshRecord();
        // Kept for the checks below: an own-file row must name exactly this path, and a copy
        // without changes must match its bytes.
        const std::string source = row.locked ? lockedSample() : sample();
        HVDoc v = open(source, row.as);
        if (row.modified) editTitle(v, "Edited title");
        driver->answers = row.answers;
        EXPECT_EQ(myDetermineSendingMode(v, record), row.sends);
        std::vector<std::string> shown = alerts();
        // Fatal on purpose: the loop and the button check below index into both lists and need
        // them to be equally long.
        ASSERT_EQ(shown.size(), row.alerts.size());
        for (size_t i = 0; i < shown.size(); ++i) EXPECT_THAT(shown[i], HasSubstr(row.alerts[i]));
        // The buttons are compared for the link-or-copy question only; the confirmation for a
        // locked document is a different alert.
        if (!row.alerts.empty() && std::string(row.alerts[0]) != kCannotSave) {
            EXPECT_EQ(driver->shown[0].buttons,
                      (std::vector<std::string>{"Send Link", "Cancel", "Send Copy"}));
        }
        EXPECT_EQ(flag(kMailLink), row.link);
        // The records start without a body, so the key exists only if the link was written into
        // it.
        EXPECT_EQ(has(kMailMessage), row.link);
        if (row.link) {
            EXPECT_EQ(text(kMailMessage), kWebURL);
        }
        std::string attached = attachment();
        switch (row.attached) {
        case None: EXPECT_EQ(attached, ""); break;
        case OwnFile:
            EXPECT_EQ(attached, source);
            // The key must be missing, because it is what marks a file as the plug-in's to delete,
            // and this one is the user's.
            EXPECT_FALSE(has(kMailTemporary));
            break;
        case CopyWithChanges:
        case CopyWithoutChanges: {
            EXPECT_TRUE(flag(kMailTemporary));
            // The copy must lie below the plug-in's own temporary folder, never beside the source.
            EXPECT_THAT(attached, StartsWith(tempFolder() + "/"));
            SavedPDF saved = readPDF(attached);
            if (row.attached == CopyWithChanges) {
                ASSERT_TRUE(saved.ok);
                EXPECT_EQ(saved.title, "Edited title");
            } else {
                // The open document may have been edited, but the copy has to equal the file on
                // disk byte for byte. Saving the document again would not give that, even with the
                // title unchanged.
                EXPECT_EQ(readBytes(attached), readBytes(source));
            }
            // The path was read into a string beforehand, so the file can still be looked up after
            // the deletion.
            DeleteTempAttachment(record);
            EXPECT_FALSE(exists(attached));
            break;
        }
        }
        fh::closeView(host, v);
    }
}

TEST_F(SendFlow, ALinkIsAppendedToTheBodyOrBecomesIt) {
    HVDoc v = open(sample(), {kWebURL, true, true});
    putText(kMailMessage, "Here is the report.");
    driver->answers = {kPWSendLink};
    ASSERT_TRUE(myDetermineSendingMode(v, record));
    // An existing body is kept, with an empty line between it and the address.
    EXPECT_EQ(text(kMailMessage), std::string("Here is the report.\n\n") + kWebURL);

    // Through the record, without a question: the same body.
    freshRecord();
    // "ask" set to 0 skips the question, and "link" then makes the choice the user would have
    // made. The fresh record has no body, so the address becomes all of it.
    SupportExtra::CabinetPutBool(record, kMailAsk, 0);
    SupportExtra::CabinetPutBool(record, kMailLink, 1);
    ASSERT_TRUE(PWCompleteDocumentRecord(v, record));
    EXPECT_EQ(text(kMailMessage), kWebURL);
    EXPECT_THAT(alerts(), IsEmpty());
    EXPECT_EQ(attachment(), "");

    // A link to a document not from the web is refused in "error".
    freshRecord();
    HVDoc local = open(sample());
    SupportExtra::CabinetPutBool(record, kMailAsk, 0);
    SupportExtra::CabinetPutBool(record, kMailLink, 1);
    // The refusal comes in two parts: the raise carries the general code kPWErrSendFailed, and the
    // sentence for the user is left in the record under kMailError.
    HSFrameResult r = HSTry([&] { PWCompleteDocumentRecord(local, record); });
    EXPECT_EQ(r.code, kPWErrSendFailed);
    EXPECT_THAT(text(kMailError), StartsWith("Cannot send a link to this document."));
}

TEST_F(SendFlow, AViewClosedWhileAnAlertIsUpEndsTheSendQuietly) {
    struct Case {
        const char* what;
        fh::OpenAs as;
        bool locked;
        int answer;
    } cases[] = {
        {"the question, answered Copy", {kWebURL, true, true}, false, kPWSendCopy},
        {"the question, answered Link", {kWebURL, true, true}, false, kPWSendLink},
        {"the confirmation, accepted", {}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRecord();
        HVDoc v = open(c.locked ? lockedSample() : sample(), c.as);
        // The edit makes the locked document ask for confirmation, and means that answering Copy
        // would require saving from a document that is no longer open.
        editTitle(v, "Edited title");
        driver->answers = {c.answer};
        driver->closeOnAlert = 1;
        // The result is false, as for a cancelled send, although the answer given was to go on. No
        // attachment and no error text are left, so nothing is reported for a view the user
        // closed.
        EXPECT_FALSE(myDetermineSendingMode(v, record));
        EXPECT_EQ(alerts().size(), 1u);
        EXPECT_EQ(attachment(), "");
        EXPECT_FALSE(has(kMailError));
        EXPECT_TRUE(HSBoolTrue(Viewer::DocIsClosed(v)));
    }
    driver->closeOnAlert = 0;
    std::error_code ec;
    // Either outcome is fine: the folder was never made, or it was made and is empty again.
    if (std::filesystem::exists(tempFolder(), ec)) {
        EXPECT_TRUE(std::filesystem::is_empty(tempFolder(), ec)) << "a copy was left";
    }
}

TEST_F(SendFlow, TheRecordDecidesWithoutAsking) {
    HVDoc locked = open(lockedSample());
    // Locked and modified together is the combination that calls for a confirmation, unless the
    // caller has already agreed to lose the changes.
    editTitle(locked, "Edited");
    struct Case {
        const char* what;
        bool discard;
        std::vector<int> answers;
        std::vector<std::string> alerts;
        bool sends;
    } cases[] = {
        {"changes discarded by the caller", true, {}, {}, true},
        {"confirmed", false, {1}, {kCannotSave}, true},
        {"refused", false, {2}, {kCannotSave}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshRecord();
        SupportExtra::CabinetPutBool(record, kMailAsk, 0);
        // Stored only when true, so the other two cases also show that a missing key does not
        // count as consent.
        if (c.discard) SupportExtra::CabinetPutBool(record, kMailDiscardChanges, 1);
        driver->answers = c.answers;
        EXPECT_EQ(PWCompleteDocumentRecord(locked, record), c.sends);
        ASSERT_EQ(alerts().size(), c.alerts.size());
        for (size_t i = 0; i < c.alerts.size(); ++i)
            EXPECT_THAT(alerts()[i], StartsWith(c.alerts[i]));
        // A refusal must leave nothing attached, so there is no copy to compare or delete.
        if (!c.sends) {
            EXPECT_EQ(attachment(), "");
            continue;
        }
        EXPECT_TRUE(flag(kMailTemporary));
        // The copy holds the file as it is on disk, without the edit made above.
        EXPECT_EQ(readBytes(attachment()), readBytes(lockedSample()));
        DeleteTempAttachment(record);
    }
    // Unmodified on the default file system: the file itself.
    freshRecord();
    HVDoc v = open(sample());
    SupportExtra::CabinetPutBool(record, kMailAsk, 0);
    ASSERT_TRUE(PWCompleteDocumentRecord(v, record));
    EXPECT_EQ(attachment(), sample());
    EXPECT_FALSE(has(kMailTemporary));
}

TEST_F(SendFlow, TheSubjectIsKeptOrDefaultsToTheDocumentsName) {
    HVDoc v = open(sample());
    fh::setWindowTitle(host, v, "Q3/Q4 report.pdf");
    // The edit forces a temporary copy. An unmodified local document would be attached as its own
    // file, and no name would be made for it.
    editTitle(v, "Edited");
    ASSERT_TRUE(PWCompleteDocumentRecord(v, record));
    EXPECT_EQ(text(kMailSubject), "Q3/Q4 report.pdf") << "the subject keeps the slash";
    std::string first = attachment();
    // In a folder of the send's own, under the document's name.
    EXPECT_THAT(first, StartsWith(tempFolder() + "/tmpar"));
    EXPECT_EQ(first.substr(first.rfind('/')), "/Q3_Q4 report.pdf") << "the copy's name does not";
    // Checks the length of the folder's name. It starts one past the slash at size(), and the next
    // slash is at size() + 12, so the name has 11 characters: "tmpar" and six more.
    EXPECT_EQ(first.find('/', tempFolder().size() + 1), tempFolder().size() + 12) << first;
    // Exactly owner read, write and search, so other users cannot look into the folder.
    EXPECT_EQ(fs::status(fs::path(first).parent_path()).permissions(), fs::perms::owner_all);
    DeleteTempAttachment(record);
    // Deleting the attachment takes the folder made for this send along with the file.
    EXPECT_FALSE(fs::exists(fs::path(first).parent_path())) << "the send's folder stays";

    freshRecord();
    putText(kMailSubject, "Already there");
    ASSERT_TRUE(PWCompleteDocumentRecord(v, record));
    EXPECT_EQ(text(kMailSubject), "Already there");
    DeleteTempAttachment(record);

    // A copy always lies directly in its send's folder.
    for (const char* title : {"", ".", "..", "../../escape.pdf"}) {
        freshRecord();
        fh::setWindowTitle(host, v, title);
        ASSERT_TRUE(PWCompleteDocumentRecord(v, record)) << title;
        std::string copy = attachment();
        EXPECT_THAT(copy, StartsWith(tempFolder() + "/tmpar"));
        // The search starts just after the slash that ends the send's folder, at size() + 12.
        // Finding no other slash proves that the copy is not in a deeper folder.
        EXPECT_EQ(copy.find('/', tempFolder().size() + 13), std::string::npos) << copy;
        EXPECT_TRUE(exists(copy)) << copy;
        DeleteTempAttachment(record);
    }
}

// A "temporary" left by the caller must not make the user's own file the
// plug-in's to delete when the dispatch ends before a hand-over.
TEST_F(SendFlow, AFileThePlugInDidNotMakeIsNeverDeleted) {
    const std::string own = temp.path() + "/mine.pdf";
    // The user's file lies in the temporary folder but outside the plug-in's subfolder. It is not
    // modified, so the send attaches this very file.
    std::ofstream(own, std::ios::binary) << readBytes(sample());
    HVDoc v = open(own);
    SupportExtra::CabinetPutBool(record, kMailTemporary, 1);
    driver->answers = {2};  // no client chosen: "configure the email preferences?" No
    HSFrameResult r = HSTry([&] { SendDocument(v, record); });
    EXPECT_FALSE(r.raised);
    EXPECT_THAT(alerts(), ElementsAre(HasSubstr("A mail client has not been specified")));
    EXPECT_TRUE(exists(own));
    // The stale flag has to be removed once the document's own file is attached; otherwise the
    // cleanup after the unsent mail would delete that file.
    EXPECT_FALSE(has(kMailTemporary));
}

// No mail goes without the document: a copy that cannot be saved is an
// error the user reads, and no client is started.
TEST_F(SendFlow, NoMailWithoutTheDocument) {
    host.setPreference("UnixPostwickPrefs", "SelectedClient", "ucbmail");
    HVDoc v = open(sample());
    // Without the edit the file itself would be attached, and the save that is made to fail next
    // would not be called.
    editTitle(v, "Edited");
    ASSERT_TRUE(host.raiseOnCall("DocModelTable.PDDocSaveWithParams", 1));
    Postwick();
    // One alert in all, which joins the plug-in's sentence with the message of the failure
    // underneath.
    EXPECT_EQ(alerts(), std::vector<std::string>{
                            "The document could not be saved for sending: injected "
                            "failure of DocModelTable.PDDocSaveWithParams at its call 1."});
    EXPECT_THAT(driver->dialogs, IsEmpty()) << "the Compose Email dialog was shown";
    // is_empty throws for a missing folder, so this also shows that the shared folder itself
    // remains and only the one made for the send is gone.
    EXPECT_TRUE(fs::is_empty(tempFolder())) << "the send's folder stays";

    // A temporary folder the viewer refuses says so.
    driver->shown.clear();
    ASSERT_EQ(chmod(temp.path().c_str(), 0500), 0);
    Postwick();
    // Restored before the checks, so the folder can be written to and removed again whatever they
    // find.
    chmod(temp.path().c_str(), 0700);
    EXPECT_EQ(alerts(), std::vector<std::string>{"The temporary folder cannot be used: " +
                                                 temp.path() + " has mode 0500, not 0700."});
    EXPECT_THAT(driver->dialogs, IsEmpty());
}

TEST_F(SendFlow, TheCommandSendsWithTheDispatcherAndCleansUp) {
    host.setPreference("UnixPostwickPrefs", "SelectedClient", "ucbmail");
    HVDoc v = open(sample());
    editTitle(v, "Edited");
    std::string shownNote;
    // Runs while Postwick() is showing its dialog. It captures the local string by reference, so
    // it must not be called after this test has ended.
    driver->onDialog = [&](fh::DialogSession& d) {
        for (const fh::ItemView& item : d.items())
            if (item.id == 0x6E6F7465) shownNote = item.label;  // 'note'
        return d.press(2);                                      // cancelled: nothing is sent
    };
    Postwick();
    EXPECT_EQ(driver->dialogs, std::vector<std::string>{"unixComposeEmail"});
    EXPECT_EQ(shownNote,
              "Your file has been attached. Please enter the recipient's email address.");
    EXPECT_THAT(alerts(), IsEmpty());
    // The copy was not handed over, so it is gone.
    EXPECT_FALSE(exists(tempFolder() + "/report.pdf"));
    // The dialog's icon stays cached until the plug-in goes.
    host.unload();
    EXPECT_EQ(host.outstandingBlocks(), 0u);
    // Unloading also released the blocks counted when the test began, so TearDown has to compare
    // with zero from here on.
    blocksAtStart = 0;
}

// A thousand presses of Email in one process, on the document as it is
// (attached as it is) and on the edited one (a copy made, not handed over,
// removed): host blocks, cabinets, texts, paths, descriptors, children and
// files are where they started.
TEST_F(SendFlow, AThousandCommandsLeaveNothing) {
    // A client that is not there: nothing is started, every copy is the
    // plug-in's to remove.
    host.setPreference("UnixPostwickPrefs", "SelectedClient", "kmail");
    host.setPreference("UnixPostwickPrefs", "KMailPath", "/nonexistent/kmail");
    HVDoc v = open(sample());
    auto descriptors = [] {
        int n = 0;
        // The iterator's own descriptor is counted too, but equally in each call, so the
        // comparison before and after still holds.
        for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
        return n;
    };
    Postwick();  // the first press caches the icons and makes the folders
    driver->shown.clear();
    const size_t blocks = host.outstandingBlocks();
    const int fds = descriptors();
    // Reads the host's counter for the save call. An operation without an entry counts as 0.
    auto saves = [&] {
        for (const auto& [op, n] : host.callCounts())
            if (op == "DocModelTable.PDDocSaveWithParams") return n;
        return uint64_t{0};
    };
    // Taken after the warm-up press, so that only the saves of the loop are counted.
    const uint64_t savesBefore = saves();
    for (int i = 0; i < 1000; ++i) {
        // The edit comes before press 500, so presses 0 to 499 attach the file itself and 500 to
        // 999 make a copy: the 500 saves expected below.
        if (i == 500) editTitle(v, "Edited");  // from here on, a copy each time
        Postwick();
    }
    EXPECT_EQ(driver->shown.size(), 1000u);  // the bad client path, each time
    EXPECT_EQ(saves() - savesBefore, 500u);  // a copy of the edited document each time
    EXPECT_EQ(host.outstandingBlocks(), blocks);
    EXPECT_EQ(descriptors(), fds);
    EXPECT_EQ(fh::liveCabinets(), heldAtStart.cabinets + 1);  // the fixture's record
    EXPECT_EQ(fh::liveTexts(), heldAtStart.texts);
    EXPECT_EQ(fh::livePaths(host), heldAtStart.paths);
    EXPECT_TRUE(!exists(tempFolder()) || std::filesystem::is_empty(tempFolder()));
    // With WNOHANG, -1 means that there are no children at all. A child still running would give
    // 0, and one that has ended but was not collected its process number.
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left to collect";
    host.unload();
    EXPECT_EQ(host.outstandingBlocks(), 0u);  // the icons' too, once the plug-in is gone
    // As the unload released everything, TearDown must expect zero blocks and not the number from
    // the start.
    blocksAtStart = 0;
}

}  // namespace
