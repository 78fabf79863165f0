// SPDX-License-Identifier: MIT
// ToolTable: the second table lookup, through which ViewerUITable is bound.
#include "host/state.h"

namespace fh {
namespace {

HFT ToolGetTable(HSAtom name, HFTVersion version) {
    return lookUpTable(name, version, "ToolTable");
}

}  // namespace

void registerToolTable(Host::State& s) { FH_SERVE(s, Tool, ToolGetTable); }

}  // namespace fh
