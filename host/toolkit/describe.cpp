// SPDX-License-Identifier: MIT
// Items as a person reads them, for the transcript and the drivers.
#include "shared/utf.h"
#include "host/toolkit/toolkit_state.h"

namespace fh::tk {

using layout::Kind;

std::string utf8(const std::u16string& text) { return utf::utf16ToUtf8(text); }

std::string shown(const Element& e) {
    if (!e.textIsLabel) return utf8(e.text);
    return utf8(layout::shownText(e.text, layout::TextKind::Label).text);
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

// The four bytes of the id, high byte first, become quoted characters if all are printable ASCII;
// otherwise the id is written in decimal. So 0x6E616D65 gives 'name', while 5 gives 5, as its top
// byte is 0.
std::string idName(int32_t id) {
    uint32_t u = static_cast<uint32_t>(id);
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8) {
        char c = static_cast<char>(u >> shift & 0xFF);
        if (c < 0x20 || c > 0x7E) return std::to_string(id);
        chars += c;
    }
    return "'" + chars + "'";
}

std::string labelOf(const Element& e) {
    switch (e.kind) {
    case Kind::Dialog:
    case Kind::Cluster:
    case Kind::StaticText:
    case Kind::Radio:
    case Kind::Checkbox:
    case Kind::Button: return shown(e);
    case Kind::EditText:
    case Kind::ListBox:
    case Kind::Popup: break;
    default: return {};
    }
    // A field is labelled by the static text just before it, gaps aside.
    if (!e.parent) return {};
    const Element* before = nullptr;
    for (const Element* sibling : e.parent->children) {
        if (sibling == &e) break;
        if (sibling->kind != Kind::Gap) before = sibling;
    }
    return before && before->kind == Kind::StaticText ? shown(*before) : std::string();
}

std::string fieldName(const Element& e) {
    std::string label = labelOf(e);
    return label.empty() ? idName(e.id) : label;
}

// Hiding a parent hides what is in it without touching the children's own flags, so the whole
// chain of parents is walked.
bool shownOnScreen(const Element& e) {
    for (const Element* p = &e; p; p = p->parent)
        if (!p->visible) return false;
    return true;
}

}  // namespace fh::tk
