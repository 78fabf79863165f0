// The dialog picture model; the drawing itself is in a module loaded on
// first use (dialog_drawing.cpp).
#include "host/layout/dialog_picture.h"

#include <dlfcn.h>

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

std::string folderOf(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

// Beside the library or program that holds this code, else in the build
// folder (for the test programs, which live in a folder of their own).
Drawing& loadedDrawing() {
    if (drawing.module) return drawing;
    std::string error;
    for (const std::string& folder : {folderOf(reinterpret_cast<const void*>(&renderPng)),
                                      std::string(FH_DRAWING_MODULE_FOLDER)}) {
        if (folder.empty()) continue;
        std::string path = folder + "/" + FH_DRAWING_MODULE_NAME;
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            if (error.empty()) error = dlerror();
            continue;
        }
        auto draw = reinterpret_cast<DrawProc>(dlsym(module, "fh_layout_draw_png"));
        auto release = reinterpret_cast<ReleaseProc>(dlsym(module, "fh_layout_release_drawing_caches"));
        if (!draw || !release) {
            error = path + " is not the drawing module";
            dlclose(module);
            continue;
        }
        drawing = {module, draw, release};
        return drawing;
    }
    throw std::runtime_error("dialog pictures cannot be drawn: " + error);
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
