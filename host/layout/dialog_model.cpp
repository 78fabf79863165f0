// SPDX-License-Identifier: MIT
// The dialog picture model; the drawing itself is in a module loaded on
// first use (dialog_drawing.cpp).
#include "host/layout/dialog_picture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace fh::layout {

namespace {

using DrawProc = bool (*)(const DialogModel*, std::vector<uint8_t>*, std::string*);
using ReleaseProc = void (*)();

struct Drawing {
    void* module = nullptr;
    DrawProc draw = nullptr;
    ReleaseProc release = nullptr;
};

Drawing drawing;

// The folder of the running program, links resolved: argv[0] or dladdr
// would name a program found in $PATH by its bare name.
std::string programFolder() {
    std::string path(PATH_MAX, '\0');
    ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length <= 0 || static_cast<size_t>(length) >= path.size()) return {};
    path.resize(static_cast<size_t>(length));
    return path.substr(0, path.rfind('/'));
}

// Beside the program (the build folder; the test programs have a link to
// it beside them), else in the private folder at the place an installed
// folvhost has it, relative to the program, so that any prefix works.
Drawing& loadedDrawing() {
    if (drawing.module) return drawing;
    std::string program = programFolder();
    if (program.empty())
        throw std::runtime_error(
            "dialog pictures cannot be drawn: the program's folder is unknown");
    std::string errors;
    for (const std::string& folder : {program, program + "/" + FH_DRAWING_MODULE_FOLDER}) {
        std::string path = folder + "/" + FH_DRAWING_MODULE_NAME;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            errors += (errors.empty() ? "" : "; ") + std::string(dlerror());
            continue;
        }
        auto draw = reinterpret_cast<DrawProc>(dlsym(module, "fh_layout_draw_png"));
        auto release =
            reinterpret_cast<ReleaseProc>(dlsym(module, "fh_layout_release_drawing_caches"));
        if (!draw || !release) {
            errors += (errors.empty() ? "" : "; ") + path + " is not the drawing module";
            dlclose(module);
            continue;
        }
        drawing = {module, draw, release};
        return drawing;
    }
    throw std::runtime_error("dialog pictures cannot be drawn: " + errors);
}

}  // namespace

const ModelItem* DialogModel::find(uint32_t id) const {
    for (const ModelItem& i : items)
        if (i.id == id) return &i;
    return nullptr;
}

ModelItem* DialogModel::find(uint32_t id) {
    return const_cast<ModelItem*>(static_cast<const DialogModel*>(this)->find(id));
}

ItemKind itemKindOf(Kind k) {
    switch (k) {
    case Kind::Dialog: return ItemKind::Dialog;
    case Kind::View:
    case Kind::Group:
    case Kind::OkCancel: return ItemKind::Container;
    case Kind::Cluster: return ItemKind::Cluster;
    case Kind::StaticText: return ItemKind::StaticText;
    case Kind::EditText: return ItemKind::EditText;
    case Kind::Radio: return ItemKind::Radio;
    case Kind::Checkbox: return ItemKind::Checkbox;
    case Kind::Picture: return ItemKind::Picture;
    case Kind::Gap: return ItemKind::Gap;
    case Kind::Button: return ItemKind::Button;
    case Kind::ListBox: return ItemKind::ListBox;
    case Kind::Popup: return ItemKind::Popup;
    }
    return ItemKind::Container;
}

DialogModel initialModel(const LaidOut& laidOut) {
    DialogModel m;
    m.items.reserve(laidOut.elements.size());
    for (const Placed& p : laidOut.elements) {
        ModelItem i;
        i.id = p.id;
        i.kind = itemKindOf(p.kind);
        i.parent = p.parent;
        i.bounds = p.bounds;
        i.text = p.text;
        i.multiline = p.multiline;
        i.password = p.password;
        i.textAlign = p.textAlign;
        m.items.push_back(std::move(i));
    }
    return m;
}

std::vector<uint8_t> renderPng(const DialogModel& model) {
    Drawing& d = loadedDrawing();
    std::vector<uint8_t> png;
    std::string error;
    if (!d.draw(&model, &png, &error)) throw std::runtime_error(error);
    return png;
}

void releaseDrawingCaches() {
    if (drawing.module) drawing.release();
}

}  // namespace fh::layout
