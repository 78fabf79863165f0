// SPDX-License-Identifier: MIT
// The default addresses, subject and body that a document's script gives
// for its mail, read from real PDFs into the Email command's record, and
// the command ending with the script's error when they cannot be read.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include "delivery/process_start.h"
#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/script/script.h"
#include "host/state.h"
#include "host/text/text.h"
#include "mail/script_defaults.h"
#include "mail/send_document.h"
#include "support/mail_keys.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/file_helpers.h"
#include "tests/unit/recording_kmail.h"
#include "tests/unit/viewer_fixture.h"

namespace {

using ::testing::IsEmpty;

namespace fs = std::filesystem;

class Alerts : public fh::UIDriver {
public:
    bool runDialog(fh::DialogSession&) override { return false; }
    int answerAlert(const fh::AlertView& alert) override {
        shown.push_back(alert.message);
        return 1;
    }
    std::vector<std::string> shown;
};

class ScriptDefaults : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        ASSERT_TRUE(kmail.make());
        scratch = kmail.folder;
        host.setPreference("UnixPostwickPrefs", "SelectedClient", "kmail");
        alerts = std::make_shared<Alerts>();
        host.setDriver(alerts);
        cabinetsAtStart = fh::liveCabinets();
        textsAtStart = fh::liveTexts();
        record = SupportExtra::NewCabinet();
    }
    void TearDown() override {
        SupportExtra::DestroyCabinet(record);
        settle();
        fh::ScriptCounts c = fh::scriptCounts(host);
        EXPECT_EQ(c.values, 0u);
        EXPECT_EQ(c.objects, 0u);
        EXPECT_EQ(c.blocks, 0u);
        EXPECT_EQ(fh::liveCabinets(), cabinetsAtStart);
        EXPECT_EQ(fh::liveTexts(), textsAtStart);
        EXPECT_EQ(host.framesPushed(), 0u);
        EXPECT_TRUE(CES::GetESMap().empty());
        kmail.remove();
        BoundPlugin::TearDown();
    }

    static std::string fixture(const char* name) {
        return std::string(PW_SOURCE_DIR) + "/tests/fixtures/" + name;
    }
    HVDoc open(const std::string& path) { return openOrFail(host, path); }
    // Reads the defaults of the view's document into the record, as the
    // command does, in a frame: the raise's code, 0 when none.
    HSErrorCode readDefaults(HVDoc view) {
        return HSTry([&] { iSetCabFromJSDocObject(Viewer::DocGetPDDoc(view), record); }).code;
    }
    // The record's keys that hold something, with their texts.
    std::map<std::string, std::string> entries() {
        std::map<std::string, std::string> out;
        for (const char* key :
             {kMailTo, kMailCc, kMailBcc, kMailSubject, kMailMessage, kMailAttachment,
              kMailAttachment1, kMailTemporary, kMailLink, kMailAsk, kMailDiscardChanges,
              kMailSilent, kMailFromForm, kMailError, kMailReport}) {
            if (!HSBoolTrue(SupportExtra::CabinetHasKey(record, key))) continue;
            HSText t = SupportExtra::CabinetGetText(record, key);
            std::string s = "<not a text>";
            if (t) {
                char* bytes = SupportExtra::TextCopyUnicode(t, kHSUnicodeUTF8);
                s = bytes;
                Support::MemFree(bytes);
            }
            out[key] = s;
        }
        return out;
    }
    static void settle() { RecordingKMail::settle(); }
    // The words KMail was started with; empty when it was not.
    std::vector<std::string> kmailWords(int waitMs) {
        std::vector<std::string> words;
        std::istringstream in(kmail.recorded(waitMs));
        for (std::string w; std::getline(in, w);) words.push_back(w);
        return words;
    }
    static bool has(const std::vector<std::string>& words, const std::string& w) {
        return std::find(words.begin(), words.end(), w) != words.end();
    }

    RecordingKMail kmail;
    std::string scratch;
    std::shared_ptr<Alerts> alerts;
    HSCabinet record = nullptr;
    size_t cabinetsAtStart = 0, textsAtStart = 0;
};

