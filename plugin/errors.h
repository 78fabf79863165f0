// SPDX-License-Identifier: MIT
// The plug-in's own error codes, raised as host errors: all in one place,
// so that no layer gives a code a second name and none is written as a
// bare number. The host's own codes are in hft.h.
#ifndef POSTWICK_PLUGIN_ERRORS_H
#define POSTWICK_PLUGIN_ERRORS_H

#include "plugin/hft.h"

// The script wrappers failed inside, or a script exception carried no
// code of its own.
constexpr HSErrorCode kPWErrScript = 1;
// A never-failing allocator found no memory.
constexpr HSErrorCode kPWErrNoMemory = 2;
// A send step left an "error" text in its record.
constexpr HSErrorCode kPWErrSendFailed = 0x40000001;
// The user has already been shown why the send failed: because "report"
// was set, or because the plug-in showed it where the send failed.
constexpr HSErrorCode kPWErrReported = 0x30000001;
// A toolkit procedure (the dialogs' init) cannot do its work.
constexpr HSErrorCode kKIVErrParam = 0x5041524D;  // 'PARM'
// A call whose table or slot is missing: a table that was not bound, a
// suite the host refused, or an older table without that operation.
constexpr HSErrorCode kPWErrNoOperation = 0x4E4F4F50;  // 'NOOP'
// A C++ exception in a procedure the host or another plug-in calls,
// answered as a raise of this.
constexpr HSErrorCode kPWErrThrown = 0x50574345;  // 'PWCE'

#endif
