// SPDX-License-Identifier: MIT
// Draws a dialog layout as the toolkit would show it, for the pictures in
// docs/pictures and for looking at a layout while writing it.
//
//   fh_layout_picture --layout FILE --out PNG [--strings SOURCE]...
//                     [--prefs-width N] [--text ID=TEXT] [--fit ID=TEXT]
//                     [--on ID] [--image ID=PNG]
//
// ID is an item id of four characters, "ok" or "cancel". --text sets an
// item's text; --fit sets it and grows the item to the wrapped text,
// moving what lies below it, as a dialog does with a note when it opens.
// In TEXT, \n is a line end.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "host/layout/dialog_picture.h"
#include "shared/utf.h"
#include "shared/dictionary_source.h"

namespace {

using namespace fh::layout;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

uint32_t parseId(const std::string& s) {
    if (s == "ok") return kOkId;
    if (s == "cancel") return kCancelId;
    if (s == "root") return kRootId;
    if (s.size() != 4) throw std::runtime_error("an item id has four characters: \"" + s + "\"");
    uint32_t id = 0;
    for (char c : s) id = id << 8 | static_cast<uint8_t>(c);
    return id;
}

ModelItem& item(DialogModel& m, const std::string& id) {
    ModelItem* i = m.find(parseId(id));
    if (!i) throw std::runtime_error("the layout has no item '" + id + "'");
    return *i;
}

std::u16string text(const std::string& utf8) {
    std::string unescaped;
    for (size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] == '\\' && i + 1 < utf8.size() && utf8[i + 1] == 'n') {
            unescaped += '\n';
            ++i;
        } else {
            unescaped += utf8[i];
        }
    }
    auto units = utf::utf8ToUtf16(unescaped);
    if (!units) throw std::runtime_error("text is not UTF-8");
    return *units;
}

void fit(DialogModel& m, ModelItem& target, std::u16string t) {
    const Rect old = target.bounds;
    int32_t height = wrappedTextHeight(t, int32_t(old.width()), TextKind::Label);
    int32_t delta = int32_t(old.top + height - old.bottom);
    target.text = std::move(t);
    target.bounds.bottom = old.top + height;
    for (ModelItem& i : m.items) {
        if (&i == &target) continue;
        if (i.bounds.top >= old.bottom) i.bounds.top += delta;
        if (i.bounds.bottom >= old.bottom) i.bounds.bottom += delta;
    }
}

std::pair<std::string, std::string> split(const std::string& arg) {
    size_t eq = arg.find('=');
    if (eq == std::string::npos) throw std::runtime_error("expected ID=VALUE: " + arg);
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

int run(int argc, char** argv) {
    std::string layoutPath, outPath;
    std::map<std::string, std::u16string> strings;
    Environment env;
    std::vector<std::pair<std::string, std::string>> edits;  // option, argument, in order
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (i + 1 == argc) throw std::runtime_error("missing value after " + a);
        std::string v = argv[++i];
        if (a == "--layout") layoutPath = v;
        else if (a == "--out") outPath = v;
        else if (a == "--strings")
            for (auto& s : dictsrc::read(v)) strings[s.key] = s.text;
        else if (a == "--prefs-width") env.prefsPanelWidth = std::stoi(v);
        else if (a == "--text" || a == "--fit" || a == "--on" || a == "--image")
            edits.emplace_back(a, v);
        else throw std::runtime_error("unknown option " + a);
    }
    if (layoutPath.empty() || outPath.empty())
        throw std::runtime_error("--layout and --out are required");

    env.lookUp = [&strings](const std::string& name) -> std::optional<std::u16string> {
        if (name.rfind("$$$", 0) != 0) return std::nullopt;
        auto it = strings.find(name.substr(3));
        if (it == strings.end()) return std::nullopt;
        return it->second;
    };
    LaidOut laidOut = layOut(parseLayout(readFile(layoutPath)), env);
    DialogModel model = initialModel(laidOut);
    for (const auto& [option, arg] : edits) {
        if (option == "--on") {
            item(model, arg).value = 1;
            continue;
        }
        auto [id, value] = split(arg);
        ModelItem& target = item(model, id);
        if (option == "--text") target.text = text(value);
        else if (option == "--fit") fit(model, target, text(value));
        else {
            std::string bytes = readFile(value);
            target.image.assign(bytes.begin(), bytes.end());
        }
    }
    std::vector<uint8_t> png = renderPng(model);
    std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    if (!out.flush()) throw std::runtime_error("cannot write " + outPath);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    int status = 1;
    try {
        status = run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fh_layout_picture: %s\n", e.what());
    }
    releaseDrawingCaches();
    return status;
}
