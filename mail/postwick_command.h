// SPDX-License-Identifier: MIT
// The Email command: the File menu item and the toolbar button that
// e-mail the document in front, and the will-email and did-email
// notifications around a send started from them.
#ifndef POSTWICK_MAIL_POSTWICK_COMMAND_H
#define POSTWICK_MAIL_POSTWICK_COMMAND_H

#include "plugin/hft.h"

// The name of the menu item and of the button, and of the button's atom.
constexpr const char* kPostwickCommandName = "FolvPostwick:Postwick";
// The icon of both.
constexpr const char* kPostwickIconName = "C_Send_Lg_N.png";
// The period of the idle procedure, in ticks of 1/60 s: a client that
// ended badly is told of within about a second of its end.
constexpr uint32_t kPostwickIdlePeriod = 60;

// A notification procedure of another plug-in; a will-email procedure
// that answers false cancels the send.
typedef HSBool (*PWNotificationProc)(void* clientData);

// The procedures the viewer calls. Each runs in an exception frame and
// lets nothing escape.
extern "C" {
void DoPostwick(void* clientData);
HSBool DoEnablePostwick(void* clientData);
// A new empty text each time: the button's tooltip text stands.
HSText PostwickComputeTooltip(void* clientData, HSBool enabled);
void PostwickLateInitProc(void* clientData);
}

// Appends (procedure, client data) to its list; the same pair may be
// there more than once. A null procedure raises kHSErrBadParameter, and
// no memory for the entry kPWErrNoMemory. Lists are made at the first
// registration and freed at term.
void PWRegisterWillEmailNotificationImpl(PWNotificationProc proc, void* clientData);
void PWRegisterDidEmailNotificationImpl(PWNotificationProc proc, void* clientData);
// Removes every entry equal to the first entry of this procedure, client
// data included; nothing when the procedure is not there.
void PWUnregisterWillEmailNotificationImpl(PWNotificationProc proc);
void PWUnregisterDidEmailNotificationImpl(PWNotificationProc proc);

// Gives the lists' storage back to the host and forgets them: at term,
// and for a test whose host goes while the plug-in's code stays loaded.
void PWReleaseNotificationLists();

#endif
