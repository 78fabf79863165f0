// SPDX-License-Identifier: MIT
// The Email command as the viewer shows it: where its menu item and button
// go in the File menu and the toolbar, when they are enabled, what the
// start-up does when the viewer fails it, and the will-email and
// did-email notifications around a send.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "host/viewer/commands.h"
#include "mail/postwick_command.h"
#include "plugin/except.h"
#include "tests/unit/plugin_entry.h"
#include "tests/unit/viewer_fixture.h"

#include <gtest/gtest.h>

namespace {

// Holds at most one host, made by start(). A test that builds its own hosts leaves owned null, and
// TearDown then only releases the notification lists.
class EmailCommand : public ::testing::Test {
protected:
    void TearDown() override {
        // The order matters: the plug-in is unloaded while its host still exists, then the lists
        // are released, and the host is destroyed last.
        if (owned && owned->isLoaded()) owned->unload();
        PWReleaseNotificationLists();
        owned.reset();
    }
    // One host is alive at a time: the tests that start several make their own.
    void start() {
        owned = std::make_unique<fh::Host>();
        // ASSERT_TRUE returns from the function it stands in, so start() has to return void.
        ASSERT_TRUE(startPlugin(*owned)) << owned->report().reason;
    }
    // Keeps the order of the views, so an index found in the names is also valid in the views; the
    // tests use it as bar[at].
    std::vector<std::string> names(const std::vector<fh::CommandView>& views) {
        std::vector<std::string> out;
        for (const fh::CommandView& v : views) out.push_back(v.name);
        return out;
    }
    // Gives the position of the first match, or -1 when the name is absent, so callers check the
    // result before using it as an index.
    int indexIn(const std::vector<std::string>& list, const std::string& name) {
        auto it = std::find(list.begin(), list.end(), name);
        return it == list.end() ? -1 : static_cast<int>(it - list.begin());
    }

    // Declared before owned, so it is constructed first and would be destroyed after it.
    PrivateTempFolder temp;
    std::unique_ptr<fh::Host> owned;
};

TEST_F(EmailCommand, TheItemAndTheButtonAsAPersonSeesThem) {
    start();
    fh::Host& host = *owned;
    std::vector<std::string> file = names(fh::fileMenu(host));
    // The item must stand directly before the group end: at index 7, say, endSendGroup has to be
    // at 8.
    EXPECT_EQ(indexIn(file, kPostwickCommandName) + 1, indexIn(file, "endSendGroup"));
    std::optional<fh::CommandView> item = fh::menuItem(host, kPostwickCommandName);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->label, "Email...");
    EXPECT_TRUE(item->hasIcon);

    std::vector<fh::CommandView> bar = fh::toolbar(host);
    std::vector<std::string> buttons = names(bar);
    int at = indexIn(buttons, kPostwickCommandName);
    // at is used as an index into both buttons and bar below, so a missing button has to end the
    // test here.
    ASSERT_GE(at, 0);
    EXPECT_EQ(buttons[at + 1], "FindDialog");
    const fh::CommandView& button = bar[at];
    EXPECT_EQ(button.label, "Email");
    EXPECT_EQ(button.tooltip, "Email");  // the computed tooltip is empty
    EXPECT_TRUE(button.hasIcon);
    EXPECT_TRUE(button.shown);
    const fh::CommandView& send = bar[indexIn(buttons, "Send")];
    // front() on an empty vector is undefined, hence the ASSERT. The command must come first in
    // the Send button's menu, with the label of the menu item, "Email...", and not the toolbar's
    // "Email".
    ASSERT_FALSE(send.menu.empty());
    EXPECT_EQ(send.menu.front().name, kPostwickCommandName);
    EXPECT_EQ(send.menu.front().label, "Email...");

    // Whatever menu references start-up acquired must have been given back by now.
    EXPECT_EQ(fh::menuReferencesHeld(host), 0u);
    EXPECT_EQ(fh::idleProcedures(host), 1u);
    // The count is read first and compared as a difference, so runs before this point do not
    // matter. One full period on the clock must give exactly one more run.
    uint64_t runs = fh::idleRuns(host);
    fh::advanceClock(host, kPostwickIdlePeriod);
    EXPECT_EQ(fh::idleRuns(host), runs + 1);
}

