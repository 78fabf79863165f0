// SPDX-License-Identifier: MIT
// The stand-in's documents and viewer commands, through the tables the
// plug-in calls: real PDFs read and saved with qpdf, views that close
// under the plug-in, the File menu, the toolbar and the idle clock.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFWriter.hh>

#include "host/cabinets/cabinets.h"
#include "host/files/file_system.h"
#include "host/state.h"
#include "host/text/text.h"
#include "host/session/session_script.h"
#include "host/viewer/commands.h"
#include "plugin/except.h"
#include "tests/unit/bound_plugin.h"
#include "tests/unit/viewer_fixture.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Runs the viewer calls a plug-in makes against PDF files on disk and checks what comes back:
// flags, URLs, saved bytes, error codes, positions. The helpers go through the plug-in's tables,
// while the fh:: functions play the person or session on the other side. A test opens views with
// open, changes them with edit and writes them with save, which turns a raised error into a code
// to compare. Live paths and texts are counted once the base fixture is up and compared again in
// TearDown, so a test must release each path and text it takes.
class ViewerDocuments : public BoundPlugin {
protected:
    void SetUp() override {
        BoundPlugin::SetUp();
        // The baseline is taken after the base fixture has set up, so whatever is held by then
        // counts as normal and not as a leak of the test.
        pathsAtStart = fh::livePaths(host);
        textsAtStart = fh::liveTexts();
    }
    void TearDown() override {
        // Compared before the base class tears down, so that the figures show what the test body
        // left and not what tearing down gives back.
        EXPECT_EQ(fh::livePaths(host), pathsAtStart);
        EXPECT_EQ(fh::liveTexts(), textsAtStart);
        EXPECT_EQ(host.outstandingBlocks(), blocksAtStart);
        BoundPlugin::TearDown();
    }

    HVDoc open(const std::string& path, const fh::OpenAs& as = {}) {
        return openOrFail(host, path, as);
    }
    std::string url(HVDoc v) {
        // The answer is a block for the caller to free, so it is copied into a string first. A
        // null answer becomes "<null>", because building a std::string from null is undefined and
        // a failed comparison should stay readable.
        char* u = Support::FileGetURL(DocModel::PDDocGetFile(Viewer::DocGetPDDoc(v)));
        std::string s = u ? u : "<null>";
        if (u) Support::MemFree(u);
        return s;
    }
    std::string filePlatformPath(HVDoc v) {
        HSFile f = DocModel::PDDocGetFile(Viewer::DocGetPDDoc(v));
        // The file system is asked of the file and not assumed, since a document from the web is
        // on another one than the default. The path must go back to the file system it came from.
        HSFileSys fs = Support::FileGetFileSys(f);
        HSPathName p = Support::FileGetPath(f);
        char* s = Support::PathToPlatformString(fs, p, nullptr);
        std::string out = s;
        Support::MemFree(s);
        Support::ReleasePath(fs, p);
        return out;
    }
    // Saves the document to target, answering the code raised (0: saved).
    HSErrorCode save(HVDoc v, const std::string& target, bool changes,
                     const std::function<void(PDDocSaveParams&)>& alter = {}) {
        HSFileSys fs = Support::GetDefaultFileSys();
        HSPathName path =
            Support::CreatePathName(fs, Core::AtomFromString("POSIXPath"), target.c_str(), nullptr);
        // Zeroing the whole record matters: a reserved word that is not 0 is refused with
        // kHSErrBadParameter, as is a size other than the record's own.
        PDDocSaveParams params{};
        params.size = sizeof params;
        params.newPath = path;
        params.fileSys = fs;
        void* word = nullptr;
        // The request takes the viewer's own monitor. A null one is accepted too, but some other
        // pointer is refused.
        params.monitor = Viewer::GetSaveProgressMonitor(&word);
        params.includeChanges = changes;
        // Runs last, so that a test can spoil any field of a request that is otherwise valid. The
        // local path keeps the handle even when alter sets newPath to null, so the release below
        // still has it.
        if (alter) alter(params);
        // DocGetPDDoc is called inside the frame as well, so a closed view gives its code here,
        // before the save itself is reached. Because HSTry catches the raise, the path is released
        // after a failure too.
        HSFrameResult r =
            HSTry([&] { DocModel::PDDocSaveWithParams(Viewer::DocGetPDDoc(v), &params); });
        Support::ReleasePath(fs, path);
        return r.code;
    }
    std::string edit(HVDoc v, const char* title) {
        std::string error;
        // A refused edit marks the test as failed but does not stop it; the message is also
        // returned.
        EXPECT_TRUE(fh::setDocumentTitle(host, v, title, &error)) << error;
        return error;
    }

