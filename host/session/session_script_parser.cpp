// SPDX-License-Identifier: MIT
// The session-script language read: a script file, or one line a person
// types at the terminal, into the steps the drivers run.
#include "host/session/session_script.h"

#include <cctype>
#include <cstdlib>
#include <istream>

namespace fh {

namespace {

std::string position(int line, int column) {
    std::string where;
    if (line > 0) where = "line " + std::to_string(line);
    if (column > 0) where += (where.empty() ? "column " : ", column ") + std::to_string(column);
    return where.empty() ? where : where + ": ";
}

// The length of the UTF-8 sequence at s[i], or 0 when none starts there.
size_t utf8Length(const std::string& s, size_t i) {
    auto at = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = at(i);
    // The first byte fixes the length. 0xC0 and 0xC1 could only start overlong forms, and bytes
    // above 0xF4 would pass U+10FFFF, so they count as no start, as does a continuation byte.
    size_t n = c < 0x80                 ? 1
               : c >= 0xC2 && c <= 0xDF ? 2
               : c >= 0xE0 && c <= 0xEF ? 3
               : c >= 0xF0 && c <= 0xF4 ? 4
                                        : 0;
    // A sequence cut off by the end of the string counts as none; this also keeps the reads below
    // within the string.
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((at(i + k) & 0xC0) != 0x80) return 0;
    // No overlong forms, surrogates or values past U+10FFFF.
    if (n == 3 && ((c == 0xE0 && at(i + 1) < 0xA0) || (c == 0xED && at(i + 1) > 0x9F))) return 0;
    // After 0xF0 a second byte under 0x90 would encode a value below U+10000, which fits in three
    // bytes; after 0xF4 one above 0x8F would pass U+10FFFF.
    if (n == 4 && ((c == 0xF0 && at(i + 1) < 0x90) || (c == 0xF4 && at(i + 1) > 0x8F))) return 0;
    return n;
}

// Columns, in characters from 1, of bytes of a line, asked for in
// ascending order: each question counts on from the last.
class Columns {
public:
    // Keeps a reference, so the line must outlive this object.
    explicit Columns(const std::string& line) : line_(line) {}
    // Counts the bytes before offset that are not UTF-8 continuations. In "é x" the x is at byte
    // 3, after two bytes of é and a space, and so in column 3. An offset below an earlier one
    // would get the later column, as the count never goes back.
    int at(size_t offset) {
        for (; byte_ < offset && byte_ < line_.size(); ++byte_)
            if ((static_cast<unsigned char>(line_[byte_]) & 0xC0) != 0x80) ++column_;
        return column_;
    }

private:
    const std::string& line_;
    size_t byte_ = 0;
    int column_ = 1;
};

}  // namespace

ScriptError::ScriptError(int line, const std::string& message) : ScriptError(line, 0, message) {}

ScriptError::ScriptError(int line, int column, const std::string& message)
    : std::runtime_error(position(line, column) + message), line_(line), column_(column) {}

// The limit counts characters of the source, not of the result: an escape such as \x01 is one of
// the 40 though it takes four places. A byte that starts no valid sequence is escaped alone and
// reading resumes at the next byte, so one bad byte does not hide the valid text after it.
std::string excerpt(const std::string& text) {
    std::string out;
    size_t shown = 0, i = 0;
    while (i < text.size() && shown < kExcerptLength) {
        auto c = static_cast<unsigned char>(text[i]);
        size_t n = utf8Length(text, i);
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\\') out += "\\\\";
        else if (n == 0 || c < 0x20 || c == 0x7F) {
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out.append(text, i, n);
            i += n;
            ++shown;
            continue;
        }
        ++i;
        ++shown;
    }
    // The dots appear only when something is left over, so a text of exactly 40 characters is
    // shown without them.
    if (i < text.size()) out += "...";
    return out;
}

namespace {

// The words of one line in three parallel vectors: index i means the same word in each. The quoted
// flag is set only for text in double quotes, which is how a keyword is told from a text that
// spells the same.
struct Parsed {
    std::vector<std::string> w;
    std::vector<bool> quoted;
    std::vector<int> column;  // of each word's first character
    int line = 0;
};

// Splits a line into words: bare words, 'four-character ids' and
// "strings" with \n, \t, \\ and \" escapes. A '#' outside quotes starts a
// comment.
Parsed words(const std::string& line, int number) {
    Parsed p;
    p.line = number;
    Columns columns(line);
    // The one place that adds words, which keeps the three vectors equally long. Words arrive from
    // left to right, as Columns needs.
    auto add = [&](std::string word, bool quoted, size_t at) {
        p.w.push_back(std::move(word));
        p.quoted.push_back(quoted);
        p.column.push_back(columns.at(at));
    };
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        // A carriage return is space too, so lines ending in CR LF read the same as those ending
        // in LF.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            const size_t start = i;
            std::string s;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                // A backslash that is the line's last byte has nothing to escape; it is kept as
                // text, and the missing closing quote is then reported.
                if (d == '\\' && i < line.size()) {
                    char e = line[i++];
                    if (e == 'n') s += '\n';
                    else if (e == 't') s += '\t';
                    else if (e == '\\' || e == '"') s += e;
                    else {
                        // By now i is past the escaped character's first byte, so i - 2 is the
                        // backslash and i - 1 that byte. The whole character is quoted when it is
                        // valid UTF-8; otherwise the 1 keeps a single byte, which excerpt shows as
                        // \xNN.
                        size_t n = std::max<size_t>(utf8Length(line, i - 1), 1);
                        throw ScriptError(number, columns.at(i - 2),
                                          "unknown escape \\" + excerpt(line.substr(i - 1, n)));
                    }
                } else {
                    s += d;
                }
            }
            if (!closed) throw ScriptError(number, columns.at(start), "a string is not closed");
            add(std::move(s), true, start);
        } else if (c == '\'') {
            // Searching for the next apostrophe lets an id hold spaces or a '#', as in 'to  '.
            size_t end = line.find('\'', i + 1);
            if (end == std::string::npos)
                throw ScriptError(number, columns.at(i), "an item id is not closed");
            // Both apostrophes stay in the word, because parseItemID tells an id from a number by
            // them.
            add(line.substr(i, end - i + 1), false, i);
            i = end + 1;
        } else {
            // A bare word ends at a space or a '#', so "ok#done" gives the word ok and a comment.
            // Quotes in the middle of a bare word are ordinary characters of it.
            size_t end = i;
            while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) &&
                   line[end] != '#')
                ++end;
            add(line.substr(i, end - i), false, i);
            i = end;
        }
    }
    return p;
}

