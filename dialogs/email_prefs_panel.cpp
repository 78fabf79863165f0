// SPDX-License-Identifier: MIT
#include "dialogs/email_prefs_panel.h"

#include <cstring>
#include <iterator>
#include <new>

#include "dialogs/kiv_suites.h"
#include "dialogs/kiv_utils.h"
#include "resources/host_error.h"
#include "support/mimemory.h"
#include "support/mistring.h"
#include "unix/exec_search.h"
#include "unix/mailx_flavour.h"

namespace {

// Whether the send would find the client's program: at its own path, or
// in $PATH; a client started in a terminal also needs xterm. Only a
// client that can work is marked and offered: the desktop default with a
// mailto: handler, System Mail with a mailx whose kind is known.
// xterm as the launcher finds it: a file, not a folder of that name.
bool xtermFound() {
    char* xterm = pwFindExecutableInPath("xterm");
    bool found = xterm != nullptr;
    miFreeBlock(xterm);
    return found;
}

CUnixPostwickPrefsPanel::ClientMark clientFound(const UnixMailClient& c, const char* customPath) {
    using Mark = CUnixPostwickPrefsPanel::ClientMark;
    PWProgramSearch search;
    char* program = pwResolveProgram(customPath, c.program, search);
    Mark mark = program ? Mark::Installed : Mark::None;
    if (program && c.foundBy == PWClientFound::MailxOfKnownKind &&
        pwMailxFlavour(program) == MailxFlavour::Unknown)
        mark = Mark::UnknownKind;
    miFreeBlock(program);
    if (mark == Mark::Installed && c.start == PWClientStart::InTerminal && !xtermFound())
        mark = Mark::None;
    if (mark == Mark::Installed && c.foundBy == PWClientFound::ProgramAndMailtoHandler &&
        !pwMailtoHandlerSet())
        mark = Mark::None;
    return mark;
}

constexpr uint16_t kMessageSize = 1024;

// Static storage: the viewer keeps the record until it exits, and the
// plug-in tears nothing down before that.
alignas(CUnixPostwickPrefsPanel) unsigned char gPanelStorage[sizeof(CUnixPostwickPrefsPanel)];

}  // namespace

CUnixPostwickPrefsPanel* gUnixPostwickPrefsPanel = nullptr;

CUnixPostwickPrefsPanel* SetupUnixPrefsPanel() {
    gUnixPostwickPrefsPanel = nullptr;
    // A page the viewer could not show is not offered.
    if (!KIVDialogSuitesServed()) return nullptr;
    // A module started again by a new viewer begins from a fresh panel;
    // the record the earlier viewer held is not its business any more.
    auto* panel = new (gPanelStorage) CUnixPostwickPrefsPanel();
    if (!panel->IsRegistered()) {
        panel->~CUnixPostwickPrefsPanel();
        return nullptr;
    }
    gUnixPostwickPrefsPanel = panel;
    return panel;
}

CUnixPostwickPrefsPanel::CUnixPostwickPrefsPanel()
    : CFolvKIVPrefsPanel(IDS_FULL_NAME, kEmailPrefsDialogID,
                         Core::AtomFromString(kEmailPrefsPanelName)) {}

CUnixPostwickPrefsPanel::~CUnixPostwickPrefsPanel() = default;

void CUnixPostwickPrefsPanel::InitSelf() {
    char* selected = nullptr;
    HSWithCleanup(
        [&] {
            selected = Viewer::GetPrefString(kUnixPostwickPrefsSection, kSelectedClientKey);
            SetSelectedClient(selected);
        },
        [&] { miFreeBlock(selected); });
    MarkSelectedClientRadio();

    ClientMark found[kNumUnixMailClients] = {};
    for (int i = 0; i < kNumUnixMailClients; ++i) {
        const UnixMailClient& c = gUnixMailClients[i];
        char* path = nullptr;
        HSText text = nullptr;
        HSWithCleanup(
            [&] {
                path = Viewer::GetPrefString(kUnixPostwickPrefsSection, c.pathKey);
                text = SupportExtra::TextCreateFromEncoded(path ? path : "",
                                                           Viewer::GetLanguageEncoding());
                KIVUtils::SetHSText(ItemByID(c.pathItem), text);
                found[i] = clientFound(c, path);
            },
            [&] {
                miDestroyTextQuietly(text);
                miFreeBlock(path);
            });
    }
    MarkFoundClients(found);
    if (KIVItem box = ItemByID(kUUEncodeItem))
        KIVItemSuite::SetBooleanValue(box, GetSystemMailUUEncoded() ? 1 : 0);
    // Offered, not stored: the choice is saved when the user confirms.
    if (selectedClient != kNoClient) return;
    const UnixMailClient* offered = nullptr;
    for (int i = 0; i < kNumUnixMailClients; ++i) {
        const UnixMailClient& c = gUnixMailClients[i];
        if (found[i] == ClientMark::Installed && c.rank && (!offered || c.rank < offered->rank))
            offered = &c;
    }
    if (!offered) return;
    EnumUnixEmailClients(&ResetClientRadio, offered->code, nullptr);
    if (KIVItem radio = ItemByID(offered->code)) KIVItemSuite::SetBooleanValue(radio, 1);
}

