// SPDX-License-Identifier: MIT
// The mail table as another plug-in sees it: looked up by name through the
// core table, its entries called inside the caller's own frames, with a
// recording program standing in for KMail and a test driver answering the
// viewer's alerts.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "delivery/dispatch.h"
#include "delivery/process_start.h"
#include "host/cabinets/cabinets.h"
#include "host/documents/documents.h"
#include "host/files/file_system.h"
#include "host/text/text.h"
#include "mail/mail_request.h"
#include "mail/postwick_command.h"
#include "plugin/except.h"
#include "plugin/postwick_table.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/recording_kmail.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/viewer_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace fs = std::filesystem;

constexpr const char* kNonWebLink =
    "Cannot send a link to this document. Folvane can only send links that begin with http://, "
    "https://, ftp://.";

class Driver : public fh::UIDriver {
public:
    std::vector<std::string> alerts;
    bool runDialog(fh::DialogSession& d) override {
        d.press(2);
        return d.ended();
    }
    int answerAlert(const fh::AlertView& alert) override {
        alerts.push_back(alert.message);
        return 1;
    }
};

class ExportedTable : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        ASSERT_TRUE(kmail.make("word="));
        scratch = kmail.folder;
        host.setPreference("UnixPostwickPrefs", "SelectedClient", "kmail");
        driver = std::make_shared<Driver>();
        host.setDriver(driver);
        table = Core::GetTableByName(Core::AtomFromString(PW_TABLE_NAME), PW_TABLE_VERSION);
        ASSERT_NE(table, nullptr);
        heldAtStart = held();
        record = SupportExtra::NewCabinet();
    }
    void TearDown() override {
        SupportExtra::DestroyCabinet(record);
        settle();
        EXPECT_EQ(held(), heldAtStart);
        EXPECT_EQ(host.framesPushed(), 0u);
        kmail.remove();
        BoundPlugin::TearDown();
    }

    template <class Proc>
    Proc entry(int n) {
        return reinterpret_cast<Proc>(table[n]);
    }
    // Entry 5 as a client calls it, in its own frame.
    HSFrameResult send(HSCabinet r) {
        return HSTry([&] { entry<PWSendProc>(kPWSendEntry)(r); });
    }
    HSFrameResult sendDocument(int n, HVDoc view, HSCabinet r) {
        return HSTry([&] { entry<PWSendDocumentAsLinkProc>(n)(view, r); });
    }
    static void settle() { RecordingKMail::settle(); }
    std::string recorded(int waitMs = 5000) { return kmail.recorded(waitMs); }
    void putText(HSCabinet r, const char* key, const char* utf8) {
        SupportExtra::CabinetPutText(r, key,
                                     SupportExtra::TextCreateFromEncoded(utf8, kHSEncodingUTF8));
    }
    void attach(HSCabinet r, const char* key, const std::string& file) {
        std::ofstream(file) << "%PDF-1.4\n% a document\n";
        HSFileSys posix = Support::GetDefaultFileSys();
        SupportExtra::CabinetPutPath(
            r, key, posix,
            Support::CreatePathName(posix, Core::AtomFromString("POSIXPath"), file.c_str(),
                                    nullptr));
    }
    std::string text(HSCabinet r, const char* key) {
        HSText t = SupportExtra::CabinetGetText(r, key);
        if (!t) return "<absent>";
        char* bytes = SupportExtra::TextCopyUnicode(t, kHSUnicodeUTF8);
        std::string s = bytes;
        Support::MemFree(bytes);
        return s;
    }
    HVDoc open(const std::string& path, const fh::OpenAs& as = {}) {
        return openOrFail(host, path, as);
    }

    HFT table = nullptr;
    RecordingKMail kmail;
    std::string scratch;
    std::shared_ptr<Driver> driver;
    HSCabinet record = nullptr;
    HeldObjects heldAtStart;
};

