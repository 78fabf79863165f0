// SPDX-License-Identifier: MIT
// The toolkit's default answers to notifiers and trackers.
#ifndef POSTWICK_HOST_TOOLKIT_EVENTS_H
#define POSTWICK_HOST_TOOLKIT_EVENTS_H

#include "host/toolkit/toolkit_state.h"

namespace fh::tk {

// Ends the modal loop when the user pressed OK or Cancel of ok_cancel.
void defaultItemNotify(Element& e, const KIVNotifierRec& n);
bool notifierIsOfType(const KIVNotifierRec& n, const char* typeName);

}  // namespace fh::tk

#endif
