// SPDX-License-Identifier: MIT
// Host texts in dialog items: setting and reading them, sizing a static
// text to its content, and moving the items below it so that a layout
// follows a text of variable length.
//
// These helpers pass the host's raises on to the caller's frame, after
// releasing what they hold; SetHSText and GetHSText give an empty text
// for a failed conversion or read instead, and WriteHSText and ReadHSText
// pass that raise on too, for callers that must not take a field left
// empty or unread for an empty one.
#ifndef POSTWICK_DIALOGS_KIV_UTILS_H
#define POSTWICK_DIALOGS_KIV_UTILS_H

#include "dialogs/kiv_types.h"

// A coordinate with this value is never moved.
constexpr int32_t kKIVPinnedCoordinate = 32767;

namespace KIVUtils {

// A null text empties the item; a text the host cannot convert too.
void SetHSText(IKIVItem item, const HSText text);
// The same, raising when the text cannot be converted.
void WriteHSText(IKIVItem item, const HSText text);
// Replaces the contents of text by the item's.
void GetHSText(IKIVItem item, HSText text);
// A new text the caller destroys.
HSText GetHSText(IKIVItem item);
// The same, raising when the item's text cannot be read.
HSText ReadHSText(IKIVItem item);
// Gives the item the height of text wrapped to its width; its top and
// width stay.
void ResizeItemToFitText(IKIVItem item, const HSText text);
// Sets the text, resizes the item to it and moves the items below the
// item's old bottom by the change in its height. ignoreIDs is a
// zero-terminated list of items that stay, or null. With noShrink a
// smaller item moves nothing; with resizeDialog the dialog's bottom moves
// too.
void SetTextAndResize(IKIVItem item, const HSText text, const int* ignoreIDs,
                      unsigned short noShrink, unsigned short resizeDialog);

}  // namespace KIVUtils

// The UIT constants records, fetched from their suites on first use and
// kept for the process.
const UITItemConstants& KIVUITItemConstants();
const UITVisualObjectConstants& KIVUITVisualObjectConstants();

#endif
