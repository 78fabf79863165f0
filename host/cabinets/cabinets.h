// SPDX-License-Identifier: MIT
// The host's cabinets, as tests see them.
#ifndef POSTWICK_HOST_CABINETS_CABINETS_H
#define POSTWICK_HOST_CABINETS_CABINETS_H

#include <cstddef>

namespace fh {

// Cabinets made and not yet destroyed.
size_t liveCabinets();

}  // namespace fh

#endif