    // As a member it exists before SetUp runs and outlasts TearDown. The web cache is created
    // inside this folder.
    PrivateTempFolder temp;
    size_t pathsAtStart = 0, textsAtStart = 0;
};

TEST_F(ViewerDocuments, FlagsPermissionsFilesAndURLs) {
    HVDoc local = open(sample());
    HVDoc locked = open(lockedSample());
    HVDoc web = open(sample(), {"https://example.org/docs/report%20final.pdf?x=1", true, true});
    // The view opened last is the active one.
    EXPECT_EQ(Viewer::GetActiveDoc(), web);

    // One row for each way of opening. The locked document differs from the local one just in the
    // permission, the web document in its origin and file system.
    struct Case {
        const char* what;
        HVDoc view;
        bool fromWeb, defaultFileSys;
        int32_t permission;
    } cases[] = {
        {"local", local, false, true, kPDPermGranted},
        {"locked", locked, false, true, kPDPermDenied},
        {"from the web", web, true, false, kPDPermGranted},
    };
    for (const Case& c : cases) {
        PDDoc doc = Viewer::DocGetPDDoc(c.view);
        // A fresh document has no flags at all, also when it is locked or came from the web.
        EXPECT_EQ(DocModel::PDDocGetFlags(doc), 0u) << c.what;
        EXPECT_EQ(
            DocModel::PDDocPermRequest(doc, kPDPermObjDocument, kPDPermOpSaveChanges, nullptr),
            c.permission)
            << c.what;
        EXPECT_EQ(HSBoolTrue(Viewer::DocIsFromWeb(c.view)), c.fromWeb) << c.what;
        HSFileSys fs = Support::FileGetFileSys(DocModel::PDDocGetFile(doc));
        EXPECT_EQ(fs == Support::GetDefaultFileSys(), c.defaultFileSys) << c.what;
    }
    EXPECT_EQ(url(local), "file://" + sample());
    // The address comes back exactly as given: %20 is not decoded and the query ?x=1 is kept.
    EXPECT_EQ(url(web), "https://example.org/docs/report%20final.pdf?x=1");
    // The web document's file is a copy in the cache, inside the private folder.
    std::string cached = filePlatformPath(web);
    EXPECT_THAT(cached, StartsWith(temp.path() + "/webcache/"));
    EXPECT_EQ(readBytes(cached), readBytes(sample()));
    EXPECT_EQ(filePlatformPath(local), sample());

    // Only an edit the session makes sets the modified bit.
    edit(local, "Edited");
    EXPECT_EQ(DocModel::PDDocGetFlags(Viewer::DocGetPDDoc(local)), kPDDocIsModified);
    std::string error;
    // The lock denies saving changes, not making them: the note is accepted and sets the modified
    // bit like the edit of the local document.
    EXPECT_TRUE(fh::addDocumentNote(host, locked, "A note", &error)) << error;
    EXPECT_EQ(DocModel::PDDocGetFlags(Viewer::DocGetPDDoc(locked)), kPDDocIsModified);
    // A window title belongs to the view, so the document stays unmodified.
    fh::setWindowTitle(host, web, "Only the window");
    EXPECT_EQ(DocModel::PDDocGetFlags(Viewer::DocGetPDDoc(web)), 0u);

    // An object and operation the host does not take is a parameter error that raises, not a
    // denied answer.
    HSFrameResult other =
        HSTry([&] { DocModel::PDDocPermRequest(Viewer::DocGetPDDoc(local), 1, 2, nullptr); });
    EXPECT_EQ(other.code, kHSErrBadParameter);
}

