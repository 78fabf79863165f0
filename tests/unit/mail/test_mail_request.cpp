// SPDX-License-Identifier: MIT
// The mail request record's functions over the stand-in's cabinets, texts
// and paths, and the question alert.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/state.h"
#include "host/text/text.h"
#include "mail/mail_request.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"

namespace {

// Answers every alert with a fixed button, keeping what it was shown.
class AlertDriver : public fh::UIDriver {
public:
    // The answer is fixed at construction, so each alert in a test gets the same button; the
    // fixture passes 1.
    explicit AlertDriver(int answer) : answer_(answer) {}
    bool runDialog(fh::DialogSession&) override { return false; }
    // The alert is stored by value before the answer is given, so a test can still count and read
    // the alerts after the code under test has returned.
    int answerAlert(const fh::AlertView& alert) override {
        shown.push_back(alert);
        return answer_;
    }
    std::vector<fh::AlertView> shown;

private:
    int answer_;
};

class MailRequest : public BoundPlugin {
protected:
    // The held objects are counted before the record is made. TearDown can therefore expect the
    // same numbers only once the record is destroyed.
    void SetUp() override {
        BoundPlugin::SetUp();
        driver = std::make_shared<AlertDriver>(1);
        host.setDriver(driver);
        heldAtStart = held();
        record = SupportExtra::NewCabinet();
    }
    void TearDown() override {
        // The record goes first, since it is not part of heldAtStart; left alive, it would count
        // as one cabinet too many. A text or path that a test forgets to give back shows up in the
        // same comparison.
        if (record) SupportExtra::DestroyCabinet(record);
        EXPECT_EQ(held(), heldAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        BoundPlugin::TearDown();
    }

    // A missing entry reads as "<absent>", which keeps it apart from an entry holding an empty
    // text. The text found is left to the cabinet, while the UTF-8 copy belongs to the caller and
    // goes back through MemFree once the string has its own bytes.
    std::string text(HSCabinet cab, const char* key) {
        HSText t = SupportExtra::CabinetGetText(cab, key);
        if (!t) return "<absent>";
        char* bytes = SupportExtra::TextCopyUnicode(t, kHSUnicodeUTF8);
        std::string s = bytes;
        Support::MemFree(bytes);
        return s;
    }
    // The new text is handed to the cabinet and not destroyed here; destroying the cabinet has to
    // release it for the counts in TearDown to match.
    void putText(HSCabinet cab, const char* key, const char* utf8) {
        SupportExtra::CabinetPutText(cab, key,
                                     SupportExtra::TextCreateFromEncoded(utf8, kHSEncodingUTF8));
    }
    // The tests pass the result straight to CabinetPutPath and never release it themselves, so the
    // path goes with the cabinet.
    HSPathName posixPath(const std::string& where) {
        return Support::CreatePathName(Support::GetDefaultFileSys(),
                                       Core::AtomFromString("POSIXPath"), where.c_str(), nullptr);
    }
    std::vector<std::string> messages() const {
        std::vector<std::string> m;
        for (const fh::AlertView& a : driver->shown) m.push_back(a.message);
        return m;
    }

    std::shared_ptr<AlertDriver> driver;
    HSCabinet record = nullptr;
    HeldObjects heldAtStart;
};

TEST_F(MailRequest, PutCabTextStoresOnlyWhatIsThere) {
    // Neither an empty string nor null creates the key, so a present key means that there was
    // something to store.
    PutCabText(record, kMailSubject, "");
    PutCabText(record, kMailSubject, nullptr);
    EXPECT_FALSE(HSBoolTrue(SupportExtra::CabinetHasKey(record, kMailSubject)));
    PutCabText(record, kMailSubject, "Quarterly report");
    PutCabText(record, kMailSubject, "");  // an earlier value stays
    EXPECT_EQ(text(record, kMailSubject), "Quarterly report");
    PutCabText(record, kMailSubject, "Second");
    EXPECT_EQ(text(record, kMailSubject), "Second");
}

TEST_F(MailRequest, DeleteTempAttachmentOnlyForATemporaryCopy) {
    char dir[] = "/tmp/pwrequest.XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/Report.pdf";
    auto exists = [&] { return access(file.c_str(), F_OK) == 0; };
    // "temporary" is the value stored and "hasKey" whether it is stored at all, so a false flag
    // and a missing one are separate cases. "gone" is what must have happened to the file.
    struct Case {
        const char* what;
        bool temporary, hasKey, attached, gone;
    } cases[] = {
        {"temporary copy", true, true, true, true},
        {"the document's own file", false, true, true, false},
        {"no temporary key", false, false, true, false},
        {"temporary without attachment", true, true, false, false},
    };
    for (const Case& c : cases) {
        // Written anew in each round, because the first case deletes it.
        std::ofstream(file) << "%PDF-1.4\n";
        HSCabinet r = SupportExtra::NewCabinet();
        if (c.hasKey) SupportExtra::CabinetPutBool(r, kMailTemporary, c.temporary);
        if (c.attached)
            SupportExtra::CabinetPutPath(r, kMailAttachment, Support::GetDefaultFileSys(),
                                         posixPath(file));
        DeleteTempAttachment(r);
        EXPECT_EQ(!exists(), c.gone) << c.what;
        // The key is checked after the deletion too: the file goes, but the record keeps its
        // "temporary" entry.
        EXPECT_EQ(HSBoolTrue(SupportExtra::CabinetHasKey(r, kMailTemporary)), c.hasKey) << c.what;
        SupportExtra::DestroyCabinet(r);
    }
    // The last case leaves the file in place, and rmdir refuses a folder that is not empty.
    unlink(file.c_str());
    rmdir(dir);
}

TEST_F(MailRequest, ReportErrorSimpleShowsTheRecordsErrorElseTheHostsMessage) {
    // A text under kMailError wins over whatever message belongs to the code passed along.
    putText(record, kMailError, "Cannot send a link to this document.");
    ReportErrorSimple(record, kPWErrSendFailed);
    // Gives the code a message for the next two calls. A null record and a record without an error
    // both fall back to it, which is why the same line is expected twice below.
    fh::failWith(kHSErrBadParameter, "The path is on another file system");
    ReportErrorSimple(nullptr, kHSErrBadParameter);
    HSCabinet empty = SupportExtra::NewCabinet();
    ReportErrorSimple(empty, kHSErrBadParameter);
    SupportExtra::DestroyCabinet(empty);
    // A code the host has no message for is still a failure the user hears of.
    ReportErrorSimple(nullptr, 0x7E570001);
    // Four calls give four alerts, and comparing the whole list checks their number and order as
    // well as their wording.
    EXPECT_EQ(messages(),
              (std::vector<std::string>{
                  "Cannot send a link to this document.", "The path is on another file system",
                  "The path is on another file system", "The message could not be created."}));
}

TEST_F(MailRequest, ReportErrorFancyCopiesTheErrorAndReportsOnceWhenAsked) {
    HSCabinet caller = SupportExtra::NewCabinet();
    putText(record, kMailError, "The mail could not be sent.");

    // Without "report" in the record the error is only copied to the caller's cabinet: no alert
    // and no raise.
    HSFrameResult r = HSTry([&] { ReportErrorFancy(record, caller, kPWErrSendFailed); });
    EXPECT_FALSE(r.raised);
    EXPECT_EQ(text(caller, kMailError), "The mail could not be sent.");
    EXPECT_TRUE(driver->shown.empty());

    // With "report" set, the same error is shown and then raised as kPWErrReported, not as the
    // 0x1234 passed in. A handler further out can tell from that code that the user has already
    // seen the message.
    SupportExtra::CabinetPutBool(record, kMailReport, 1);
    r = HSTry([&] { ReportErrorFancy(record, caller, 0x1234); });
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.code, kPWErrReported);
    EXPECT_EQ(messages(), (std::vector<std::string>{"The mail could not be sent."}));
    EXPECT_EQ(text(caller, kMailError), "The mail could not be sent.");