void CUnixPostwickPrefsPanel::MarkFoundClients(const ClientMark found[kNumUnixMailClients]) {
    char mark[kMessageSize];
    char unknown[kMessageSize];
    if (!mdGetString(IDS_UNIX_CLIENT_FOUND, mark, sizeof mark)) mark[0] = '\0';
    if (!mdGetString(IDS_UNIX_MAILX_UNKNOWN, unknown, sizeof unknown)) unknown[0] = '\0';
    HSText texts[3] = {};
    HSWithCleanup(
        [&] {
            texts[0] = SupportExtra::TextCreateFromEncoded("", kHSEncodingUTF8);
            texts[1] = SupportExtra::TextCreateFromEncoded(mark, kHSEncodingUTF8);
            texts[2] = SupportExtra::TextCreateFromEncoded(unknown, kHSEncodingUTF8);
            for (int i = 0; i < kNumUnixMailClients; ++i)
                if (KIVItem item = ItemByID(gUnixMailClients[i].foundItem))
                    KIVUtils::SetHSText(item, texts[static_cast<int>(found[i])]);
        },
        [&] {
            for (HSText& t : texts) miDestroyTextQuietly(t);
        });
}

namespace {

// The program of a client's field, as the send would find it; the user is
// told when there is none. A host block, or null.
char* programOf(const UnixMailClient& c, const char* typed) {
    PWProgramSearch search;
    char* found = pwResolveProgram(typed, c.program, search);
    if (search.result == PWProgramSearch::Result::NoMemory) HSRaise(kPWErrNoMemory);
    if (!found) pwAlertProgramSearch(c, typed, search);
    return found;
}

}  // namespace

HSBool CUnixPostwickPrefsPanel::Validate() {
    char* path = nullptr;
    char* program = nullptr;
    HSBool accepted = 0;
    HSFrameResult failed = HSTry([&] {
        if (!ValidateAllClientPaths() || !CheckExistenceOfAllClientPaths()) return;
        const UnixMailClient* client = pwFindClientByCode(GetSelectedClient(nullptr));
        if (!client) {
            accepted = 1;
            return;
        }
        // The program the send starts: a choice accepted here sends.
        path = GetClientPath(client->code);
        if (!(program = programOf(*client, path))) return;
        if (client->start == PWClientStart::InTerminal && !xtermFound()) {
            miAlertFormatted(IDS_UNIX_CLIENT_HELPER_NOT_IN_PATH, "'xterm'");
            return;
        }
        accepted = 1;
    });
    miFreeBlock(path);
    miFreeBlock(program);
    if (failed) {
        // A field that cannot be read is refused with what the host said,
        // and the page stays open with what the user typed.
        miAlertHostError(failed.code);
        return 0;
    }
    return accepted;
}

namespace {

// What the page stores, computed in full before anything is written.
// The selection, every path in table order, then System Mail's form.
constexpr int kStoredKeys = kNumUnixMailClients + 2;
constexpr int kFormKey = kStoredKeys - 1;

struct StoredValues {
    char* values[kStoredKeys] = {};  // null: the selection, when none is on
    char* before[kStoredKeys] = {};  // the stored values, to put back

    ~StoredValues() {
        for (char*& p : values) miFreeBlock(p);
        for (char*& p : before) miFreeBlock(p);
    }
};

const char* keyAt(int i) {
    return i == 0          ? kSelectedClientKey
           : i == kFormKey ? kSystemMailFormKey
                           : gUnixMailClients[i - 1].pathKey;
}

}  // namespace