TEST_F(ExportedTable, ServedUpToItsVersionWithEntrySixEmpty) {
    HSAtom name = Core::AtomFromString(PW_TABLE_NAME);
    EXPECT_EQ(Core::GetTableByName(name, 0), table);
    EXPECT_EQ(Core::GetTableByName(name, 0x10000), table);
    EXPECT_EQ(Core::GetTableByName(name, 0x10001), nullptr);
    for (int n = 1; n <= PW_TABLE_ENTRY_COUNT; ++n)
        EXPECT_EQ(table[n] == nullptr, n == 6) << "entry " << n;
    EXPECT_EQ(entry<PWAddressBookAvailableProc>(kPWAddressBookAvailableEntry)() & 0xFFFF, 0);
    char* untouched = reinterpret_cast<char*>(this);
    char *to = untouched, *cc = untouched, *bcc = untouched;
    entry<PWMailGetAddrsProc>(kPWMailGetAddrsEntry)(nullptr, "who?", &to, &cc, &bcc);
    EXPECT_TRUE(to == untouched && cc == untouched && bcc == untouched);
    // Entry 2 is the dispatcher's own procedure, not a copy of it.
    EXPECT_EQ(table[kPWMailGetAddrsEntry], reinterpret_cast<HSProc>(PWMailGetAddrsImpl));
    // Every entry was made a callback with the plug-in's extension id.
    for (int n = 1; n <= PW_TABLE_ENTRY_COUNT; ++n) {
        if (!table[n]) continue;
        bool found = false;
        for (const fh::CallbackRecord& c : host.callbacks())
            if (c.proc == table[n] && c.extensionID == host.report().extensionID) found = true;
        EXPECT_TRUE(found) << "entry " << n;
    }
}

