// SPDX-License-Identifier: MIT
// The modal loop: a dialog handed to the host's user-interface driver as a
// DialogSession, whose actions go through the toolkit as a user's would,
// and the transcript of what the user saw and did.
#include <algorithm>
#include <exception>

#include "host/layout/layout_syntax.h"
#include "shared/utf.h"
#include "host/toolkit/toolkit_state.h"

namespace fh::tk {

using layout::Kind;

namespace {

// Runs a dialog to its end by handing it to the host's user-interface driver as a Session. The
// driver reads the items and acts on them; an action checks that it is possible, goes into the
// transcript and reaches the plug-in's track or notify procedures, which may end or destroy the
// dialog. runModalLoop transcribes the opening, paints, calls the driver and turns the outcome
// into a result. A driver that is absent, fails or returns too early fails the run, and the dialog
// then gives this value.
constexpr int32_t kCancelled = 2;

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c < 0xDC00; }

// Live items in the order a person reads them: the tree, then plain items.
void inReadingOrder(Element& e, std::vector<Element*>& out) {
    out.push_back(&e);
    for (Element* c : e.children) inReadingOrder(*c, out);
}
std::vector<Element*> readingOrder(Dialog& d) {
    std::vector<Element*> out;
    if (isLive(d.root)) inReadingOrder(*d.root, out);
    // Items of the tree were taken by the walk above; adding them here would list them twice.
    for (auto& e : d.elements)
        if (!e->dead && !e->inTree) out.push_back(e.get());
    return out;
}

// Boxes a person does not see as items.
bool isLayoutBox(Kind k) {
    return k == Kind::Dialog || k == Kind::View || k == Kind::Group || k == Kind::OkCancel ||
           k == Kind::Gap;
}

std::string dialogName(const Dialog& d) { return "dialog " + quoted(utf8(d.title)); }

void transcribeOpening(Dialog& d) {
    transcribe(dialogName(d) + " opened (" + (d.layoutName.empty() ? "no name" : d.layoutName) +
               ", " + std::to_string(d.resourceID) + ")");
    std::string buttons;
    for (Element* e : readingOrder(d)) {
        if (!shownOnScreen(*e)) continue;
        switch (e->kind) {
        case Kind::EditText: transcribe("  " + fieldName(*e) + ": " + quoted(utf8(e->text))); break;
        case Kind::StaticText:
            if (e->id > 0) transcribe("  " + idName(e->id) + ": " + quoted(shown(*e)));
            break;
        case Kind::Radio:
            transcribe(std::string(e->value ? "  (*) " : "  ( ) ") + shown(*e));
            break;
        case Kind::Checkbox:
            transcribe(std::string(e->value ? "  [x] " : "  [ ] ") + shown(*e));
            break;
        case Kind::Button: buttons += (buttons.empty() ? "" : ", ") + shown(*e); break;
        case Kind::ListBox:
        case Kind::Popup: {
            std::string line = "  " + fieldName(*e) + ":";
            for (size_t i = 0; i < e->entries.size(); ++i) {
                std::string entry = quoted(utf8(e->entries[i]));
                line += (i ? ", " : " ") +
                        (static_cast<int32_t>(i) == e->selected ? "[" + entry + "]" : entry);
            }
            transcribe(line);
            break;
        }
        default: break;
        }
    }
    if (!buttons.empty()) transcribe("  buttons: " + buttons);
}

class Session : public DialogSession {
public:
    explicit Session(Dialog& d) : d_(d) {}

    std::string layoutName() const override { return d_.layoutName; }
    int32_t resourceID() const override { return d_.resourceID; }
    std::string title() const override { return utf8(d_.title); }

    std::vector<ItemView> items() const override {
        std::vector<ItemView> views;
        if (!isLive(&d_)) return views;
        for (Element* e : readingOrder(d_)) {
            if (isLayoutBox(e->kind)) continue;
            ItemView v;
            v.id = e->id;
            v.kind = layout::kindName(e->kind);
            v.label = labelOf(*e);
            // In an edit field an ampersand is content, so its text is given without the label
            // rules.
            v.text = e->kind == Kind::EditText ? utf8(e->text) : shown(*e);
            v.value = e->value;
            v.visible = shownOnScreen(*e);
            v.enabled = e->enabled && (e->kind != Kind::Picture || e->pictureEnabled);
            v.maxLength = e->kind == Kind::EditText ? e->maxLength : -1;
            for (const std::u16string& x : e->entries) v.entries.push_back(utf8(x));
            v.selected = e->selected;
            views.push_back(std::move(v));
        }
        return views;
    }

