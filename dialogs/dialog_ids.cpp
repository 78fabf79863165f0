// SPDX-License-Identifier: MIT
#include "dialogs/dialog_ids.h"

#include "plugin/hft.h"

namespace {

// Keeps the ids in dialog_id_list in the order they were added: a lookup stops at both count and
// capacity, and a removal closes the gap.
int32_t indexOf(int32_t id) {
    for (int32_t i = 0; i < dialog_id_list.count && i < kHSDialogIdListCapacity; ++i)
        if (dialog_id_list.ids[i] == id) return i;
    return -1;
}

}  // namespace

bool DialogIdListContains(int32_t id) { return indexOf(id) >= 0; }

bool DialogIdListAppend(int32_t id) {
    if (dialog_id_list.count < 0 || dialog_id_list.count >= kHSDialogIdListCapacity) return false;
    dialog_id_list.ids[dialog_id_list.count++] = id;
    return true;
}

void DialogIdListRemoveFirst(int32_t id) {
    int32_t i = indexOf(id);
    if (i < 0) return;
    // Removing 5 from 5, 7, 9 leaves 7, 9 and a count of 2.
    for (; i + 1 < dialog_id_list.count; ++i) dialog_id_list.ids[i] = dialog_id_list.ids[i + 1];
    --dialog_id_list.count;
}
