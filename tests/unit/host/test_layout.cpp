// SPDX-License-Identifier: MIT
// The toolkit's layout language, font model and layout engine, run on the
// plug-in's own layouts and on small layouts that break the rules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/layout/font_model.h"
#include "host/layout/layout_engine.h"
#include "host/layout/layout_syntax.h"
#include "tests/unit/layout_fixture.h"

using namespace fh::layout;

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Chains the two stages the tests exercise: the parser turns the text into a layout and the engine
// places it for the given environment. Nothing is caught here, so an error from either stage
// leaves the calling test and fails it.
LaidOut layOutFile(const std::string& file, const Environment& env) {
    return layOut(parseLayout(readSource("resources/data/" + file)), env);
}

// Throws when the id is not there, so a missing element fails the test by its number and is not
// followed as a null pointer. The result refers to what find returned, so keep the laid-out object
// in a named local for as long as the reference is used.
const Placed& item(const LaidOut& l, uint32_t id) {
    const Placed* p = l.find(id);
    if (!p) throw std::runtime_error("no item " + std::to_string(id));
    return *p;
}

// Shared edges count as inside, so a rectangle is inside itself. The root therefore passes the
// test against its own bounds, as does an element that touches the border.
bool inside(const Rect& inner, const Rect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

// The expected widths are in character cells, so the cases hold for whatever width a cell has. A
// label is measured after its marks are taken out: "Send &Email" has eleven characters in the
// source but ten cells on screen, and a text of several lines is as wide as its widest line.
TEST(FontModel, WidthCountsShownCharacters) {
    struct Case {
        std::u16string text;
        int32_t width;
    } cases[] = {
        {u"", 0},
        {u"&To", 2 * kCharWidth},
        {u"Send &Email", 10 * kCharWidth},
        {u"A && B", 5 * kCharWidth},          // "&&" is one shown '&'
        {u"&&&x", 2 * kCharWidth},            // "&&" then a marked x
        {u"tail&", 4 * kCharWidth},           // a lone final mark shows nothing
        {u"ab\ncdef\r\ngh", 4 * kCharWidth},  // the widest line
        {u"\U0001F600x", 2 * kCharWidth},     // a surrogate pair is one character
    };
    // The cast to a byte string only makes a readable failure message; it cuts each 16-bit unit to
    // a char and plays no part in the check.
    for (const Case& c : cases)
        EXPECT_EQ(textWidth(c.text), c.width) << std::string(c.text.begin(), c.text.end());
    // Plain text has no marks, so both '&' count: six cells where the same text as a label takes
    // five.
    EXPECT_EQ(textWidth(u"A && B", TextKind::Plain), 6 * kCharWidth);

    ShownText s = shownText(u"Send &Email", TextKind::Label);
    EXPECT_EQ(s.text, u"Send Email");
    // The mnemonic is an index into the shown text: S, e, n, d and the blank take 0 to 4, so the
    // marked E is 5. A doubled '&' marks nothing, which the npos check below holds to.
    EXPECT_EQ(s.mnemonic, 5u);
    EXPECT_EQ(shownText(u"a && b", TextKind::Label).mnemonic, std::u16string::npos);
}

// The height is the number of lines times the line height, and an empty text has no line at all. A
// width is first turned into whole cells: at 380 units and 7 units a cell, 54 fit. The long
// sentence then breaks after "$PATH.", its 53rd character, and the remaining 44 go on the second
// line.
TEST(FontModel, WrappedHeight) {
    struct Case {
        std::u16string text;
        int32_t width;
        int lines;
    } cases[] = {
        {u"", 100, 0},
        {u"abc", 100, 1},
        {u"aaa bbb ccc", 7 * kCharWidth, 2},      // "aaa bbb" / "ccc"
        {u"aaa bbb ccc", 7 * kCharWidth + 6, 2},  // a partial cell holds no character
        {u"aaa bbbb", 7 * kCharWidth, 2},         // the word that does not fit moves down whole
        {u"abcdefghij", 4 * kCharWidth, 3},       // a word wider than the line is cut
        {u"aaa    bbb", 3 * kCharWidth, 2},       // blanks at a break vanish
        {u"a\n\nb", 100, 3},
        {u"a\r\nb", 100, 2},
        {u"a\n", 100, 2},  // the empty line after a final line end
        {u"abc", 0, 3},    // never less than one character a line
        {u"The executable will be searched in the current $PATH. An alternate location can also be "
         u"specified.",
         380, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wrappedTextHeight(c.text, c.width), c.lines * kLineHeight)
            << std::string(c.text.begin(), c.text.end()) << " at " << c.width;

    // Lines are given as start and length within the original string, so nothing is copied and the
    // blank at a break belongs to neither line. Here nine cells take "one two" (start 0, length
    // 7); the blank at 7 is dropped and "three" starts at 8.
    std::u16string words = u"one two three";
    std::vector<TextLine> lines = wrapLines(words, 9 * kCharWidth);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(words.substr(lines[0].start, lines[0].length), u"one two");
    EXPECT_EQ(words.substr(lines[1].start, lines[1].length), u"three");
}

TEST(ComposeEmailLayout, LaysOutAsTheDialogNeeds) {
    // The tests compare edges between elements more than fixed positions, so the layout can gain
    // space or move as long as these relations hold.
    LaidOut l = layOutFile("compose_email.layout", environment(englishStrings()));
    const Placed& root = l.dialog();
    EXPECT_EQ(root.id, kRootId);
    EXPECT_EQ(root.text, u"Compose Email");
    EXPECT_EQ(root.bounds.left, 0);
    EXPECT_EQ(root.bounds.top, 0);
    for (const Placed& p : l.elements)
        EXPECT_TRUE(inside(p.bounds, root.bounds)) << kindName(p.kind) << p.line;

    // The note sits beside the icon, on its row, and has the rest of it.
    const Placed& icon = item(l, itemId("icon"));
    const Placed& note = item(l, itemId("note"));
    EXPECT_EQ(icon.bounds.width(), 20);
    EXPECT_EQ(icon.bounds.height(), 20);
    EXPECT_GT(note.bounds.left, icon.bounds.right);
    EXPECT_EQ(note.bounds.top, icon.bounds.top);
    EXPECT_GT(note.bounds.width(), 20 * kCharWidth);

    // The recipient and subject fields start at the same x, after both labels.
    const Placed& to = item(l, itemId("to  "));
    const Placed& subj = item(l, itemId("subj"));
    EXPECT_EQ(to.bounds.left, subj.bounds.left);
    EXPECT_EQ(to.bounds.right, subj.bounds.right);
    EXPECT_LT(to.bounds.bottom, subj.bounds.top);
    // Counts the labels found, because the checks inside the loop would pass without running if
    // neither text were there.
    int labels = 0;
    for (const Placed& p : l.elements) {
        if (p.kind == Kind::StaticText && (p.text == u"&To" || p.text == u"&Subject")) {
            ++labels;
            EXPECT_LE(p.bounds.right, to.bounds.left);
            // Both labels have the width of the longer one. "&To" shows only two characters but
            // still gets seven cells, and the right alignment then puts its end next to the field.
            EXPECT_EQ(p.bounds.width(), 7 * kCharWidth);  // gMaxTopStaticWidth: "Subject"
            EXPECT_EQ(p.textAlign, TextAlign::Right);
        }
    }
    EXPECT_EQ(labels, 2);

    // The body is twelve lines high and at least gMinControlWidth wide.
    const Placed& body = item(l, itemId("body"));
    EXPECT_TRUE(body.multiline);
    EXPECT_EQ(body.bounds.height(), 12 * kLineHeight);
    EXPECT_GE(body.bounds.width(), 29 * kCharWidth);
    EXPECT_LT(subj.bounds.bottom, body.bounds.top);

    // One frame holds the three fields and is titled.
    const Placed* frame = nullptr;
    for (const Placed& p : l.elements)
        if (p.kind == Kind::Cluster) frame = &p;
    // An ASSERT and not an EXPECT, since the lines below follow the pointer.
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->text, u"Message");
    for (const Placed* f : {&to, &subj, &body}) EXPECT_TRUE(inside(f->bounds, frame->bounds));
    EXPECT_LT(note.bounds.bottom, frame->bounds.top);

    const Placed& ok = item(l, kOkId);
    const Placed& cancel = item(l, kCancelId);
    EXPECT_EQ(ok.text, u"Send &Email");
    EXPECT_EQ(cancel.text, u"Cancel");
    // The buttons match in width although "Send Email" is longer than "Cancel", so one label's
    // measure has to reach the other button.
    EXPECT_EQ(ok.bounds.width(), cancel.bounds.width());
    EXPECT_LT(ok.bounds.right, cancel.bounds.left);
    EXPECT_GT(ok.bounds.top, frame->bounds.bottom);
}

// Runs the same checks with two string tables, because the column of path fields has to move with
// the longest label. A layout that only suited the English texts would pass the first round and
// fail the second.
TEST(EmailPrefsLayout, PathFieldsLineUpWhateverTheLabels) {
    const uint32_t radios[] = {itemId("evol"), itemId("kmal"), itemId("mozl"),
                               itemId("mutt"), itemId("ntsp"), itemId("ucbm")};
    // Runs parallel to radios: fields[i] is the path that belongs to radios[i]. Both follow the
    // order of the rows from top to bottom, which the loop below relies on when it compares a
    // field with the one before it.
    const uint32_t fields[] = {itemId("pevo"), itemId("pkma"), itemId("pmoz"),
                               itemId("pmut"), itemId("pnts"), itemId("pucb")};
    // English, and a translation whose longest label is another client's.
    std::map<std::string, std::u16string> other = englishStrings();
    // Shown without its mark this label has 25 characters, or 175 units at 7 a cell. It also
    // carries the mark inside a word, so a measure that counted the '&' would be one cell too
    // wide.
    other["/Dialogs/Postwick/Unix/Prefs/Mutt"] = u"Mutt (im Terminal&fenster)";
    other["/Dialogs/Postwick/Unix/Prefs/UCBMail"] = u"Sys&tem";

    const std::map<std::string, std::u16string>* tables[] = {&englishStrings(), &other};
    for (const auto* table : tables) {
        Environment env = environment(*table);
        LaidOut l = layOutFile("email_prefs.layout", env);
        const Placed& root = l.dialog();
        EXPECT_EQ(root.text, u"Postwick Preferences");
        // No margins: the page is the frame, gPrefsPanelWidth wide.
        const Placed& frame = l.elements.at(1);
        ASSERT_EQ(frame.kind, Kind::Cluster);
        EXPECT_EQ(frame.text, u"Email Preferences");
        EXPECT_EQ(frame.bounds, root.bounds);
        EXPECT_EQ(frame.bounds.width(), env.prefsPanelWidth);

        // Measured from the placed texts and not written as a number, so the expected field
        // position follows whichever table is in use.
        int32_t widest = 0;
        for (uint32_t r : radios) widest = std::max(widest, textWidth(item(l, r).text));
        const int32_t fieldsLeft = item(l, fields[0]).bounds.left;
        for (int i = 0; i < 6; ++i) {
            const Placed& radio = item(l, radios[i]);
            const Placed& field = item(l, fields[i]);
            EXPECT_EQ(radio.groupId, "email_client");
            EXPECT_EQ(radio.bounds.left, item(l, radios[0]).bounds.left);
            EXPECT_EQ(field.bounds.left, fieldsLeft) << i;
            EXPECT_EQ(field.bounds.width(), 15 * kCharWidth);
            EXPECT_LE(radio.bounds.right, field.bounds.left);
            if (i > 0) {
                // Compares with the previous row's bottom edge; touching is allowed, overlapping
                // is not.
                EXPECT_GE(field.bounds.top, item(l, fields[i - 1]).bounds.bottom);  // table order
            }
        }
        // The fields start where the widest label ends, plus the mark and
        // the row's spacing; no label is cut.
        EXPECT_EQ(fieldsLeft - item(l, radios[0]).bounds.left,
                  kIndicatorWidth + widest + 2 * kSpacingX);
        for (uint32_t id : radios)
            EXPECT_EQ(item(l, id).bounds.width(), kIndicatorWidth + textWidth(item(l, id).text));

        // The explanation wraps inside its five lines.
        const Placed* explanation = nullptr;
        for (const Placed& p : l.elements)
            if (p.wrapName) explanation = &p;
        ASSERT_NE(explanation, nullptr);
        EXPECT_EQ(explanation->bounds.height(), 5 * kLineHeight);
        EXPECT_EQ(explanation->bounds.width(), env.prefsPanelWidth - 40);
        // Wraps the text again at the width the engine really gave it. The height is fixed at five
        // lines, so a longer explanation would be cut off and not make the element grow; this
        // check catches that.
        EXPECT_LE(wrappedTextHeight(explanation->text, int32_t(explanation->bounds.width()),
                                    TextKind::Label),
                  explanation->bounds.height());
    }

    // A width other than the default shows that the panel width is read from the environment, not
    // fixed in the layout file.
    Environment wide = environment(englishStrings());
    wide.prefsPanelWidth = 560;
    EXPECT_EQ(layOutFile("email_prefs.layout", wide).dialog().bounds.width(), 560);
}

// Covers the layouts that have no test of their own. Being parsed, placed and given a width is all
// it asks of them.
TEST(LayoutFiles, EveryLayoutLaysOut) {
    for (const char* file :
         {"address_book.layout", "compose_email.layout", "email_prefs.layout", "password.layout"}) {
        SCOPED_TRACE(file);
        LaidOut l = layOutFile(file, environment(englishStrings()));
        EXPECT_EQ(l.dialog().id, kRootId);
        EXPECT_GT(l.dialog().bounds.width(), 0);
    }
}

// The arrangement rules, each on a layout of a few elements: where the
// element 'this' ends up.
TEST(LayoutEngine, ArrangementRules) {
    struct Case {
        const char* what;
        const char* body;  // inside dialog { margin_width: 0; margin_height: 0; ... }
        // Edges are left, top, right, bottom. For two fills sharing 200 units: 50 + 8 + 30 leaves
        // 112, so each gains 56. The gap becomes 106 wide, the picture starts at 106 + 8 = 114 and
        // its 30 + 56 = 86 units end at 200. With one fill, the field takes all that is left, from
        // 58 to 200.
        Rect expected;
    } cases[] = {
        {"column, left by default",
         "gap { width: 100; } static_text { item_id: 'this'; name: \"abc\"; }",
         {0, 6, 21, 22}},
        {"column, align_right",
         "align_children: align_right; gap { width: 100; } static_text { item_id: 'this'; name: "
         "\"abc\"; }",
         {79, 6, 100, 22}},
        {"column, own align_center",
         "gap { width: 100; } static_text { item_id: 'this'; name: \"abc\"; alignment: "
         "align_center; }",
         {39, 6, 60, 22}},
        {"column, fill widens",
         "gap { width: 100; } static_text { item_id: 'this'; name: \"abc\"; alignment: align_fill; "
         "}",
         {0, 6, 100, 22}},
        {"column, fill never narrows",
         "width: 50; static_text { item_id: 'this'; name: \"abc\"; width: 80; alignment: "
         "align_fill; }",
         {0, 0, 80, 16}},
        {"column ignores a row alignment",
         "align_children: align_right; gap { width: 100; } picture { item_id: 'this'; width: 10; "
         "alignment: align_top; }",
         {90, 6, 100, 6}},
        {"row, centred vertically",
         "align_children: align_row; gap { height: 40; } picture { item_id: 'this'; width: 10; "
         "height: 10; }",
         {8, 15, 18, 25}},
        {"row, align_top",
         "align_children: align_top; gap { height: 40; } picture { item_id: 'this'; width: 10; "
         "height: 10; }",
         {8, 0, 18, 10}},
        {"row, own align_bottom",
         "align_children: align_row; gap { height: 40; } picture { item_id: 'this'; width: 10; "
         "height: 10; "
         "alignment: align_bottom; }",
         {8, 30, 18, 40}},
        {"row, fill takes what is left",
         "width: 200; align_children: align_row; gap { width: 50; } edit_text { item_id: 'this'; "
         "width: 30; "
         "alignment: align_fill; }",
         {58, 0, 200, kEditHeight}},
        {"row, two fills share",
         "width: 200; align_children: align_row; gap { width: 50; alignment: align_fill; } "
         "picture { item_id: 'this'; width: 30; alignment: align_fill; }",
         {114, 0, 200, 0}},
        {"a gap adds to the spacing",
         "align_children: align_row; gap { width: 5; } picture { item_id: 'this'; width: 1; }",
         {13, 0, 14, 0}},
        {"width replaces the measure",
         "picture { item_id: 'this'; width: 30; height: 4; }",
         {0, 0, 30, 4}},
        {"a radio's width is its label's",
         "radio { item_id: 'this'; name: \"a long label\"; width: 30; }",
         {0, 0, kIndicatorWidth + 30, kLineHeight}},
        {"dwidth is the least width",
         "radio { item_id: 'this'; name: \"ab\"; dwidth: 100; }",
         {0, 0, 100, kLineHeight}},
        {"dwidth below the measure",
         "radio { item_id: 'this'; name: \"ab\"; dwidth: 1; }",
         {0, 0, kIndicatorWidth + 14, kLineHeight}},
        {"dwidth when width is given",
         "picture { item_id: 'this'; width: 10; dwidth: 100; }",
         {0, 0, 10, 0}},
        {"negative sizes count as 0",
         "picture { item_id: 'this'; width: 0 - 10; height: -3 * 4; }",
         {0, 0, 0, 0}},
        {"view margins and expression",
         "view { margin_width: 5; margin_height: max(1, 2, (3 - 1) * 2); picture { item_id: "
         "'this'; width: 7 / 2; } }",
         {5, 4, 8, 4}},
        {"group has the standard margins",
         "group { picture { item_id: 'this'; } }",
         {kStandardMargin, kStandardMargin, kStandardMargin, kStandardMargin}},
        {"cluster leaves room for its title",
         "cluster { name: \"T\"; picture { item_id: 'this'; } }",
         {kClusterMarginX, kLineHeight + kClusterMarginY, kClusterMarginX,
          kLineHeight + kClusterMarginY}},
        {"wrap_name wraps at dwidth",
         "static_text { item_id: 'this'; name: \"aaaa bbbb cccc\"; wrap_name: true; dwidth: 63; }",
         {0, 0, 63, 2 * kLineHeight}},
        {"an empty label takes a line", "static_text { item_id: 'this'; }", {0, 0, 0, kLineHeight}},
        {"zstring_width of a literal ignores the mark",
         "picture { item_id: 'this'; width: zstring_width(\"&Go\") + max_char_width() + "
         "gStaticTextHeight; }",
         {0, 0, 2 * kCharWidth + kCharWidth + kLineHeight, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both dialog margins are 0, so the first element starts at the origin and the expected
        // edges need no offset. The dialog arranges its children in a column unless the body sets
        // another alignment.
        std::string text =
            std::string("dialog { margin_width: 0; margin_height: 0; ") + c.body + " }";
        LaidOut l = layOut(parseLayout(text), Environment{});
        // The edges are printed by hand on failure, so that a wrong rule can be read off from the
        // numbers.
        EXPECT_EQ(item(l, itemId("this")).bounds, c.expected)
            << item(l, itemId("this")).bounds.left << "," << item(l, itemId("this")).bounds.top
            << "," << item(l, itemId("this")).bounds.right << ","
            << item(l, itemId("this")).bounds.bottom;
    }
}

// The leading assignment to a variable that nothing uses must be accepted. The two buttons come
// from one ok_cancel element, so they share a parent; "OK" is short enough that the minimum button
// width decides its size.
TEST(LayoutEngine, OkCancelButtonsAndNames) {
    LaidOut l =
        layOut(parseLayout("x = 3; dialog { name: \"$$$/Missing/Key\"; group { ok_cancel { } } }"),
               environment(englishStrings()));
    // The "$$$" prefix marks a string key and is taken off, so the title falls back to the key
    // itself and not to an empty text.
    EXPECT_EQ(l.dialog().text, u"/Missing/Key");  // an unknown key shows itself
    EXPECT_EQ(item(l, kOkId).text, u"OK");
    EXPECT_EQ(item(l, kCancelId).text, u"Cancel");
    EXPECT_EQ(item(l, kOkId).bounds.width(), kButtonMinWidth);
    EXPECT_EQ(item(l, kOkId).parent, item(l, kCancelId).parent);
}

TEST(LayoutSyntax, MalformedLayoutsNameTheLine) {
    std::string deep = "dialog {\n";
    for (int i = 0; i < 64; ++i) deep += "view {\n";
    deep += std::string(64, '}') + "}";
    // One pair of parentheses more than the 64 that the last check of this test accepts.
    std::string parens =
        "x = " + std::string(65, '(') + "1" + std::string(65, ')') + ";\ndialog { }";
    std::string longSum = "x = 1";
    // A sum without parentheses is not nested in the source, yet 256 additions in a row must still
    // be refused, so the length of an expression has a limit of its own.
    for (int i = 0; i < 256; ++i) longSum += " + 1";
    longSum += ";\ndialog { }";

    struct Case {
        // A std::string and not a char pointer, because one case holds a zero byte, which would
        // end a C string early. In the case with bad UTF-8, \xC3 announces a second byte and \x28,
        // an ordinary '(', cannot be one. Using b before its own assignment is an error too:
        // variables must be assigned above their first use.
        std::string text;
        int line;
        const char* says;
    } cases[] = {
        {"", 1, "expected the dialog element"},
        {"dialog {\n  name: \"open;\n}", 2, "string not closed"},
        {"dialog {\n  colour: 3;\n}", 2, "unknown attribute"},
        {"dialog {\n static_text { multiline: true; }\n}", 2,
         "static_text has no attribute multiline"},
        {"dialog {\n gap { }\n static_text { gap { } }\n}", 3, "cannot hold elements"},
        {"dialog { edit_text { item_id: 'abcd'; }\n edit_text { item_id: 'abcd'; } }", 2,
         "used twice"},
        {"dialog {\n\n edit_text { item_id: 'root'; } }", 3, "'root'"},
        {"dialog { edit_text { item_id: 'abc'; } }", 1, "four printable ASCII"},
        {"dialog { edit_text { item_id: 'a\\bc'; } }", 1, "four printable ASCII"},
        {"a = b;\nb = 1;\ndialog { }", 1, "b is not a variable"},
        {"a = a + 1;\ndialog { }", 1, "a is not a variable"},
        {"x = 1;\nx = 2;\ndialog { }", 2, "assigned twice"},
        {"gStaticTextHeight = 3;\ndialog { }", 1, "set by the toolkit"},
        {"width = 3;\ndialog { }", 1, "reserved word"},
        {"dialog { group { ok_cancel { } }\n ok_cancel { } }", 2, "at most one ok_cancel"},
        {"dialog {\n width: 3\n}", 3, "expected ';'"},
        {"dialog { width: 2147483648; }", 1, "number too large"},
        {"x = max();\ndialog { }", 1, "max takes one or more"},
        {"x = zstring_width(3);\ndialog { }", 1, "zstring_width takes one string"},
        {"x = max_char_width(1);\ndialog { }", 1, "max_char_width takes no arguments"},
        {"dialog { alignment: align_left; }", 1, "dialog has no attribute alignment"},
        {"dialog { view { alignment: left; } }", 1, "takes one of align_left"},
        {"dialog { static_text { wrap_name: yes; } }", 1, "takes true or false"},
        {"dialog { view { dialog { } } }", 1, "cannot be inside"},
        {"dialog { }\ndialog { }", 2, "nothing may follow"},
        {"view { }", 1, "expected the dialog element"},
        {"dialog {\n name: \"\xC3\x28\";\n}", 2, "not valid UTF-8"},
        {std::string("dialog {\n") + '\0' + "}", 2, "unexpected character '\\x00'"},
        {"dialog {\n static_text { name: \"a\n\"; }", 2, "string not closed"},
        {"dialog { view {", 1, "at the end of the layout"},
        {deep, 65, "nested more than 64"},
        {parens, 1, "nested too deeply"},
        {longSum, 1, "expression too long"},
    };
    for (const Case& c : cases) {
        // The trace shows only the first 60 characters, since the generated texts are hundreds of
        // bytes long.
        SCOPED_TRACE(c.text.substr(0, 60));
        try {
            parseLayout(c.text);
            // Reached only when parsing did not throw. It records the failure and lets the loop go
            // on, so one run shows every text that was wrongly accepted.
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_THAT(std::string(e.what()), HasSubstr(c.says));
            // The line has to be in the message as well as in line(), for callers that show only
            // the text.
            EXPECT_THAT(std::string(e.what()), StartsWith("line " + std::to_string(c.line) + ": "));
        }
    }

    // Just inside the limits.
    std::string deepest = "dialog {\n";
    // With the dialog these 63 views make exactly 64 levels, the deepest nesting allowed.
    for (int i = 0; i < 63; ++i) deepest += "view {\n";
    deepest += std::string(63, '}') + "}";
    EXPECT_NO_THROW(parseLayout(deepest));
    EXPECT_NO_THROW(
        parseLayout("x = " + std::string(64, '(') + "1" + std::string(64, ')') + ";\ndialog { }"));
}

// These texts are well formed; their mistake shows only when values are worked out. Sums must stay
// in 32 bits at each step: -2147483647 - 1 is the smallest value and still fits, the next - 1 does
// not. 46341 squared is 2147488281, just past 2147483647.
TEST(LayoutEngine, ValuesThatCannotBeLaidOut) {
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"x = 1;\ny = 4 / (x - 1);\ndialog { }", 2, "division by zero"},
        {"dialog {\n gap { width: 2147483647 + 1; } }", 2, "32-bit range"},
        {"dialog {\n gap { width: -2147483647 - 1 - 1; } }", 2, "32-bit range"},
        {"dialog {\n gap { width: 46341 * 46341; } }", 2, "32-bit range"},
        {"dialog {\n\n gap { width: 30001; } }", 3, "larger than 30000"},
        {"dialog {\n view {\n gap { height: 20000; }\n gap { height: 20000; } } }", 2,
         "larger than 30000"},
        {"dialog {\n margin_width: 40000; }", 1, "larger than 30000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Parsed outside the try block on purpose: an error thrown here would leave the test and
        // fail it, so the errors checked below can come only from layOut.
        Layout parsed = parseLayout(c.text);
        try {
            layOut(parsed, Environment{});
            ADD_FAILURE() << "laid out";
        } catch (const Error& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_THAT(std::string(e.what()), HasSubstr(c.says));
        }
    }
}

// Layouts come from modules: a cut text must end in an error, never in a
// crash or a read past its end (the sanitizer build watches).
TEST(LayoutSyntax, EveryCutOfARealLayoutIsRefusedCleanly) {
    const std::string full = readSource("resources/data/compose_email.layout");
    // Stops here on an empty text, for which rfind would give npos and the loop below would have
    // no usable end.
    ASSERT_FALSE(full.empty());
    size_t lastBrace = full.rfind('}');
    // A prefix of lastBrace bytes ends just before the final brace, so that is the longest one
    // that must be refused. One byte more would include the brace and could be a whole layout.
    for (size_t n = 0; n <= lastBrace; ++n) {
        try {
            // No zero byte follows the cut; the rest of the layout does. The parser has to go by
            // the length of the view, and one that read on would accept the text and be reported
            // below.
            parseLayout(std::string_view(full.data(), n));
            ADD_FAILURE() << "accepted the first " << n << " bytes";
        } catch (const Error& e) {
            // The message depends on where the cut falls, so only a real line number is asked for.
            EXPECT_GT(e.line(), 0);
        }
    }
    EXPECT_NO_THROW(parseLayout(full));
}