// Reads a whole word as a decimal number that fits 32 bits, with an optional sign. For "12x",
// strtol stops at the x, end is not the word's end, and the word is refused.
int32_t number(const std::string& word, int line, int column) {
    char* end = nullptr;
    // Cleared first because strtol sets errno on overflow but does not reset it on success. The
    // explicit range test is still needed where long is wider than 32 bits: there 2147483648
    // parses without an error.
    errno = 0;
    long v = std::strtol(word.c_str(), &end, 10);
    if (word.empty() || end != word.c_str() + word.size() || errno || v < INT32_MIN ||
        v > INT32_MAX)
        throw ScriptError(line, column, "'" + excerpt(word) + "' is not a number");
    return static_cast<int32_t>(v);
}

int32_t number(const Parsed& p, size_t i) { return number(p.w[i], p.line, p.column[i]); }
int32_t itemID(const Parsed& p, size_t i) { return parseItemID(p.w[i], p.line, p.column[i]); }

// The count includes the verb. Callers run this before they touch p.w[1] and beyond, since the
// helpers that take an index do not check it.
void want(const Parsed& p, size_t n, const char* usage) {
    if (p.w.size() != n) throw ScriptError(p.line, p.column[0], std::string("usage: ") + usage);
}

// Insists on double quotes, so a bare word is refused here, with its own column, and not taken as
// text.
std::string stringArg(const Parsed& p, size_t i, const char* usage) {
    if (!p.quoted[i])
        throw ScriptError(p.line, p.column[i],
                          std::string("usage: ") + usage + " (text in double quotes)");
    return p.w[i];
}

