// SPDX-License-Identifier: MIT
// The ScriptTable served: each file of host/script/ registers its own
// operations.
#include "host/script/engine.h"

namespace fh {

void registerScriptTable(Host::State& s) {
    script::registerScriptContexts(s);
    script::registerScriptValues(s);
    script::registerScriptObjects(s);
    script::registerScriptProcedures(s);
    script::registerScriptsAndEvents(s);
}

}  // namespace fh