TEST_F(ViewerDocuments, WindowTitleIsTheFileNameUntilOneIsSet) {
    HVDoc v = open(sample());
    auto title = [&] {
        // The caller makes the text and the viewer fills it in. Both the text and the UTF-8 copy
        // are the caller's to give back, the first with TextDestroy, the second with MemFree;
        // TearDown would count a text left over.
        HSText t = SupportExtra::TextCreateEmpty();
        Viewer::WindowGetTitle(Viewer::DocGetWindow(v), t);
        char* s = SupportExtra::TextCopyUnicode(t, kHSUnicodeUTF8);
        std::string out = s;
        Support::MemFree(s);
        SupportExtra::TextDestroy(t);
        return out;
    };
    EXPECT_EQ(title(), "report.pdf");
    // A title that was set is taken as it stands: the slash does not cut it as it would a path,
    // and the accented letters survive the trip through UTF-8.
    fh::setWindowTitle(host, v, "Q3/Q4 résumé");
    EXPECT_EQ(title(), "Q3/Q4 résumé");
}

TEST_F(ViewerDocuments, AClosedViewAnswersClosedAndRefusesTheRest) {
    HVDoc first = open(sample());
    HVDoc second = open(lockedSample());
    // Both handles are fetched while the view is open, because DocGetPDDoc raises once it is
    // closed. They then stand for handles a plug-in still holds when the view closes under it.
    PDDoc doc = Viewer::DocGetPDDoc(second);
    HSFile file = DocModel::PDDocGetFile(doc);
    fh::closeView(host, second);
    EXPECT_TRUE(HSBoolTrue(Viewer::DocIsClosed(second)));
    EXPECT_FALSE(HSBoolTrue(Viewer::DocIsClosed(first)));
    // Closing the active view makes the remaining one active.
    EXPECT_EQ(Viewer::GetActiveDoc(), first);
    EXPECT_TRUE(HSBoolTrue(ViewerUI::DocumentBlockedTest(second)));
    EXPECT_FALSE(HSBoolTrue(ViewerUI::DocumentBlockedTest(first)));
    // Questions about the view itself still get a plain answer after closing, here null and false.
    // The calls in the list below raise instead.
    EXPECT_EQ(Viewer::DocGetWindow(second), nullptr);
    EXPECT_FALSE(HSBoolTrue(Viewer::DocIsFromWeb(second)));
    std::vector<std::pair<const char*, std::function<void()>>> refused = {
        {"DocGetPDDoc", [&] { Viewer::DocGetPDDoc(second); }},
        {"PDDocGetFlags", [&] { DocModel::PDDocGetFlags(doc); }},
        {"PDDocGetFile", [&] { DocModel::PDDocGetFile(doc); }},
        {"PDDocPermRequest", [&] { DocModel::PDDocPermRequest(doc, 1, 19, nullptr); }},
        {"FileGetPath", [&] { Support::FileGetPath(file); }},
        {"FileGetURL", [&] { Support::FileGetURL(file); }},
    };
    for (auto& [what, call] : refused) EXPECT_EQ(HSTry(call).code, fh::kFHErrViewClosed) << what;
    EXPECT_EQ(save(second, temp.path() + "/copy.pdf", false), fh::kFHErrViewClosed);
    // The save is refused before a file appears at the target.
    EXPECT_FALSE(exists(temp.path() + "/copy.pdf"));
    fh::closeActiveView(host);
    // With the last view gone there is no active document, and a further request to close one
    // answers false.
    EXPECT_EQ(Viewer::GetActiveDoc(), nullptr);
    EXPECT_FALSE(fh::closeActiveView(host));
}

TEST_F(ViewerDocuments, SavingWithChangesWritesTheEditElseTheOriginalBytes) {
    HVDoc v = open(sample());
    HVDoc locked = open(lockedSample());
    const std::string copy = temp.path() + "/copy.pdf";
    // Unmodified, changes asked for or not: the file as it is.
    ASSERT_EQ(save(v, copy, true), 0);
    EXPECT_EQ(readBytes(copy), readBytes(sample()));
    edit(v, "Edited title");
    std::string error;
    ASSERT_TRUE(fh::addDocumentNote(host, v, "Please check page 1", &error)) << error;
    ASSERT_EQ(save(v, copy, true), 0);  // replaces the earlier copy
    // The copy is parsed again with a PDF reader, so the title and the note are checked as stored
    // in the file and not as the session remembers them.
    SavedPDF saved = readPDF(copy);
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.title, "Edited title");
    EXPECT_EQ(saved.notes, std::vector<std::string>{"Please check page 1"});
    // The edits are still pending in the session, yet a save without changes gives the bytes of
    // the file as it was opened, replacing the edited copy.
    ASSERT_EQ(save(v, copy, false), 0);
    EXPECT_EQ(readBytes(copy), readBytes(sample()));

    // A document locked against saving changes refuses them, and gives
    // its original bytes without them.
    edit(locked, "Edited title");
    const std::string lockedCopy = temp.path() + "/locked.pdf";
    EXPECT_EQ(save(locked, lockedCopy, true), fh::kFHErrNotPermitted);
    // A refused save must not leave an empty or partial file behind.
    EXPECT_FALSE(exists(lockedCopy));
    ASSERT_EQ(save(locked, lockedCopy, false), 0);
    EXPECT_EQ(readBytes(lockedCopy), readBytes(lockedSample()));
}