TEST_F(ExportedTable, EntryFiveDefaultsTheSubject) {
    struct Case {
        const char* what;
        bool attachment, second, silent;
        const char* subject;  // null: none is sent
    } cases[] = {
        {"one attachment", true, false, false, "Report.pdf"},
        {"two attachments", true, true, false, "Report.pdf, etc."},
        {"silent, nothing attached", false, false, true, "(no subject)"},
        {"not silent, nothing attached", false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HSCabinet r = SupportExtra::NewCabinet();
        if (c.attachment) attach(r, kPWKeyAttachment, scratch + "/Report.pdf");
        if (c.second) attach(r, kPWKeyAttachment1, scratch + "/Other.pdf");
        if (c.silent) SupportExtra::CabinetPutBool(r, kPWKeySilent, 1);
        ASSERT_FALSE(send(r).raised);
        std::string words = recorded();
        if (c.subject)
            EXPECT_THAT(words, HasSubstr(std::string("word=-s\nword=") + c.subject + "\n"));
        else EXPECT_THAT(words, Not(HasSubstr("word=-s\nword=(no subject)")));
        // The caller's record is the caller's: no subject was put into it.
        EXPECT_EQ(text(r, kPWKeySubject), "<absent>");
        SupportExtra::DestroyCabinet(r);
        settle();
    }
    // A null record is an empty request.
    EXPECT_FALSE(send(nullptr).raised);
    EXPECT_NE(recorded(), "");
}

TEST_F(ExportedTable, FailuresReachTheCaller) {
    HVDoc view = open(sample());
    // A link of a document not from the web: "error" copied, 0x40000001.
    HSFrameResult r = sendDocument(kPWSendDocumentAsLinkEntry, view, record);
    EXPECT_EQ(r.code, PW_ERR_SEND_FAILED);
    EXPECT_EQ(text(record, kPWKeyError), kNonWebLink);
    EXPECT_THAT(driver->alerts, IsEmpty());
    // With "report" the error is shown first, and the code says so.
    HSCabinet reporting = SupportExtra::NewCabinet();
    SupportExtra::CabinetPutBool(reporting, kPWKeyReport, 1);
    r = sendDocument(kPWSendDocumentAsLinkEntry, view, reporting);
    EXPECT_EQ(r.code, PW_ERR_REPORTED);
    EXPECT_EQ(text(reporting, kPWKeyError), kNonWebLink);
    EXPECT_EQ(driver->alerts, std::vector<std::string>{kNonWebLink});
    SupportExtra::DestroyCabinet(reporting);
    driver->alerts.clear();
    // A host failure without an error text: its own code, the record as it was.
    HSCabinet plain = SupportExtra::NewCabinet();
    ASSERT_TRUE(host.raiseOnCall("SupportExtraTable.DuplicateCabinet", 1, 0x12345));
    EXPECT_EQ(send(plain).code, 0x12345);
    EXPECT_FALSE(HSBoolTrue(SupportExtra::CabinetHasKey(plain, kPWKeyError)));
    SupportExtra::DestroyCabinet(plain);
    EXPECT_THAT(driver->alerts, IsEmpty());
    // Entry 1 shows the failure, the host's or the record's "error", then
    // raises that the user was shown it.
    ASSERT_TRUE(host.raiseOnCall("SupportExtraTable.DuplicateCabinet", 1));
    r = HSTry([&] {
        entry<PWMailMsgProc>(kPWMailMsgEntry)(view, 1, "ann@example.org", nullptr, nullptr, "",
                                              "Hello", nullptr);
    });
    EXPECT_EQ(r.code, PW_ERR_REPORTED);
    EXPECT_THAT(driver->alerts, ElementsAre(HasSubstr("DuplicateCabinet")));
    driver->alerts.clear();
    host.setPreference("UnixPostwickPrefs", "SelectedClient", "ucbmail");
    r = HSTry([&] {
        entry<PWMailMsgProc>(kPWMailMsgEntry)(view, 0, "ann@example.org", nullptr, nullptr, "Hi",
                                              nullptr, nullptr);
    });
    EXPECT_EQ(r.code, PW_ERR_REPORTED);
    EXPECT_THAT(driver->alerts, ElementsAre("The message could not be created."));
    host.setPreference("UnixPostwickPrefs", "SelectedClient", "kmail");
    // Entry 7 answers null when the copy cannot be saved, and a path it owns when it can.
    ASSERT_TRUE(host.raiseOnCall("DocModelTable.PDDocSaveWithParams", 1));
    EXPECT_EQ(entry<PWSaveTempCopyOfFileProc>(kPWSaveTempCopyOfFileEntry)(view, 1), nullptr);
    HSPathName copy = entry<PWSaveTempCopyOfFileProc>(kPWSaveTempCopyOfFileEntry)(view, 0);
    ASSERT_NE(copy, nullptr);
    HSFileSys posix = Support::GetDefaultFileSys();
    char* where = Support::PathToPlatformString(posix, copy, nullptr);
    EXPECT_TRUE(fs::exists(where)) << where;
    fs::remove(where);
    Support::MemFree(where);
    Support::ReleasePath(posix, copy);
}

TEST_F(ExportedTable, EntryOneWithAnEmptySubjectLetsEntryFiveDefaultIt) {
    const std::string file = scratch + "/Report.pdf";
    std::ofstream(file) << "%PDF-1.4\n";
    HSFileSys posix = Support::GetDefaultFileSys();
    HSPathName mine =
        Support::CreatePathName(posix, Core::AtomFromString("POSIXPath"), file.c_str(), nullptr);
    ASSERT_FALSE(HSTry([&] {
                     entry<PWMailMsgProc>(kPWMailMsgEntry)(nullptr, 0, "ann@example.org", nullptr,
                                                           nullptr, "", "Hi", mine);
                 }).raised);
    EXPECT_THAT(recorded(), HasSubstr("word=-s\nword=Report.pdf\n"));
    // The caller keeps its path.
    char* still = Support::PathToPlatformString(posix, mine, nullptr);
    EXPECT_EQ(std::string(still), file);
    Support::MemFree(still);
    Support::ReleasePath(posix, mine);
}

// A "temporary" in the caller's record names the caller's file, which the
// plug-in must leave alone, whether the send fails or goes.
TEST_F(ExportedTable, ACallersTemporaryIsNeverDeleted) {
    HVDoc view = open(sample());
    const std::string file = scratch + "/Mine.pdf";
    struct Case {
        const char* what;
        int entry;
    } cases[] = {{"link refused", kPWSendDocumentAsLinkEntry},
                 {"attachment sent", kPWSendDocumentAsAttachmentEntry},
                 {"record sent", kPWSendEntry}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HSCabinet r = SupportExtra::NewCabinet();
        attach(r, kPWKeyAttachment, file);
        SupportExtra::CabinetPutBool(r, kPWKeyTemporary, 1);
        if (c.entry == kPWSendEntry) send(r);
        else sendDocument(c.entry, view, r);
        settle();
        EXPECT_TRUE(fs::exists(file));
        SupportExtra::DestroyCabinet(r);
        recorded(50);
    }
}

int gNotified = 0;
HSBool countNotification(void*) {
    ++gNotified;
    return 1;
}

TEST_F(ExportedTable, NoNotificationsAroundTableSends) {
    gNotified = 0;
    entry<PWRegisterWillEmailNotificationProc>(kPWRegisterWillEmailNotificationEntry)(
        countNotification, nullptr);
    entry<PWRegisterDidEmailNotificationProc>(kPWRegisterDidEmailNotificationEntry)(
        countNotification, nullptr);
    HVDoc view = open(sample());
    attach(record, kPWKeyAttachment, scratch + "/Report.pdf");
    EXPECT_FALSE(send(record).raised);
    recorded();
    EXPECT_FALSE(sendDocument(kPWSendDocumentAsAttachmentEntry, view, nullptr).raised);
    recorded();
    EXPECT_EQ(gNotified, 0);
    // They were registered: the Email command runs them.
    DoPostwick(nullptr);
    recorded();
    EXPECT_EQ(gNotified, 2);
    entry<PWUnregisterWillEmailNotificationProc>(kPWUnregisterWillEmailNotificationEntry)(
        countNotification);
    entry<PWUnregisterDidEmailNotificationProc>(kPWUnregisterDidEmailNotificationEntry)(
        countNotification);
    DoPostwick(nullptr);
    recorded();
    EXPECT_EQ(gNotified, 2);
}

// Ten thousand sends through entry 5 in one process: host blocks,
// cabinets, texts, paths, descriptors, children and temporary files stay
// where they were; the figures are printed.
TEST_F(ExportedTable, TenThousandSendsLeaveNothing) {
    // A KMail that counts itself and ends at once.
    std::ofstream(scratch + "/bin/kmail") << "#!/bin/sh\necho sent >> \"$PW_RECORD.count\"\n";
    const std::string file = scratch + "/Report.pdf";
    attach(record, kMailAttachment, file);
    putText(record, kMailTo, "ann@example.org");
    auto descriptors = openDescriptors;
    // The first sends make the folders and warm the allocator.
    for (int i = 0; i < 100; ++i) ASSERT_FALSE(send(record).raised);
    settle();
    const size_t blocks = host.outstandingBlocks();
    const int fds = descriptors();
    const long resident = residentKiB();
    const auto started = std::chrono::steady_clock::now();
    constexpr int kSends = 10000;
    for (int i = 0; i < kSends; ++i) ASSERT_FALSE(send(record).raised) << i;
    settle();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int sent = 0;
    {
        std::ifstream count(scratch + "/record.count");
        for (std::string line; std::getline(count, line);) ++sent;
    }
    std::printf(
        "%d sends through entry 5 in %.1f s; host blocks %zu -> %zu, descriptors %d -> %d, "
        "resident memory %ld -> %ld KiB\n",
        kSends, seconds, blocks, host.outstandingBlocks(), fds, descriptors(), resident,
        residentKiB());
    EXPECT_EQ(sent, kSends + 100);
    if (kResidentSlackKiB >= 0) {
        EXPECT_LE(residentKiB() - resident, kResidentSlackKiB);
    }
    EXPECT_EQ(host.outstandingBlocks(), blocks);
    EXPECT_EQ(descriptors(), fds);
    EXPECT_EQ(fh::liveCabinets(), heldAtStart.cabinets + 1);  // the record
    EXPECT_EQ(fh::liveTexts(), heldAtStart.texts + 1);        // its recipient
    EXPECT_EQ(fh::livePaths(host), heldAtStart.paths + 1);    // its attachment
    EXPECT_TRUE(!fs::exists(scratch + "/private/Postwick") ||
                fs::is_empty(scratch + "/private/Postwick"));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left to collect";
    EXPECT_TRUE(fs::exists(file));
}

// Entries 5 and 4 made to fail at every host allocation and at every call
// of every host operation that may raise: nothing crashes or leaks, the
// caller's record is changed at most by an "error", and a failure reaches
// the caller as a host exception.
TEST_F(ExportedTable, EntriesFiveAndFourSurviveEveryFault) {
    HVDoc view = open(sample());
    std::string error;
    ASSERT_TRUE(fh::setDocumentTitle(host, view, "Edited", &error)) << error;
    putText(record, kMailTo, "ann@example.org");
    attach(record, kMailAttachment, scratch + "/Report.pdf");
    struct Entry {
        const char* name;
        std::function<HSFrameResult()> call;
    } entries[] = {
        {"entry 5", [&] { return send(record); }},
        {"entry 4", [&] { return sendDocument(kPWSendDocumentAsAttachmentEntry, view, record); }},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.name);
        // One call that succeeds gives the range.
        uint64_t allocationsBefore = host.allocationCount();
        auto callsBefore = host.callCounts();
        ASSERT_FALSE(e.call().raised);
        settle();
        uint64_t allocations = host.allocationCount() - allocationsBefore;
        std::map<std::string, uint64_t> before(callsBefore.begin(), callsBefore.end());
        std::vector<std::pair<std::string, uint64_t>> points;
        for (uint64_t n = 1; n <= allocations; ++n) points.push_back({"", n});
        for (const auto& [op, count] : host.callCounts()) {
            if (fh::Host::neverRaises(op)) continue;
            for (uint64_t n = 1; n <= count - before[op]; ++n) points.push_back({op, n});
        }
        ASSERT_GT(points.size(), 30u);
        const size_t blocks = host.outstandingBlocks();
        const size_t cabinets = fh::liveCabinets(), texts = fh::liveTexts(),
                     paths = fh::livePaths(host);
        int raised = 0;
        for (const auto& [op, n] : points) {
            SCOPED_TRACE(op.empty() ? "allocation " + std::to_string(n)
                                    : op + ":" + std::to_string(n));
            if (op.empty()) host.failAllocation(n);
            else ASSERT_TRUE(host.raiseOnCall(op, n));
            HSFrameResult r = e.call();
            host.failAllocation(0);
            settle();
            if (r.raised) {
                ++raised;
                EXPECT_NE(r.code, 0);
            }
            // Only an "error" may have come back into the caller's record.
            SupportExtra::CabinetRemoveKey(record, kMailError);
            EXPECT_EQ(text(record, kMailTo), "ann@example.org");
            EXPECT_EQ(host.outstandingBlocks(), blocks);
            EXPECT_EQ(fh::liveCabinets(), cabinets);
            EXPECT_EQ(fh::liveTexts(), texts);
            EXPECT_EQ(fh::livePaths(host), paths);
        }
        EXPECT_GT(raised, 0);
    }
}

}  // namespace