void CUnixPostwickPrefsPanel::Save() {
    StoredValues v;
    unixPostwickClient code = kNoClient;
    HSFrameResult failed = HSTry([&] {
        code = GetSelectedClient(&v.values[0]);
        for (int i = 1; i < kFormKey; ++i)
            v.values[i] = GetClientPath(gUnixMailClients[i - 1].code);
        // A page without the checkbox leaves the stored form alone.
        if (KIVItem box = ItemByID(kUUEncodeItem))
            v.values[kFormKey] =
                HSstrdup(HSBoolTrue(KIVItemSuite::GetBooleanValue(box)) ? kSystemMailFormUUEncode
                                                                        : kSystemMailFormMIME);
        for (int i = 0; i < kStoredKeys; ++i)
            v.before[i] = Viewer::GetPrefString(kUnixPostwickPrefsSection, keyAt(i));
        // MIME, the default, is written only over another stored value.
        if (v.values[kFormKey] && !v.before[kFormKey] &&
            std::strcmp(v.values[kFormKey], kSystemMailFormMIME) == 0)
            miFreeBlock(v.values[kFormKey]);
    });
    if (failed) {
        // Nothing is written from a page that could not be read whole.
        miAlertHostError(failed.code);
        return;
    }

    // Either every value is stored or, when a write fails, the ones
    // written are put back as they were. The selection is written only
    // when it changed.
    bool wrote[kStoredKeys] = {};
    failed = HSTry([&] {
        for (int i = 0; i < kStoredKeys; ++i) {
            if (i == 0 && code == selectedClient) continue;
            if (!v.values[i]) continue;
            ViewerUI::SetPrefString(kUnixPostwickPrefsSection, keyAt(i), v.values[i]);
            wrote[i] = true;
        }
    });
    if (!failed) {
        selectedClient = code;
        return;
    }
    // A key that had no value loses the one written: a null value removes
    // a key.
    for (int i = 0; i < kStoredKeys; ++i)
        if (wrote[i])
            HSQuietly(
                [&] { ViewerUI::SetPrefString(kUnixPostwickPrefsSection, keyAt(i), v.before[i]); });
    miAlertHostError(failed.code);
}

void CUnixPostwickPrefsPanel::DestroySelf() {}

void CUnixPostwickPrefsPanel::EnumUnixEmailClients(ClientItemProc callback,
                                                   unixPostwickClient except, void* data) {
    for (const UnixMailClient& c : gUnixMailClients) {
        if (c.code == except) continue;
        KIVItem radio = ItemByID(c.code);
        callback(&radio, data);
    }
}

void CUnixPostwickPrefsPanel::ResetClientRadio(KIVItem* item, void*) {
    if (item && *item) KIVItemSuite::SetBooleanValue(*item, 0);
}

void CUnixPostwickPrefsPanel::SetSelectedClient(const char* identifier) {
    selectedClient = pwClientCodeFromIdentifier(identifier);
}

void CUnixPostwickPrefsPanel::MarkSelectedClientRadio() {
    if (selectedClient == kNoClient) return;
    EnumUnixEmailClients(&ResetClientRadio, selectedClient, nullptr);
    if (KIVItem radio = ItemByID(selectedClient)) KIVItemSuite::SetBooleanValue(radio, 1);
}

unixPostwickClient CUnixPostwickPrefsPanel::GetSelectedClient(char** identifier) {
    if (identifier) *identifier = nullptr;
    for (const UnixMailClient& c : gUnixMailClients) {
        KIVItem radio = ItemByID(c.code);
        if (!radio || !HSBoolTrue(KIVItemSuite::GetBooleanValue(radio))) continue;
        if (identifier) *identifier = HSstrdup(c.identifier);
        return c.code;
    }
    return kNoClient;
}

char* CUnixPostwickPrefsPanel::GetClientPath(unixPostwickClient code) {
    int32_t fieldID = GetPathIDFromClientID(code);
    KIVItem field = fieldID == -1 ? nullptr : ItemByID(fieldID);
    char* path = nullptr;
    if (field) {
        HSText text = KIVUtils::ReadHSText(field);
        HSWithCleanup(
            [&] { path = SupportExtra::TextCopyEncoded(text, DocModel::GetHostEncoding()); },
            [&] { miDestroyTextQuietly(text); });
    }
    return path ? path : HSstrdup("");
}

bool CUnixPostwickPrefsPanel::ValidateOnePath(const char* path) {
    return !pwPathRefused(pwPathForm(path));
}

bool CUnixPostwickPrefsPanel::ValidateAllClientPaths() {
    bool valid = true;
    for (const UnixMailClient& c : gUnixMailClients) {
        char* path = GetClientPath(c.code);
        HSWithCleanup(
            [&] {
                if (ValidateOnePath(path)) return;
                valid = false;
                PWProgramSearch search;
                search.result = PWProgramSearch::Result::Refused;
                search.form = pwPathForm(path);
                pwAlertProgramSearch(c, path, search);
            },
            [&] { miFreeBlock(path); });
    }
    return valid;
}

bool CUnixPostwickPrefsPanel::CheckExistenceOfAllClientPaths() {
    bool allExist = true;
    for (const UnixMailClient& c : gUnixMailClients) {
        char* path = GetClientPath(c.code);
        char* program = nullptr;
        HSWithCleanup(
            [&] {
                if (pwPathForm(path) == PWPathForm::Empty) return;
                if (!(program = programOf(c, path))) allExist = false;
            },
            [&] {
                miFreeBlock(path);
                miFreeBlock(program);
            });
    }
    return allExist;
}