// An edited copy is saved as a viewer saves: each stream the edit did not
// touch keeps the bytes and filters the file stores, a stream stored
// uncompressed is not deflated, a deflated one not made again.
TEST_F(ViewerDocuments, AnEditedCopyKeepsEveryStreamAsTheFileStoresIt) {
    // Each line is 20 bytes, so the loop stops after 1000 of them at exactly 20000 bytes. Text
    // this repetitive shrinks greatly when deflated, so a stream compressed on the way could not
    // pass for the stored one.
    std::string drawing;
    while (drawing.size() < 20000) drawing += "10 10 m 300 400 l S\n";
    const std::string original = temp.path() + "/streams.pdf";
    {
        // The block ends the writer and its document before the viewer opens the file they wrote.
        QPDF q;
        q.emptyPDF();
        QPDFObjectHandle page = q.makeIndirectObject(
            QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 600 800] >>"));
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&q, drawing));
        QPDFPageDocumentHelper(q).addPage(page, false);
        // The deflated stream is made by hand: flate compresses into out, and finish must come
        // before getBuffer, which hands over a buffer the caller owns.
        Pl_Buffer out("deflated");
        Pl_Flate flate("deflate", &out, Pl_Flate::a_deflate);
        flate.write(reinterpret_cast<const unsigned char*>(drawing.data()), drawing.size());
        flate.finish();
        std::unique_ptr<Buffer> bytes(out.getBuffer());
        QPDFObjectHandle deflated = QPDFObjectHandle::newStream(
            &q, std::string(reinterpret_cast<const char*>(bytes->getBuffer()), bytes->getSize()));
        // The data is already compressed, so the dictionary has to name the filter; without it a
        // reader would take the deflated bytes for the content.
        deflated.getDict().replaceKey("/Filter", QPDFObjectHandle::newName("/FlateDecode"));
        // The writer writes what can be reached from the trailer, so the stream is hung on the
        // catalog to get into the file.
        q.getRoot().replaceKey("/Extra", deflated);
        QPDFWriter w(q, original.c_str());
        // Without these two settings the writer could deflate the page's contents or decode
        // streams, and the file would no longer hold one stream of each kind.
        w.setCompressStreams(false);
        w.setDecodeLevel(qpdf_dl_none);
        w.write();
    }
    const std::string copy = temp.path() + "/copy.pdf";
    HVDoc v = open(original);
    edit(v, "Edited title");
    ASSERT_EQ(save(v, copy, true), 0);
    EXPECT_EQ(readPDF(copy).title, "Edited title");
    // The page's contents, stored as they are, and the deflated stream.
    auto streams = [](QPDF& q) {
        return std::vector<QPDFObjectHandle>{
            QPDFPageDocumentHelper(q).getAllPages().front().getObjectHandle().getKey("/Contents"),
            q.getRoot().getKey("/Extra")};
    };
    // Both documents must outlive the stream handles taken from them, which read their data from
    // the files on demand.
    QPDF before, after;
    before.processFile(original.c_str());
    after.processFile(copy.c_str());
    std::vector<QPDFObjectHandle> was = streams(before), is = streams(after);
    for (size_t i = 0; i < was.size(); ++i) {
        SCOPED_TRACE(i ? "deflated" : "stored as it is");
        ASSERT_TRUE(is[i].isStream());
        // A missing key unparses as "null", so for the uncompressed stream this compares "null"
        // with "null" and fails if a filter was added.
        EXPECT_EQ(is[i].getDict().getKey("/Filter").unparse(),
                  was[i].getDict().getKey("/Filter").unparse());
        // Raw data is what the file stores, before any filter is undone. Comparing decoded data
        // would miss a stream that was inflated and deflated again.
        std::shared_ptr<Buffer> a = was[i].getRawStreamData(), b = is[i].getRawStreamData();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(b->getBuffer()), b->getSize()),
                  std::string(reinterpret_cast<const char*>(a->getBuffer()), a->getSize()));
    }
}