TEST_F(EmailCommand, PlacementWithoutTheGroupEndTheSendButtonOrTheFindButton) {
    // Each row removes items or buttons and tells where the command must then land. Without Send
    // the button still goes before FindDialog, which puts it after Print; without FindDialog it
    // goes to the front, before Open, whether or not Send is there.
    struct Case {
        const char* what;
        std::vector<const char*> items, buttons;  // taken away before start-up
        bool itemLast;                            // else before endSendGroup
        bool inSendMenu;
        const char* after;   // the button that the Email button follows, null: first
        const char* before;  // and the one it precedes
    } cases[] = {
        {"everything there", {}, {}, false, true, "Send", "FindDialog"},
        {"no endSendGroup", {"endSendGroup"}, {}, true, true, "Send", "FindDialog"},
        {"no Send button", {}, {"Send"}, false, false, "Print", "FindDialog"},
        {"no FindDialog button", {}, {"FindDialog"}, false, true, nullptr, "Open"},
        {"none of them", {"endSendGroup"}, {"Send", "FindDialog"}, true, false, nullptr, "Open"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a new host, because the removals must be done before startPlugin places
        // the command.
        fh::Host fresh;
        for (const char* name : c.items) ASSERT_TRUE(fh::removeMenuItem(fresh, name));
        for (const char* name : c.buttons) ASSERT_TRUE(fh::removeToolButton(fresh, name));
        ASSERT_TRUE(startPlugin(fresh));
        std::vector<std::string> file = names(fh::fileMenu(fresh));
        int item = indexIn(file, kPostwickCommandName);
        if (c.itemLast) {
            EXPECT_EQ(item, static_cast<int>(file.size()) - 1);
        } else {
            EXPECT_EQ(item + 1, indexIn(file, "endSendGroup"));
        }
        std::vector<fh::CommandView> bar = fh::toolbar(fresh);
        std::vector<std::string> buttons = names(bar);
        int send = indexIn(buttons, "Send");
        // The order of the conditions guards the accesses: send is -1 when the button is gone, and
        // front() needs a menu with entries. A missing Send button therefore gives false, as its
        // rows expect.
        EXPECT_EQ(send >= 0 && !bar[send].menu.empty() &&
                      bar[send].menu.front().name == kPostwickCommandName,
                  c.inSendMenu);
        int at = indexIn(buttons, kPostwickCommandName);
        ASSERT_GE(at, 0);
        if (c.after) {
            EXPECT_EQ(buttons[at - 1], c.after);
        } else {
            EXPECT_EQ(at, 0);
        }
        EXPECT_EQ(buttons[at + 1], c.before);
        EXPECT_EQ(fh::menuReferencesHeld(fresh), 0u);
        fresh.unload();
    }
}

TEST_F(EmailCommand, EnabledOnlyWithADocumentThatTakesCommands) {
    start();
    fh::Host& host = *owned;
    // Reads both states afresh at each call and fails the test if the item and the button
    // disagree. Both must exist, since the optionals are dereferenced unchecked.
    auto enabled = [&] {
        bool item = fh::menuItem(host, kPostwickCommandName)->enabled;
        bool button = fh::toolButton(host, kPostwickCommandName)->enabled;
        EXPECT_EQ(item, button);
        return item && button;
    };
    EXPECT_FALSE(enabled()) << "no document";
    std::string why;
    // Being disabled is more than a look: pressing the button or choosing the item must be refused
    // as well.
    EXPECT_FALSE(fh::pressToolButton(host, kPostwickCommandName, &why));
    EXPECT_FALSE(fh::chooseMenuItem(host, kPostwickCommandName, &why));
    HVDoc v = fh::openDocument(host, sample(), {}, &why);
    ASSERT_TRUE(v) << why;
    EXPECT_TRUE(enabled());
    fh::setDocumentBlocked(host, v, true);
    EXPECT_FALSE(enabled()) << "blocked";
    fh::setDocumentBlocked(host, v, false);
    EXPECT_TRUE(enabled());
    // This was the only open document, so the command is back in the state it had before opening.
    fh::closeView(host, v);
    EXPECT_FALSE(enabled()) << "closed";
}

// A start-up step the viewer fails is skipped; the plug-in loads, and
// holds no reference it took.
TEST_F(EmailCommand, StartUpStepsThatFailAreSkipped) {
    // raising names the host operation that fails; the flags tell what must still exist
    // afterwards. Failing to look up a menu item still leaves the command in the menu, while
    // failing ToolButtonSetLabelText leaves a button with an empty label.
    struct Case {
        const char* raising;
        bool item, button, label;
    } cases[] = {
        {"ViewerTable.GetMenubar", false, false, false},
        {"ViewerTable.MenubarAcquireMenuByName", false, false, false},
        {"ViewerTable.MenubarAcquireMenuItemByName", true, true, true},
        {"ViewerTable.CreateMenuItem", false, true, true},
        {"ViewerTable.MenuAddMenuItem", false, true, true},
        {"ViewerTable.CopyMenuItem", true, true, true},
        {"ViewerTable.CreateToolButton", true, false, false},
        {"ViewerTable.ToolButtonSetLabelText", true, true, false},
        {"ViewerTable.ToolbarAddButton", true, false, false},
        {"ViewerTable.RegisterIdleProc", true, true, true},
        {"CoreTable.CreateCallback", false, false, false},
    };
    // The command's three callbacks are the last made at start-up.
    uint64_t commandCallback = 0;
    {
        // A trial start-up counts the callbacks, so the test need not know how many others are
        // made before the command's. If the count were 20, the command's would be calls 18, 19 and
        // 20, and 20 - 2 gives the first of them. The inner block destroys this host before the
        // cases make theirs.
        fh::Host probe;
        ASSERT_TRUE(startPlugin(probe));
        commandCallback = probe.callCount("CoreTable.CreateCallback") - 2;
        probe.unload();
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raising);
        fh::Host fresh;
        // The other operations fail at their first call. CreateCallback must fail at the command's
        // own first callback, since earlier ones belong to other parts of the start-up.
        uint64_t nth = std::string(c.raising) == "CoreTable.CreateCallback" ? commandCallback : 1;
        // The fault has to be set before startPlugin, as the calls it hits are made during
        // start-up.
        ASSERT_TRUE(fresh.raiseOnCall(c.raising, nth));
        ASSERT_TRUE(startPlugin(fresh)) << fresh.report().reason;
        std::optional<fh::CommandView> item = fh::menuItem(fresh, kPostwickCommandName);
        std::optional<fh::CommandView> button = fh::toolButton(fresh, kPostwickCommandName);
        EXPECT_EQ(bool(item), c.item);
        EXPECT_EQ(bool(button), c.button);
        // The label can be checked only on a button that exists; in rows without one, the label
        // flag is not used.
        if (button) {
            EXPECT_EQ(button->label, c.label ? "Email" : "");
        }
        EXPECT_EQ(fh::menuReferencesHeld(fresh), 0u);
        fresh.unload();
    }
}