    // "report" without an "error" shows nothing and raises nothing.
    SupportExtra::CabinetRemoveKey(record, kMailError);
    // Either cabinet may be null: first there is no caller to copy to, then no record to read
    // from. The count of one below is still the alert from the reporting call above.
    EXPECT_FALSE(HSTry([&] { ReportErrorFancy(record, nullptr, 0x1234); }).raised);
    EXPECT_FALSE(HSTry([&] { ReportErrorFancy(nullptr, caller, 0x1234); }).raised);
    EXPECT_EQ(driver->shown.size(), 1u);
    SupportExtra::DestroyCabinet(caller);
}

TEST_F(MailRequest, LookupErrorDropsOneFullStop) {
    struct Case {
        const char* message;
        const char* expected;
    } cases[] = {
        {"The disk is full.", "The disk is full"},
        {"Wait..", "Wait."},
        {"No full stop", "No full stop"},
    };
    // Each round sets a message for the code and raises it inside HSTry, which catches the raise;
    // LookupError takes no code and reports on the error just caught. "Wait.." becomes "Wait.", so
    // a single full stop is removed and not the whole run.
    for (const Case& c : cases) {
        // Being constexpr, the code can be used in the lambda below without a capture.
        constexpr HSErrorCode kCode = 0x7E570002;
        fh::failWith(kCode, c.message);
        HSTry([] { HSRaise(kCode); });
        // Filled beforehand, so a call that writes nothing fails the comparison. LookupError is
        // given no length, so the caller has to supply a buffer that is large enough.
        char buffer[512] = "left over";
        LookupError(buffer);
        EXPECT_STREQ(buffer, c.expected);
        LookupError(nullptr);
    }
    HSTry([] { HSRaise(0x7E570003); });  // no message
    char buffer[512] = "left over";
    // With no message to be found, the buffer must be emptied rather than left as it was.
    LookupError(buffer);
    EXPECT_STREQ(buffer, "");
}

TEST_F(MailRequest, CabinetsCopyDeeplyAndGiveEverythingBack) {
    putText(record, kMailTo, "ann@example.org");
    SupportExtra::CabinetPutBool(record, kMailSilent, 5);  // only the low bits count, stored as 1
    SupportExtra::CabinetPutInt(record, "count", -7);
    SupportExtra::CabinetPutPath(record, kMailAttachment, Support::GetDefaultFileSys(),
                                 posixPath("/tmp/Report.pdf"));
    HSCabinet copy = SupportExtra::DuplicateCabinet(record);
    // Both changes come after the duplication. The copy must still have the address that is
    // removed here and must not gain the subject, which it would if the two shared their entries.
    SupportExtra::CabinetRemoveKey(record, kMailTo);
    putText(record, kMailSubject, "only in the first");
    EXPECT_EQ(text(copy, kMailTo), "ann@example.org");
    EXPECT_EQ(text(copy, kMailSubject), "<absent>");
    EXPECT_EQ(SupportExtra::CabinetGetBool(copy, kMailSilent, 0), 1);
    // kMailAsk was never stored, so the default of 1 comes back.
    EXPECT_EQ(SupportExtra::CabinetGetBool(copy, kMailAsk, 1), 1);
    EXPECT_EQ(SupportExtra::CabinetGetInt(copy, "count", 0), -7);
    EXPECT_EQ(SupportExtra::CabinetGetInt(copy, kMailTo, 3), 3);  // a text is no integer

    HSFileSys fs = nullptr;
    // The path handed out is the caller's to release, along with the display name and the platform
    // string made from it below. The file system comes back through the last argument.
    HSPathName path = SupportExtra::CabinetGetPath(copy, kMailAttachment, &fs);
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(fs, Support::GetDefaultFileSys());
    char* where = Support::PathToPlatformString(fs, path, nullptr);
    EXPECT_STREQ(where, "/tmp/Report.pdf");
    Support::MemFree(where);
    HSText name = Support::PathGetDisplayName(fs, path);
    char* shown = SupportExtra::TextCopyUnicode(name, kHSUnicodeUTF8);
    EXPECT_STREQ(shown, "Report.pdf");
    Support::MemFree(shown);
    SupportExtra::TextDestroy(name);
    Support::ReleasePath(fs, path);
    SupportExtra::DestroyCabinet(copy);
}

TEST_F(MailRequest, AFailingCopyOfACabinetLeavesNothing) {
    putText(record, kMailTo, "ann@example.org");
    putText(record, kMailCc, "bob@example.org");
    SupportExtra::CabinetPutPath(record, kMailAttachment, Support::GetDefaultFileSys(),
                                 posixPath("/tmp/Report.pdf"));
    int failed = 0;
    // Makes the first, second, third and fourth allocation of the duplication fail in turn, so the
    // copy is abandoned at a different stage each time.
    for (uint64_t nth = 1; nth <= 4; ++nth) {
        host.failAllocation(nth);
        HSCabinet copy = nullptr;
        HSFrameResult r = HSTry([&] { copy = SupportExtra::DuplicateCabinet(record); });
        // Switched off before anything else runs, so the failure cannot hit the checks or the
        // cleanup.
        host.failAllocation(0);
        if (r.raised) {
            ++failed;
            // The one extra cabinet is the fixture's record; a half-filled copy would make it two.
            // Texts or paths left behind are caught by the comparison in TearDown.
            EXPECT_EQ(fh::liveCabinets(), heldAtStart.cabinets + 1) << nth;
        } else {
            SupportExtra::DestroyCabinet(copy);
        }
    }
    EXPECT_EQ(failed, 4);  // the cabinet, two texts and the path
}

TEST_F(MailRequest, TheQuestionAlertIsAnsweredByTheDriver) {
    HSText message =
        SupportExtra::TextCreateFromEncoded("Configure the email preferences?", kHSEncodingUTF8);
    HVAlertRecord alert{};
    // ShowAlert checks this field against the size it expects, as the last case shows, so it has
    // to be set before the call.
    alert.size = sizeof alert;
    alert.iconKind = kHVAlertIconQuestion;
    alert.message = message;
    alert.firstIsDefault = 1;
    alert.buttonSet = kHVAlertButtonsYesNo;
    // The button the driver chose comes back unchanged as the result.
    EXPECT_EQ(Viewer::ShowAlert(&alert), 1);
    ASSERT_EQ(driver->shown.size(), 1u);
    EXPECT_EQ(driver->shown[0].message, "Configure the email preferences?");
    EXPECT_EQ(driver->shown[0].buttons, (std::vector<std::string>{"Yes", "No"}));

    alert.size = 12;  // a record of another size is refused
    EXPECT_TRUE(HSTry([&] { Viewer::ShowAlert(&alert); }).raised);
    // ShowAlert does not take over the message, so the test destroys it after the last use of the
    // alert.
    SupportExtra::TextDestroy(message);
}

}  // namespace
