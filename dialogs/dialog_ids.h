// SPDX-License-Identifier: MIT
// The host process's list of the resource ids of the dialogs that are
// running, which keeps a dialog from opening twice anywhere in the
// process.
#ifndef POSTWICK_DIALOGS_DIALOG_IDS_H
#define POSTWICK_DIALOGS_DIALOG_IDS_H

#include <cstdint>

bool DialogIdListContains(int32_t id);
// False when the list has no room left.
bool DialogIdListAppend(int32_t id);
// Removes the first occurrence only: the same id may be in the list once
// for each run of it.
void DialogIdListRemoveFirst(int32_t id);

#endif