using Entries = std::map<std::string, std::string>;

TEST_F(ScriptDefaults, AnObjectOrAFunctionReturningOneFillsTheRecord) {
    for (const char* file : {"email-defaults-object.pdf", "email-defaults-function.pdf"}) {
        SCOPED_TRACE(file);
        HVDoc view = open(fixture(file));
        EXPECT_EQ(readDefaults(view), 0u);
        // The numeric "cc" is not copied.
        EXPECT_EQ(entries(), (Entries{{"to", "ada@example.org"}, {"subject", "Form 12"}}));
        // The send flow keeps the script's subject rather than the name.
        ASSERT_FALSE(HSTry([&] { PWCompleteDocumentRecord(view, record); }).raised);
        EXPECT_EQ(entries()["subject"], "Form 12");
        SupportExtra::DestroyCabinet(record);
        record = SupportExtra::NewCabinet();
        fh::closeView(host, view);
    }
}

TEST_F(ScriptDefaults, OnlyStringsAreCopiedAndEmptyOnesToo) {
    HVDoc view = open(fixture("email-defaults-fields.pdf"));
    EXPECT_EQ(readDefaults(view), 0u);
    // to: a number; bcc: null; message: "".
    EXPECT_EQ(entries(),
              (Entries{{"cc", "cc@example.org"}, {"subject", "Grüße"}, {"message", ""}}));
}

TEST_F(ScriptDefaults, WhatTheRecordHoldsIsKept) {
    HVDoc view = open(fixture("email-defaults-object.pdf"));
    SupportExtra::CabinetPutText(
        record, kMailTo, SupportExtra::TextCreateFromEncoded("kept@example.org", kHSEncodingUTF8));
    EXPECT_EQ(readDefaults(view), 0u);
    EXPECT_EQ(entries(), (Entries{{"to", "kept@example.org"}, {"subject", "Form 12"}}));
    // A field that cannot be stored is skipped, and the others still come.
    SupportExtra::CabinetRemoveKey(record, kMailTo);
    ASSERT_TRUE(host.raiseOnCall("SupportExtraTable.CabinetPutText", 1));
    EXPECT_EQ(readDefaults(view), 0u);
    EXPECT_EQ(entries(), (Entries{{"subject", "Form 12"}}));
}

TEST_F(ScriptDefaults, NothingIsReadWithoutTheTableADocumentOrARecord) {
    HVDoc view = open(fixture("email-defaults-object.pdf"));
    PDDoc doc = Viewer::DocGetPDDoc(view);
    auto scriptCalls = [&] {
        uint64_t n = 0;
        for (const auto& [op, count] : host.callCounts())
            if (op.starts_with("ScriptTable.")) n += count;
        return n;
    };
    const uint64_t calls = scriptCalls();
    EXPECT_FALSE(HSTry([&] { iSetCabFromJSDocObject(nullptr, record); }).raised);
    EXPECT_FALSE(HSTry([&] { iSetCabFromJSDocObject(doc, nullptr); }).raised);
    const HFT table = gScriptHFT;
    gScriptHFT = nullptr;
    EXPECT_FALSE(HSTry([&] { iSetCabFromJSDocObject(doc, record); }).raised);
    gScriptHFT = table;
    EXPECT_EQ(scriptCalls(), calls);
    EXPECT_THAT(entries(), IsEmpty());
}

