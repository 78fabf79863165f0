// SPDX-License-Identifier: MIT
// The viewer's preference store, as its Preferences dialog and folvhost
// use it beside the plug-in's table operations.
#ifndef POSTWICK_HOST_PREFERENCES_PREFERENCES_H
#define POSTWICK_HOST_PREFERENCES_PREFERENCES_H

#include <string>

#include "host/folvhost.h"

namespace fh {

// While the viewer's Preferences dialog is open, values that are set are
// held back, unseen by the readers, so that the file is written once for
// all the pages, when the user confirms.
void holdPreferences();
// Stores every value held, with one write of the file, and stops holding.
// False, with the reason, when the file could not be written: then file
// and store are as they were and the values stay held for another try.
bool writeHeldPreferences(std::string* error);
// Forgets the values held and stops holding.
void dropHeldPreferences();

// What could not be read of the preference file that the host uses, and
// that the file is not written in this run; empty when it was read whole.
std::string preferenceProblems(Host& host);

}  // namespace fh

#endif