// Turns the words of one line into an action. The line must have at least one word. Each branch
// settles the word count before it reads arguments, and an error leaves by exception, so no
// half-filled action is returned.
DialogAction actionFrom(const Parsed& p) {
    DialogAction a{};
    const int line = p.line;
    a.line = line;
    const std::string& verb = p.w[0];
    if (verb == "type") {
        want(p, 3, "type ITEM \"text\"");
        a.kind = DialogAction::Kind::Type;
        a.id = itemID(p, 1);
        a.text = stringArg(p, 2, "type ITEM \"text\"");
    } else if (verb == "toggle") {
        want(p, 2, "toggle ITEM");
        a.kind = DialogAction::Kind::Toggle;
        a.id = itemID(p, 1);
    } else if (verb == "choose") {
        want(p, 3, "choose ITEM \"entry\"");
        a.kind = DialogAction::Kind::Choose;
        a.id = itemID(p, 1);
        a.text = stringArg(p, 2, "choose ITEM \"entry\"");
    } else if (verb == "alert") {
        const char* usage = "alert [containing] \"message\" [BUTTON]";
        // Here i walks over the optional parts. For: alert containing "saved" 2 close, it passes
        // containing (b = 1), the text, the 2 and close, and ends at 5, the number of words. The
        // quoted tests let an alert whose message is itself "containing" be written.
        size_t i = 1;
        a.kind = DialogAction::Kind::Alert;
        if (i < p.w.size() && !p.quoted[i] && p.w[i] == "containing") a.b = 1, ++i;
        if (i >= p.w.size()) throw ScriptError(line, p.column[0], std::string("usage: ") + usage);
        a.text = stringArg(p, i++, usage);
        // Button 1 is the answer when the line names none. A word after the message that is not a
        // bare close must be a number.
        a.a = 1;
        if (i < p.w.size() && !(p.w[i] == "close" && !p.quoted[i])) a.a = number(p, i++);
        if (i < p.w.size() && p.w[i] == "close" && !p.quoted[i]) a.closeView = true, ++i;
        // Catches both words left over and a button outside 1 to 3.
        if (i != p.w.size() || a.a < 1 || a.a > 3)
            throw ScriptError(line, p.column[0], std::string("usage: ") + usage);
    } else if (verb == "press") {
        want(p, 2, "press ITEM");
        a.kind = DialogAction::Kind::Press;
        a.id = itemID(p, 1);
    } else if (verb == "key") {
        want(p, 3, "key ACTION VIRTUAL-KEY");
        a.kind = DialogAction::Kind::Key;
        a.a = number(p, 1);
        a.b = number(p, 2);
    } else if (verb == "move") {
        want(p, 3, "move DX DY");
        a.kind = DialogAction::Kind::Move;
        a.a = number(p, 1);
        a.b = number(p, 2);
    } else if (verb == "check") {
        want(p, 3, "check ITEM \"text\"");
        a.kind = DialogAction::Kind::Check;
        a.id = itemID(p, 1);
        a.text = stringArg(p, 2, "check ITEM \"text\"");
    } else if (verb == "shows" || verb == "hidden") {
        want(p, 2, verb == "shows" ? "shows ITEM" : "hidden ITEM");
        a.kind = verb == "shows" ? DialogAction::Kind::Shows : DialogAction::Kind::Hidden;
        a.id = itemID(p, 1);
    } else if (verb == "picture") {
        want(p, 2, "picture \"NAME.png\"");
        a.kind = DialogAction::Kind::Picture;
        a.text = stringArg(p, 1, "picture \"NAME.png\"");
        // The name is later appended to the pictures folder, so a '/' or a leading dot, as in
        // "..", is refused while the line can still be pointed at.
        if (a.text.empty() || a.text.find('/') != std::string::npos || a.text[0] == '.')
            throw ScriptError(line, p.column[1],
                              std::string("a picture's name is a file name, without '/': ") + "\"" +
                                  excerpt(a.text) + "\"");
    } else {
        throw ScriptError(line, p.column[0], "unknown action '" + excerpt(verb) + "'");
    }
    return a;
}

// Must agree with the branches of viewerStepFrom: its last branch takes every verb not named
// before it as idle, so a verb added only here would be read as idle.
bool isViewerVerb(const std::string& verb) {
    static const char* const kVerbs[] = {"menu",  "button",  "enabled", "disabled", "absent",
                                         "label", "tooltip", "edit",    "window",   "open",
                                         "close", "idle",    "pause"};
    for (const char* v : kVerbs)
        if (verb == v) return true;
    return false;
}

// "menu" or "button" at i, for the checks.
bool onButton(const Parsed& p, size_t i, const char* usage) {
    // A keyword in quotes does not count, and an index past the end leads to the usage error
    // instead of a read outside the vector.
    if (i < p.w.size() && !p.quoted[i] && (p.w[i] == "menu" || p.w[i] == "button"))
        return p.w[i] == "button";
    throw ScriptError(p.line, p.column[0], std::string("usage: ") + usage);
}