// The procedures are plain functions that get only their client data, so they record their calls
// in a global, which press() clears before each run.
std::vector<std::string> gCalls;
// Client data for notifyA and notifyB. The lists hold a pointer to it, so changing answer between
// two presses takes effect without registering again.
struct Notified {
    const char* name;
    bool answer;
};
// The prefix tells which procedure ran and the name which client data it got, so one string
// identifies a list entry.
HSBool notifyA(void* data) {
    auto* n = static_cast<Notified*>(data);
    gCalls.push_back(std::string("A:") + n->name);
    return n->answer ? 1 : 0;
}
// Serves only as an address that is in no list; it records nothing.
HSBool notifyNever(void*) { return 1; }
HSBool notifyB(void* data) {
    auto* n = static_cast<Notified*>(data);
    gCalls.push_back(std::string("B:") + n->name);
    return n->answer ? 1 : 0;
}

TEST_F(EmailCommand, NotificationsVetoRunInOrderAndUnregisterByTheirFirstEntry) {
    start();
    Notified will1{"will1", true}, will2{"will2", true}, did1{"did1", true}, did2{"did2", true};
    // Returns a copy of the calls of this one run, so each check stands apart from the earlier
    // ones.
    auto press = [&] {
        gCalls.clear();
        DoPostwick(nullptr);  // no document: the send itself does nothing
        return gCalls;
    };
    using V = std::vector<std::string>;
    // Unregistering before any registration changes nothing.
    PWUnregisterWillEmailNotificationImpl(notifyA);
    EXPECT_EQ(press(), V{});

    PWRegisterWillEmailNotificationImpl(notifyA, &will1);
    PWRegisterWillEmailNotificationImpl(notifyB, &will2);
    PWRegisterDidEmailNotificationImpl(notifyA, &did1);
    PWRegisterDidEmailNotificationImpl(notifyB, &did2);
    // The whole will-email list runs before the did-email list, each in the order of registration.
    EXPECT_EQ(press(), (V{"A:will1", "B:will2", "A:did1", "B:did2"}));

    // A will-email procedure that answers false stops everything after it.
    will1.answer = false;
    // The veto drops will2 and also both did-email entries.
    EXPECT_EQ(press(), V{"A:will1"});
    will1.answer = true;
    // A did-email procedure that answers false stops the rest of its walk.
    did1.answer = false;
    // The will-email walk had already finished, so only did2 is lost.
    EXPECT_EQ(press(), (V{"A:will1", "B:will2", "A:did1"}));
    did1.answer = true;

    // The same pair twice runs twice, and one unregistering removes both;
    // the procedure's entries with other client data stay.
    PWRegisterDidEmailNotificationImpl(notifyA, &did1);
    PWRegisterDidEmailNotificationImpl(notifyA, &did2);
    // The did-email list now holds A/did1, B/did2, A/did1, A/did2.
    EXPECT_EQ(press(), (V{"A:will1", "B:will2", "A:did1", "B:did2", "A:did1", "A:did2"}));
    // The call names no client data. The first entry for notifyA supplies it, here did1, and every
    // entry with that same pair goes: the first and the third of the four.
    PWUnregisterDidEmailNotificationImpl(notifyA);
    EXPECT_EQ(press(), (V{"A:will1", "B:will2", "B:did2", "A:did2"}));
    // The first entry for notifyA is now the one with did2, so that one goes. B/did2 stays
    // although it has the same client data, because the procedure must match too.
    PWUnregisterDidEmailNotificationImpl(notifyA);
    EXPECT_EQ(press(), (V{"A:will1", "B:will2", "B:did2"}));

    // A procedure never registered changes nothing.
    PWUnregisterWillEmailNotificationImpl(notifyNever);
    EXPECT_EQ(press(), (V{"A:will1", "B:will2", "B:did2"}));
}

}  // namespace