    bool typeText(int32_t id, const std::string& text) override {
        Element* e = usable(id, Kind::EditText, "a text field");
        if (!e) return false;
        std::optional<std::u16string> units = utf::utf8ToUtf16(text);
        if (!units) return refuse("the text for " + idName(id) + " is not UTF-8");
        if (!e->multiline && units->find_first_of(u"\r\n") != std::u16string::npos)
            return refuse(idName(id) + " is a single-line field and takes no line ends");
        std::string note;
        if (e->maxLength >= 0 && units->size() > static_cast<size_t>(e->maxLength)) {
            // Keys beyond the limit are not taken.
            size_t n = static_cast<size_t>(e->maxLength);
            if (n > 0 && isHighSurrogate((*units)[n - 1])) --n;
            units->resize(n);
            note = " (cut to " + std::to_string(e->maxLength) + " units)";
        }
        e->text = std::move(*units);
        transcribe("typed into " + fieldName(*e) + ": " + quoted(utf8(e->text)) + note);
        notifyItem(*e, KIV_USER_CHANGED_NOTIFIER);
        return true;
    }

    // A radio button is selected; a checkbox is switched over.
    bool setRadio(int32_t id) override {
        Element* found = find(id);
        bool box = found && found->kind == Kind::Checkbox;
        Element* e = usable(id, box ? Kind::Checkbox : Kind::Radio, "a radio button or a checkbox");
        if (!e) return false;
        transcribe((box ? (e->value ? "unchecked " : "checked ") : "selected ") + fieldName(*e));
        if (!trackItem(*e, toolkit::kTrackMouseDown, 0) || !isLive(e)) return true;
        if (box) e->value = !e->value;
        else tk::setRadio(*e);
        notifyItem(*e, KIV_USER_CHANGED_NOTIFIER);
        return true;
    }

    bool choose(int32_t id, const std::string& entry) override {
        // The kind asked for follows the item found, so pop-ups and list boxes both pass, and
        // anything else is refused as not a list.
        Element* found = find(id);
        Element* e =
            usable(id, found && found->kind == Kind::Popup ? Kind::Popup : Kind::ListBox, "a list");
        if (!e) return false;
        // The first match is taken, so the second of two equal entries cannot be chosen.
        auto it = std::find_if(e->entries.begin(), e->entries.end(),
                               [&](const std::u16string& x) { return utf8(x) == entry; });
        if (it == e->entries.end())
            return refuse("the list " + fieldName(*e) + " has no entry " + quoted(entry));
        transcribe("chose " + quoted(entry) + " in " + fieldName(*e));
        if (!trackItem(*e, toolkit::kTrackMouseDown, 0) || !isLive(e)) return true;
        e->selected = static_cast<int32_t>(it - e->entries.begin());
        notifyItem(*e, KIV_USER_CHANGED_NOTIFIER);
        return true;
    }

    bool press(int32_t id) override {
        Element* e = usable(id, Kind::Button, "a button");
        if (!e) return false;
        transcribe("pressed " + fieldName(*e));
        if (!trackItem(*e, toolkit::kTrackMouseDown, 0) || !isLive(e)) return true;
        // The notification decides what a press does: an OK or Cancel button without a notify
        // procedure ends the dialog in defaultItemNotify.
        notifyItem(*e, KIV_USER_CHANGED_NOTIFIER);
        return true;
    }

    bool pressKey(int32_t action, int32_t virtualKey) override {
        if (!open()) return false;
        transcribe("pressed key: action " + std::to_string(action) + ", virtual key " +
                   std::to_string(virtualKey));
        // The procedure's answer is not used; the key counts as pressed either way.
        trackDialog(d_, action, virtualKey);
        return true;
    }

    bool moveBy(int32_t dx, int32_t dy) override {
        if (!open()) return false;
        transcribe("moved the dialog by (" + std::to_string(dx) + ", " + std::to_string(dy) + ")");
        HSRect& b = d_.bounds;
        // Written directly and not through setDialogBounds, so that the plug-in gets one
        // notification, for the drag, and not a second one for the bounds. A move by (0, 0) is
        // notified too.
        b = {b.left + dx, b.top + dy, b.right + dx, b.bottom + dy};
        notifyDialog(d_, KIV_WINDOW_MOVED_BY_DRAG, true);
        return true;
    }