// The counterpart of actionFrom for the viewer. Callers ask isViewerVerb first, as there is no
// error here for an unknown verb.
ViewerStep viewerStepFrom(const Parsed& p) {
    ViewerStep v;
    v.line = p.line;
    const std::string& verb = p.w[0];
    using K = ViewerStep::Kind;
    if (verb == "menu" || verb == "button") {
        const char* usage = verb == "menu" ? "menu \"ITEM-NAME\"" : "button \"BUTTON-NAME\"";
        want(p, 2, usage);
        v.kind = verb == "menu" ? K::Menu : K::Button;
        v.name = stringArg(p, 1, usage);
    } else if (verb == "enabled" || verb == "disabled" || verb == "absent") {
        std::string usage = verb + " menu|button \"NAME\"";
        want(p, 3, usage.c_str());
        v.kind = verb == "enabled" ? K::Enabled : verb == "disabled" ? K::Disabled : K::Absent;
        v.onButton = onButton(p, 1, usage.c_str());
        v.name = stringArg(p, 2, usage.c_str());
    } else if (verb == "label") {
        const char* usage = "label menu|button \"NAME\" \"label\"";
        want(p, 4, usage);
        v.kind = K::Label;
        v.onButton = onButton(p, 1, usage);
        v.name = stringArg(p, 2, usage);
        v.text = stringArg(p, 3, usage);
    } else if (verb == "tooltip") {
        const char* usage = "tooltip \"BUTTON-NAME\" \"tooltip\"";
        want(p, 3, usage);
        v.kind = K::Tooltip;
        // The tooltip line has no menu|button word; it is about a toolbar button in every case.
        v.onButton = true;
        v.name = stringArg(p, 1, usage);
        v.text = stringArg(p, 2, usage);
    } else if (verb == "edit") {
        const char* usage = "edit title|note \"text\"";
        want(p, 3, usage);
        if (p.quoted[1] || (p.w[1] != "title" && p.w[1] != "note"))
            throw ScriptError(p.line, p.column[1], std::string("usage: ") + usage);
        v.kind = p.w[1] == "title" ? K::EditTitle : K::EditNote;
        v.text = stringArg(p, 2, usage);
    } else if (verb == "window") {
        const char* usage = "window title \"text\"";
        want(p, 3, usage);
        if (p.quoted[1] || p.w[1] != "title")
            throw ScriptError(p.line, p.column[1], std::string("usage: ") + usage);
        v.kind = K::WindowTitle;
        v.text = stringArg(p, 2, usage);
    } else if (verb == "open") {
        const char* usage = "open \"FILE.pdf\" [from \"URL\"]";
        // Two words or four: a "from" without its address makes three and is refused. Without
        // "from" the url stays empty, which is how runViewerStep tells the two forms apart.
        if (p.w.size() != 2 && p.w.size() != 4)
            throw ScriptError(p.line, p.column[0], std::string("usage: ") + usage);
        v.kind = K::Open;
        v.text = stringArg(p, 1, usage);
        if (p.w.size() == 4) {
            if (p.quoted[2] || p.w[2] != "from")
                throw ScriptError(p.line, p.column[2], std::string("usage: ") + usage);
            v.url = stringArg(p, 3, usage);
        }
    } else if (verb == "close") {
        want(p, 1, "close");
        v.kind = K::Close;
    } else if (verb == "pause") {
        want(p, 2, "pause MILLISECONDS");
        v.kind = K::Pause;
        int32_t n = number(p, 1);
        // Tested while the number is still signed: cast to uint64_t first, -1 would become an
        // enormous wait. The upper bound keeps one pause to a minute.
        if (n < 0 || n > 60000)
            throw ScriptError(p.line, p.column[1], "usage: pause MILLISECONDS (0 to 60000)");
        v.ticks = static_cast<uint64_t>(n);
    } else {  // idle
        want(p, 2, "idle TICKS");
        v.kind = K::Idle;
        int32_t n = number(p, 1);
        if (n < 0)
            throw ScriptError(p.line, p.column[1],
                              "usage: idle TICKS (a number of ticks, 0 or more)");
        v.ticks = static_cast<uint64_t>(n);
    }
    return v;
}

}  // namespace

// Accepts a name, a quoted id or a plain number, in that order. The column is used only for
// errors.
int32_t parseItemID(const std::string& word, int line, int column) {
    if (word == "ok") return 1;
    if (word == "cancel") return 2;
    if (word == "help") return 4;
    if (word.size() >= 2 && word.front() == '\'' && word.back() == '\'') {
        // Six bytes are the four of the id and its two apostrophes. The count is in bytes, so a
        // character outside ASCII takes more than one of the four.
        if (word.size() != 6)
            throw ScriptError(line, column, "an item id has four characters: " + excerpt(word));
        uint32_t id = 0;
        // The first character lands in the highest byte: 'to  ' becomes 0x746F2020.
        for (size_t i = 1; i < 5; ++i) id = id << 8 | static_cast<unsigned char>(word[i]);
        return static_cast<int32_t>(id);
    }
    return number(word, line, column);
}

