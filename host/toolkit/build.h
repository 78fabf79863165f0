// SPDX-License-Identifier: MIT
// Making items: their kinds and type names.
#ifndef POSTWICK_HOST_TOOLKIT_BUILD_H
#define POSTWICK_HOST_TOOLKIT_BUILD_H

#include <optional>

#include "host/toolkit/toolkit_state.h"

namespace fh::tk {

struct ItemType {
    layout::Kind kind = layout::Kind::View;
    bool multiline = false;
    bool password = false;
};

const char* typeNameOf(layout::Kind kind, bool multiline, bool password);
std::optional<ItemType> itemTypeNamed(const char* typeName);

// A new live item at the end of the dialog's item order.
Element& addElement(Dialog& d, const ItemType& type, bool inTree);

}  // namespace fh::tk

#endif