// Every entry called with null for each pointer, as a careless client
// might: a null notification procedure is refused where it is registered,
// so that no later Email press calls it, the rest is refused or harmless,
// and what a registration took is given back at term.
TEST_F(ExportedTable, NullArgumentsAreRefusedOrHarmless) {
    struct Case {
        const char* call;
        std::function<void()> body;
        HSErrorCode raised;
    };
    const Case cases[] = {
        // Before any null was registered: nothing to remove.
        {"9",
         [&] {
             entry<PWUnregisterWillEmailNotificationProc>(kPWUnregisterWillEmailNotificationEntry)(
                 nullptr);
         },
         0},
        {"11",
         [&] {
             entry<PWUnregisterDidEmailNotificationProc>(kPWUnregisterDidEmailNotificationEntry)(
                 nullptr);
         },
         0},
        {"1",
         [&] {
             entry<PWMailMsgProc>(kPWMailMsgEntry)(nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                                   nullptr, nullptr);
         },
         0},
        {"2",
         [&] {
             entry<PWMailGetAddrsProc>(kPWMailGetAddrsEntry)(nullptr, nullptr, nullptr, nullptr,
                                                             nullptr);
         },
         0},
        {"3",
         [&] { entry<PWSendDocumentAsLinkProc>(kPWSendDocumentAsLinkEntry)(nullptr, nullptr); },
         kHSErrBadParameter},
        {"4",
         [&] {
             entry<PWSendDocumentAsAttachmentProc>(kPWSendDocumentAsAttachmentEntry)(nullptr,
                                                                                     nullptr);
         },
         kHSErrBadParameter},
        {"5", [&] { entry<PWSendProc>(kPWSendEntry)(nullptr); }, 0},
        {"7",
         [&] {
             EXPECT_EQ(entry<PWSaveTempCopyOfFileProc>(kPWSaveTempCopyOfFileEntry)(nullptr, 1),
                       nullptr);
         },
         0},
        {"8",
         [&] {
             entry<PWRegisterWillEmailNotificationProc>(kPWRegisterWillEmailNotificationEntry)(
                 nullptr, nullptr);
         },
         kHSErrBadParameter},
        {"10",
         [&] {
             entry<PWRegisterDidEmailNotificationProc>(kPWRegisterDidEmailNotificationEntry)(
                 nullptr, &gNotified);
         },
         kHSErrBadParameter},
        {"12",
         [&] { EXPECT_EQ(entry<PWAddressBookAvailableProc>(kPWAddressBookAvailableEntry)(), 0); },
         0},
    };
    for (const Case& c : cases) {
        HSFrameResult r = HSTry([&] { c.body(); });
        EXPECT_EQ(r.code, c.raised) << "entry " << c.call;
        settle();
    }
    recorded();
    // Nothing null was kept: a press walks both lists without calling it.
    gNotified = 0;
    entry<PWRegisterWillEmailNotificationProc>(kPWRegisterWillEmailNotificationEntry)(
        countNotification, nullptr);
    entry<PWRegisterDidEmailNotificationProc>(kPWRegisterDidEmailNotificationEntry)(
        countNotification, nullptr);
    DoPostwick(nullptr);  // no document: nothing is sent
    EXPECT_EQ(gNotified, 2);
    // The lists' blocks go at term with everything else the plug-in held.
    host.unload();
    EXPECT_EQ(host.outstandingBlocks(), 0u);
}