// The way back from parseItemID for messages. 0x746F2020 splits into four printable bytes and
// gives 'to  '; 1 splits into 0, 0, 0, 1, which are not printable, and gives "1".
std::string itemIDName(int32_t id) {
    auto u = static_cast<uint32_t>(id);
    char c[4] = {char(u >> 24), char(u >> 16), char(u >> 8), char(u)};
    bool printable = true;
    for (char ch : c) printable = printable && ch >= 0x20 && ch < 0x7F;
    if (printable && id > 0xFFFFFF) return "'" + std::string(c, 4) + "'";
    return std::to_string(id);
}

Script parseScript(std::istream& in) {
    Script script;
    std::string line;
    int n = 0;
    // The dialog block being filled, or null outside one. It points into script.steps, where
    // growth could move the elements; it stays valid because no step is added while a block is
    // open.
    DialogBlock* open = nullptr;
    while (std::getline(in, line)) {
        ++n;
        Parsed p = words(line, n);
        // Blank lines and lines with only a comment are skipped after n has counted them, so error
        // messages keep the file's own line numbers.
        if (p.w.empty()) continue;
        if (p.w[0] == "dialog") {
            if (open)
                throw ScriptError(n, p.column[0],
                                  "a dialog block is not ended before the next one");
            ScriptStep step;
            DialogBlock& b = step.dialog;
            b.line = n;
            if (p.w.size() == 3 && p.w[1] == "titled" && p.quoted[2]) b.title = p.w[2];
            else if (p.w.size() == 2 && !p.quoted[1]) b.layout = p.w[1];
            else
                throw ScriptError(n, p.column[0],
                                  "usage: dialog LAYOUT-NAME, or dialog titled \"Title\"");
            script.steps.push_back(step);
            // Points at the copy stored in the vector, not at the local step, which is gone after
            // this branch.
            open = &script.steps.back().dialog;
        } else if (p.w[0] == "remove" && !open) {
            // Removals go into lists of their own and not among the steps, so where they stand
            // between the steps makes no difference.
            const char* usage = "remove menu|button \"NAME\"";
            want(p, 3, usage);
            bool button = onButton(p, 1, usage);
            (button ? script.removedButtons : script.removedMenuItems)
                .push_back(stringArg(p, 2, usage));
        } else if (!open && isViewerVerb(p.w[0])) {
            // Viewer verbs are recognised only outside a block. Inside one they fall through to
            // actionFrom, which refuses them as unknown actions.
            ScriptStep step;
            step.isViewer = true;
            step.viewer = viewerStepFrom(p);
            script.steps.push_back(step);
        } else if (p.w[0] == "alert" && !open) {
            // An alert outside a block becomes a step of its own; inside a block the last branch
            // stores it among the dialog's actions, after the one that shows it.
            ScriptStep step;
            step.isAlert = true;
            step.alert = actionFrom(p);
            script.steps.push_back(step);
        } else if (p.w[0] == "end") {
            if (!open) throw ScriptError(n, p.column[0], "'end' without a dialog block");
            if (p.w.size() > 2) throw ScriptError(n, p.column[0], "usage: end [ITEM]");
            // Without an item endsWith stays 0, and the dialog may end with any item.
            if (p.w.size() == 2) open->endsWith = itemID(p, 1);
            open = nullptr;
        } else {
            if (!open)
                throw ScriptError(n, p.column[0],
                                  "'" + excerpt(p.w[0]) + "' outside a dialog block");
            open->actions.push_back(actionFrom(p));
        }
    }
    // The error names the line where the block began, as the end of the file says nothing about
    // which block was left open.
    if (open) throw ScriptError(open->line, "the dialog block is not ended");
    return script;
}

DialogAction parseAction(const std::string& line) {
    Parsed p = words(line, 0);
    if (p.w.empty()) throw ScriptError(0, "no action");
    return actionFrom(p);
}

bool parseViewerStep(const std::string& line, ViewerStep* step) {
    Parsed p = words(line, 0);
    // Returns false only when the first word is no bare viewer verb, so the caller can try the
    // line as something else. A line that starts with such a verb but is malformed throws, and in
    // both cases *step is left as it was.
    if (p.w.empty() || p.quoted[0] || !isViewerVerb(p.w[0])) return false;
    *step = viewerStepFrom(p);
    return true;
}

}  // namespace fh