TEST_F(ViewerDocuments, ASaveRequestMustBeWhatTheRecordSays) {
    HVDoc v = open(sample());
    const std::string copy = temp.path() + "/copy.pdf";
    // Each row spoils one field of a request that save has filled in correctly, so the refusal can
    // be traced to that field.
    struct Case {
        const char* what;
        std::function<void(PDDocSaveParams&)> alter;
    } cases[] = {
        {"another size", [](PDDocSaveParams& p) { p.size = 32 + 4; }},
        {"a reserved word", [](PDDocSaveParams& p) { p.reserved1[1] = 7; }},
        {"a reserved half-word", [](PDDocSaveParams& p) { p.reserved2 = 1; }},
        {"changes neither 0 nor 1", [](PDDocSaveParams& p) { p.includeChanges = 2; }},
        {"another monitor",
         [](PDDocSaveParams& p) { p.monitor = reinterpret_cast<HVProgressMonitor>(&p); }},
        {"no path", [](PDDocSaveParams& p) { p.newPath = nullptr; }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(save(v, copy, true, c.alter), kHSErrBadParameter) << c.what;
        // The request is checked before the target is touched.
        EXPECT_FALSE(exists(copy)) << c.what;
    }
    EXPECT_EQ(save(v, copy, true, [](PDDocSaveParams& p) { p.monitor = nullptr; }), 0);
    // Saving onto the file the document was opened from is refused as a bad parameter, even
    // without changes.
    EXPECT_EQ(save(v, sample(), false), kHSErrBadParameter) << "its own file";
    // A folder that does not exist leaves the request itself valid, so the failure has the
    // document code and not the parameter one.
    EXPECT_EQ(save(v, temp.path() + "/no/such/folder/copy.pdf", false), fh::kFHErrDocument);
}

TEST_F(ViewerDocuments, ABrokenFileIsRefusedAtOpening) {
    const std::string broken = temp.path() + "/broken.pdf";
    // The temporary stream closes at the end of the statement, so the file is complete when it is
    // opened. It has a PDF header and nothing a reader can use after it.
    std::ofstream(broken) << "%PDF-1.4\nnot a document\n";
    std::string error;
    EXPECT_EQ(fh::openDocument(host, broken, {}, &error), nullptr);
    EXPECT_THAT(error, HasSubstr("broken.pdf"));
    EXPECT_EQ(fh::openDocument(host, temp.path() + "/missing.pdf", {}, &error), nullptr);
    // Neither failed opening leaves a view behind.
    EXPECT_EQ(Viewer::GetActiveDoc(), nullptr);
}

// The viewer's menus and toolbar as a plug-in meets them.
class ViewerCommands : public ViewerDocuments {};

TEST_F(ViewerCommands, MenuReferencesArePositionsAndReleases) {
    // References may be held already when the test starts, so the checks below are made against
    // this number and not against 0.
    size_t held = fh::menuReferencesHeld(host);
    HVMenubar bar = Viewer::GetMenubar();
    HVMenu file = Viewer::MenubarAcquireMenuByName(bar, "File");
    HVMenuItem group = Viewer::MenubarAcquireMenuItemByName(bar, "endSendGroup");
    ASSERT_NE(file, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(Viewer::MenubarAcquireMenuByName(bar, "Nothing"), nullptr);
    // Two lookups succeeded and each took a reference; the one for "Nothing" answered null and
    // took none.
    EXPECT_EQ(fh::menuReferencesHeld(host), held + 2);
    int32_t at = Viewer::MenuGetMenuItemIndex(file, group);
    EXPECT_EQ(at, fh::fileMenuIndex(host, "endSendGroup"));
    Viewer::ReleaseMenuItem(group);

    HVMenuItem mine =
        Viewer::CreateMenuItem("&Mine", "Test:Mine", nullptr, 0, 0, 0, nullptr, gExtensionID);
    // Adding at an index puts the item before the one that was there: endSendGroup moves from at
    // to at + 1.
    Viewer::MenuAddMenuItem(file, mine, at);
    EXPECT_EQ(fh::fileMenuIndex(host, "Test:Mine"), at);
    EXPECT_EQ(fh::fileMenuIndex(host, "endSendGroup"), at + 1);
    // An item that is already in a menu cannot be added a second time. The copy made next is an
    // item of its own and can.
    EXPECT_EQ(HSTry([&] { Viewer::MenuAddMenuItem(file, mine, 0); }).code, kHSErrBadParameter);
    HVMenuItem last = Viewer::CopyMenuItem(mine);
    Viewer::MenuAddMenuItem(file, last, kHVMenuAppend);
    // The menu now has two items of this name, at position at and at the end; the lookup by name
    // gives the first.
    EXPECT_EQ(fh::fileMenu(host).back().name, "Test:Mine");
    // The ampersand of "&Mine" marks the shortcut letter and is not part of the label shown.
    EXPECT_EQ(fh::fileMenu(host).back().label, "Mine");
    Viewer::ReleaseMenuItem(last);
    Viewer::ReleaseMenuItem(mine);
    Viewer::ReleaseMenu(file);
    EXPECT_EQ(fh::menuReferencesHeld(host), held);
    // Released references leave the items in the menu.
    EXPECT_EQ(fh::fileMenuIndex(host, "Test:Mine"), at);
}

namespace {
// Shared by the tests of this process, so a test that checks the count sets it to 0 first.
int gRuns = 0;
bool gEnabled = true;
void countRun(void*) { ++gRuns; }
HSBool answerEnabled(void*) { return gEnabled ? 1 : 0; }
// An empty text means there is nothing to explain, and the viewer then shows the fixed tooltip.
// The test does not destroy these texts, so the count in TearDown holds if the viewer does.
HSText tooltipFor(void*, HSBool enabled) {
    return SupportExtra::TextCreateFromEncoded(HSBoolTrue(enabled) ? "" : "Open a document first",
                                               kHSEncodingUTF8);
}
}  // namespace

TEST_F(ViewerCommands, ButtonsArePlacedPressedAndExplainThemselves) {
    HVToolbar bar = Viewer::GetMainToolbar();
    HVToolButton find = Viewer::ToolbarGetButtonByName(bar, Core::AtomFromString("FindDialog"));
    ASSERT_NE(find, nullptr);
    HVToolButton b = Viewer::CreateToolButton(Core::AtomFromString("Test:Button"), nullptr, 0, 0);
    Viewer::ToolButtonSetExecuteProc(b, countRun, nullptr);
    Viewer::ToolButtonSetComputeEnabledProc(b, answerEnabled, nullptr);
    Viewer::ToolButtonSetComputeTooltipProc(b, tooltipFor, nullptr);
    Viewer::ToolButtonSetTooltipText(b, "Test");
    HSText label = SupportExtra::TextCreateFromEncoded("&Test", kHSEncodingUTF8);
    Viewer::ToolButtonSetLabelText(b, label, 300);
    SupportExtra::TextDestroy(label);  // the viewer keeps its own copy
    Viewer::ToolButtonSetFlags(b, kHVToolButtonExternal | kHVToolButtonInternal);
    // The button goes in front of find, as the order read below confirms. A second attempt to add
    // the same button is refused.
    Viewer::ToolbarAddButton(bar, b, 1, find);
    EXPECT_EQ(HSTry([&] { Viewer::ToolbarAddButton(bar, b, 0, nullptr); }).code,
              kHSErrBadParameter);

    std::vector<std::string> order;
    for (const fh::CommandView& v : fh::toolbar(host)) order.push_back(v.name);
    auto at = std::find(order.begin(), order.end(), "Test:Button");
    ASSERT_NE(at, order.end());
    EXPECT_EQ(*(at + 1), "FindDialog");

    gRuns = 0;
    gEnabled = true;
    // The view is a snapshot in which the enabled and tooltip procedures have been asked, so it
    // has to be fetched again after gEnabled changes.
    std::optional<fh::CommandView> shown = fh::toolButton(host, "Test:Button");
    EXPECT_EQ(shown->label, "Test");
    EXPECT_EQ(shown->tooltip, "Test");  // the computed one is empty
    std::string why;
    EXPECT_TRUE(fh::pressToolButton(host, "Test:Button", &why)) << why;
    EXPECT_TRUE(fh::pressToolButton(host, "Test", &why)) << "by its label: " << why;
    EXPECT_EQ(gRuns, 2);
    gEnabled = false;
    shown = fh::toolButton(host, "Test:Button");
    EXPECT_FALSE(shown->enabled);
    EXPECT_EQ(shown->tooltip, "Open a document first");
    // A disabled button refuses the press: the execute procedure does not run, the count stays at
    // 2, and why gives the reason.
    EXPECT_FALSE(fh::pressToolButton(host, "Test:Button", &why));
    EXPECT_EQ(gRuns, 2);
    EXPECT_THAT(why, HasSubstr("disabled"));

    // A button only for a viewer embedded elsewhere is not on this window.
    Viewer::ToolButtonSetFlags(b, kHVToolButtonExternal);
    // The lookup still finds the button by name after the change of flags; it is just reported as
    // not shown.
    EXPECT_FALSE(fh::toolButton(host, "Test:Button")->shown);
    EXPECT_FALSE(fh::pressToolButton(host, "Test:Button", &why));
}

TEST_F(ViewerCommands, IdleProceduresRunWhenTheirPeriodComesRound) {
    gRuns = 0;
    uint64_t start = fh::clockNow(host);
    // The period is in ticks, 60 to the second, so 1800 is half a minute.
    Viewer::RegisterIdleProc(countRun, nullptr, 1800);
    fh::advanceClock(host, 1799);
    EXPECT_EQ(gRuns, 0);
    fh::advanceClock(host, 1);
    EXPECT_EQ(gRuns, 1);
    // One step over two periods runs the procedure twice and not once: it is due at 3600 and at
    // 5400, which brings the count from 1 to 3.
    fh::advanceClock(host, 3600);
    EXPECT_EQ(gRuns, 3);
    EXPECT_EQ(fh::clockNow(host), start + 5400);
}

namespace {
// Atomic because the viewer's thread raises it while the thread playing the person reads it.
std::atomic<int> gIdleRuns{0};
void alertOnFirstRun(void*) {
    // Just the first run alerts. An alert waits for its Enter, so one on each run would hold up
    // the viewer again and again.
    if (++gIdleRuns == 1) Viewer::AlertNote("the transport refused the message");
}

// Waits for cond at most ten seconds, so that a fault ends the test.
template <class F>
bool awaitFor(F cond) {
    for (int i = 0; i < 1000 && !cond(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Asked once more after the last sleep, so a condition met during that sleep still counts.
    return cond();
}
}  // namespace

// At the terminal the clock is the real one while the viewer waits for a
// line: the idle procedures run with no input at all, and an alert one
// raises interrupts the prompt, which comes back after the answer.
TEST_F(ViewerCommands, TheTerminalIdlesOnTheRealClockWhileNoInputComes) {
    // The pipe takes the place of the keyboard: the driver reads one end, and the thread below
    // types into the other.
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    std::ostringstream out;
    auto driver = std::make_shared<fh::TerminalDriver>(pipeEnds[0], out);
    host.setDriver(driver);
    gIdleRuns = 0;
    Viewer::RegisterIdleProc(alertOnFirstRun, nullptr, 6);  // a tenth of a second
    uint64_t start = fh::clockNow(host);
    auto started = std::chrono::steady_clock::now();
    // A second thread is needed because runViewer occupies this one until "quit" arrives.
    std::thread person([&] {
        bool alerted = awaitFor([] { return gIdleRuns >= 1; });
        // Typed just when the alert came, since otherwise the Enter would go to the prompt. The
        // "quit" that follows is sent whether or not the waits succeeded, so runViewer returns
        // even when idling is broken.
        if (alerted) (void)!write(pipeEnds[1], "\n", 1);  // the alert's Enter
        awaitFor([] { return gIdleRuns >= 3; });
        (void)!write(pipeEnds[1], "quit\n", 5);
    });
    driver->runViewer();
    // Joined before the pipe is closed, as the thread still writes to it.
    person.join();
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    EXPECT_GE(gIdleRuns, 3);
    // Three runs, each 6 ticks after the last, make at least 18 ticks.
    EXPECT_GE(fh::clockNow(host) - start, 18u);
    // The clock is the real one: 18 ticks are at least 0.3 s.
    EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(290));
    EXPECT_THAT(out.str(), HasSubstr("viewer> \n-- alert --\nthe transport refused the message\n"
                                     "  [1] OK\n(press Enter)\nviewer> "));
    // The driver writes to out and reads a descriptor that is now closed, both local to this test,
    // so the host must let go of it here.
    host.setDriver(nullptr);
}

// Every object these operations make for the plug-in is a host allocation
// that a test can make fail; a refused one leaves nothing behind.
TEST_F(ViewerCommands, EveryObjectMadeIsACountedAllocation) {
    HVDoc v = open(sample());
    HSFile file = DocModel::PDDocGetFile(Viewer::DocGetPDDoc(v));
    HVMenubar bar = Viewer::GetMenubar();
    // Each entry makes one object and, where a release call is used, gives it back in the same
    // expression. If the making raises, the release is not reached, so nothing null is released.
    std::vector<std::pair<const char*, std::function<void()>>> makers = {
        {"FileGetPath",
         [&] { Support::ReleasePath(Support::FileGetFileSys(file), Support::FileGetPath(file)); }},
        {"FileGetURL", [&] { Support::MemFree(Support::FileGetURL(file)); }},
        {"MenubarAcquireMenuByName",
         [&] { Viewer::ReleaseMenu(Viewer::MenubarAcquireMenuByName(bar, "File")); }},
        {"MenubarAcquireMenuItemByName",
         [&] { Viewer::ReleaseMenuItem(Viewer::MenubarAcquireMenuItemByName(bar, "Print")); }},
        {"CreateMenuItem",
         [&] {
             Viewer::ReleaseMenuItem(
                 Viewer::CreateMenuItem("T", "Test:T", nullptr, 0, 0, 0, nullptr, 0));
         }},
        {"CreateToolButton",
         [&] { Viewer::CreateToolButton(Core::AtomFromString("Test:B"), nullptr, 0, 0); }},
        {"RegisterIdleProc", [&] { Viewer::RegisterIdleProc(countRun, nullptr, 1800); }},
    };
    for (auto& [what, make] : makers) {
        // A first run without a fault shows that the call allocates at all; otherwise the failure
        // armed below would strike something else.
        uint64_t before = host.allocationCount();
        ASSERT_FALSE(HSTry(make).raised) << what;
        EXPECT_GT(host.allocationCount(), before) << what;
        // Measured after that first run, because the idle procedure it registered stays registered
        // and belongs in the baseline.
        size_t held = fh::menuReferencesHeld(host), idles = fh::idleProcedures(host),
               paths = fh::livePaths(host);
        // Makes the next allocation fail. Passing 0 afterwards disarms it, so that the following
        // checks and the next entry run undisturbed.
        host.failAllocation(1);
        EXPECT_EQ(HSTry(make).code, kHSErrNoMemory) << what;
        host.failAllocation(0);
        EXPECT_EQ(fh::menuReferencesHeld(host), held) << what;
        EXPECT_EQ(fh::idleProcedures(host), idles) << what;
        EXPECT_EQ(fh::livePaths(host), paths) << what;
    }
    // Copying needs an item that exists, so it is made before the failure is armed, which is why
    // this call is not in the list.
    HVMenuItem item = Viewer::CreateMenuItem("T", "Test:T", nullptr, 0, 0, 0, nullptr, 0);
    host.failAllocation(1);
    EXPECT_EQ(HSTry([&] { Viewer::CopyMenuItem(item); }).code, kHSErrNoMemory);
    host.failAllocation(0);
    Viewer::ReleaseMenuItem(item);
}

TEST_F(ViewerCommands, BuiltInItemsAndButtonsCanBeTakenAway) {
    EXPECT_TRUE(fh::removeMenuItem(host, "endSendGroup"));
    // The item is gone, so removing it again answers false.
    EXPECT_FALSE(fh::removeMenuItem(host, "endSendGroup"));
    // A plug-in looking for the missing item gets null and not a raised error, and the same goes
    // for the button below. It must test the answer before using it as a place to insert.
    EXPECT_EQ(Viewer::MenubarAcquireMenuItemByName(Viewer::GetMenubar(), "endSendGroup"), nullptr);
    EXPECT_TRUE(fh::removeToolButton(host, "Send"));
    EXPECT_EQ(
        Viewer::ToolbarGetButtonByName(Viewer::GetMainToolbar(), Core::AtomFromString("Send")),
        nullptr);
    EXPECT_FALSE(fh::toolButton(host, "Send"));
}

}  // namespace
