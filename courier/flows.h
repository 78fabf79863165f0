// SPDX-License-Identifier: MIT
// The courier's three modes, each from its request to its outcome.
#ifndef POSTWICK_COURIER_FLOWS_H
#define POSTWICK_COURIER_FLOWS_H

#include <string>
#include <vector>

#include "support/fields.h"

namespace courier {

using Fields = std::vector<pwfields::Field>;

// The outcome of each mode, in fields. Throws std::bad_alloc.
std::string check(const Fields& request);
std::string send(const Fields& request);
std::string resend(const Fields& request);

// The fields a mode cannot do without, or empty when all are there.
std::string missingField(const std::string& mode, const Fields& request);

}  // namespace courier

#endif