// The command on documents whose defaults cannot be read: the script's
// error is shown and nothing is sent. Each is checked against the
// command sending on a document whose defaults read.
TEST_F(ScriptDefaults, ADefaultsScriptThatFailsEndsTheCommand) {
    fh::setScriptTimeBudget(host, 200);
    struct Case {
        const char* file;
        const char* shown;  // null: sent
    } cases[] = {
        {"email-defaults-function.pdf", nullptr},
        {"email-defaults-throws.pdf", "Error: no defaults for this form"},
        {"email-defaults-endless.pdf",
         "RangeError: the script was stopped: it ran longer than 200 ms"},
        // Its script at open loops as its function does.
        {"email-defaults-builtins.pdf",
         "RangeError: the script was stopped: it ran longer than 200 ms"},
        // One built-in call in its function that alone runs for minutes.
        {"email-defaults-one-long-call.pdf",
         "RangeError: the script was stopped: it ran longer than 200 ms"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        alerts->shown.clear();
        auto started = std::chrono::steady_clock::now();
        HVDoc view = open(fixture(c.file));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        started = std::chrono::steady_clock::now();
        Postwick();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        std::vector<std::string> words = kmailWords(c.shown ? 300 : 5000);
        if (c.shown) {
            EXPECT_EQ(alerts->shown, std::vector<std::string>{c.shown});
            EXPECT_THAT(words, IsEmpty()) << "KMail was started";
        } else {
            EXPECT_THAT(alerts->shown, IsEmpty());
            EXPECT_TRUE(has(words, "ada@example.org")) << ::testing::PrintToString(words);
            EXPECT_TRUE(has(words, "Form 12")) << ::testing::PrintToString(words);
        }
        settle();
        fh::closeView(host, view);
    }
}

// A thousand presses of Email on a document whose script gives the
// defaults through a function, each handed to a KMail that counts itself:
// host blocks, cabinets, texts, script values and objects, descriptors,
// temporary files and children are where they started.
TEST_F(ScriptDefaults, AThousandCommandsLeaveNothing) {
    std::ofstream(scratch + "/bin/kmail")
        << "#!/bin/sh\nfor w in \"$@\"; do [ \"$w\" = ada@example.org ] && echo sent >> "
           "\"$PW_RECORD.count\"; done\n";
    ASSERT_NE(open(fixture("email-defaults-function.pdf")), nullptr);
    auto descriptors = openDescriptors;
    // The first presses cache the icons, make the folders and warm the
    // allocator.
    for (int i = 0; i < 100; ++i) Postwick();
    settle();
    const long resident = residentKiB();
    const size_t blocks = host.outstandingBlocks();
    const int fds = descriptors();
    const size_t cabinets = fh::liveCabinets(), texts = fh::liveTexts();
    const size_t callbacks = host.state().callbacks.size();
    const auto started = std::chrono::steady_clock::now();
    constexpr int kPresses = 1000;
    for (int i = 0; i < kPresses; ++i) Postwick();
    settle();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    int sent = 0;
    {
        std::ifstream count(scratch + "/record.count");
        for (std::string line; std::getline(count, line);) ++sent;
    }
    fh::ScriptCounts c = fh::scriptCounts(host);
    std::printf(
        "%d presses of Email with script defaults in %.1f s; sent %d; host blocks %zu -> %zu, "
        "cabinets %zu -> %zu, texts %zu -> %zu, script values %zu, objects %zu, descriptors %d -> "
        "%d, "
        "resident memory %ld -> %ld KiB\n",
        kPresses, seconds, sent, blocks, host.outstandingBlocks(), cabinets, fh::liveCabinets(),
        texts, fh::liveTexts(), c.values, c.objects, fds, descriptors(), resident, residentKiB());
    EXPECT_EQ(sent, kPresses + 100);
    if (kResidentSlackKiB >= 0) {
        EXPECT_LE(residentKiB() - resident, kResidentSlackKiB);
    }
    EXPECT_THAT(alerts->shown, IsEmpty());
    EXPECT_EQ(host.outstandingBlocks(), blocks);
    EXPECT_EQ(fh::liveCabinets(), cabinets);
    EXPECT_EQ(fh::liveTexts(), texts);
    EXPECT_EQ(c.values, 0u);
    EXPECT_EQ(c.objects, 0u);
    EXPECT_EQ(c.blocks, 0u);
    EXPECT_EQ(descriptors(), fds);
    EXPECT_EQ(host.state().callbacks.size(), callbacks) << "callbacks made again at each press";
    EXPECT_TRUE(!fs::exists(scratch + "/private/Postwick") ||
                fs::is_empty(scratch + "/private/Postwick"));
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << "a child was left to collect";
}

}  // namespace
