// SPDX-License-Identifier: MIT
// Which mailx a program is; the check lives below, where the Email page
// reads it too (unix/mailx_flavour.h).
#ifndef POSTWICK_DELIVERY_MAILX_FLAVOUR_H
#define POSTWICK_DELIVERY_MAILX_FLAVOUR_H

#include "unix/mailx_flavour.h"

#endif