    std::string error() const override { return error_; }
    bool ended() const override { return d_.ended || !isLive(&d_); }
    int32_t endedWith() const override { return d_.endedWith; }
    // More than a read: picturePng first calls the plug-in's draw procedures, which may change or
    // destroy the dialog.
    std::vector<uint8_t> picture() const override {
        return isLive(&d_) ? picturePng(d_) : std::vector<uint8_t>();
    }

private:
    bool refuse(const std::string& why) {
        error_ = why;
        return false;
    }

    bool open() {
        if (ended()) return refuse("the dialog has ended");
        return true;
    }

    // Pages of the preferences dialog may share ids: the one shown wins.
    Element* find(int32_t id) const {
        Element* first = nullptr;
        for (auto& x : d_.elements) {
            if (x->dead || x->id != id) continue;
            if (shownOnScreen(*x)) return x.get();
            // A hidden match is kept as second choice, so that usable can report the item as
            // hidden and not as missing.
            if (!first) first = x.get();
        }
        return first;
    }

    Element* usable(int32_t id, Kind kind, const char* what) {
        if (!open()) return nullptr;
        Element* e = find(id);
        // The first obstacle in this order is the one reported. The test for a missing item has to
        // come first, as the others read the item.
        std::string why = !e                   ? "the dialog has no item " + idName(id)
                          : e->kind != kind    ? "item " + idName(id) + " is not " + what
                          : !shownOnScreen(*e) ? "item " + idName(id) + " is hidden"
                          : !e->enabled        ? "item " + idName(id) + " is disabled"
                                               : std::string();
        if (why.empty()) return e;
        refuse(why);
        return nullptr;
    }

    Dialog& d_;
    std::string error_;
};

std::string endingOf(Dialog& d) {
    // Dead elements are searched as well, so a button destroyed by its own notification can still
    // be named, as in OK (item 1). An id that no element has gives the number alone.
    for (auto& e : d.elements)
        if (e->id == d.endedWith)
            return fieldName(*e) + " (item " + std::to_string(d.endedWith) + ")";
    return "item " + std::to_string(d.endedWith);
}

}  // namespace

int32_t runModalLoop(Dialog& d) {
    State& t = T();
    Host& host = Host::current();
    // The raised depth is what lets defaultItemNotify end this dialog and makes RunModal refuse to
    // run it again meanwhile.
    ++d.loopDepth;
    ++t.activeLoops;
    // A previous run leaves ended set and endedWith at its last item, so both are cleared for this
    // one.
    d.ended = false;
    d.endedWith = 0;
    transcribeOpening(d);
    // The draw procedures run in both cases, since savePicture paints before it draws.
    if (host.pictureFolder().empty()) paint(d);
    else savePicture(d);

    std::string failure;
    // If the dialog has ended during its opening, the driver is not asked.
    if (!d.ended) {
        if (UIDriver* driver = host.driver()) {
            Session session(d);
            bool answered = false;
            // Exceptions from the driver stop here and become a failure text, so the counters
            // raised above are still lowered at the end.
            try {
                answered = driver->runDialog(session);
            } catch (const std::exception& e) {
                failure = std::string("the user-interface driver failed: ") + e.what();
            } catch (...) {
                failure = "the user-interface driver failed";
            }
            // An answer of false is a failure even if the dialog has ended; an answer of true is
            // one only if the dialog is still open.
            if (failure.empty() && !answered)
                failure = "the user-interface driver gave up on it" +
                          (session.error().empty() ? std::string() : ": " + session.error());
            else if (failure.empty() && !session.ended())
                failure = "the user-interface driver returned while it was still open";
        } else {
            failure = "no user-interface driver answers it";
        }
    }

    int32_t result;
    // A failure is looked at first, so it decides the result even when an item had ended the
    // dialog before the driver threw.
    if (!failure.empty()) {
        transcribe(dialogName(d) + " closed as cancelled: " + failure);
        host.failRun(dialogName(d) + " (" + d.layoutName + ", " + std::to_string(d.resourceID) +
                     "): " + failure);
        result = kCancelled;
    } else if (d.destroyPending && d.endedWith == 0) {
        // No item ended the dialog here. Had one done so, its id would be the result despite the
        // pending destruction.
        transcribe(dialogName(d) + " was destroyed while it ran");
        result = 0;
    } else {
        transcribe(dialogName(d) + " ended with " + endingOf(d));
        result = d.endedWith;
    }
    // This second picture shows the dialog as the user left it. It can still be drawn when a
    // destruction is pending, because RunModal carries that out after this returns.
    if (isLive(&d)) savePicture(d);
    // After a failed run ended may still be false at this point.
    d.ended = true;
    --d.loopDepth;
    --t.activeLoops;
    return result;
}

}  // namespace fh::tk
