// SPDX-License-Identifier: MIT
// The stand-in's script engine: a duktape heap per context, the primary
// one and one per document, served through ScriptTable.
#ifndef POSTWICK_HOST_SCRIPT_SCRIPT_H
#define POSTWICK_HOST_SCRIPT_SCRIPT_H

#include <cstddef>
#include <string>
#include <vector>

#include "host/folvhost.h"

namespace fh {

// Handles the plug-in holds now, for tests that check it gave them back.
struct ScriptCounts {
    size_t values = 0;
    size_t objects = 0;  // object handles with references left
    size_t blocks = 0;   // from the context allocator
    size_t scripts = 0;
    size_t execs = 0;
    size_t stacked = 0;  // left on the engine's stacks: 0 between calls
};
ScriptCounts scriptCounts(Host& host);

// How long one run of script code may take before it is stopped, and how
// many bytes a context's heap may hold while it runs (2 s and 64 MiB).
void setScriptTimeBudget(Host& host, int milliseconds);
void setScriptMemoryBudget(Host& host, size_t bytes);

// A document has closed: its context stays for the handles the plug-in
// still holds, and its objects are dead (ESObjectIsDead).
void endDocumentScripts(Host& host, PDDoc doc);

// Runs a document's document-level scripts, in order, in its context with
// its script object as `this`. A script that throws or is stopped is
// reported on standard error and the others still run; false when one
// did not complete.
bool runDocumentScripts(Host& host, PDDoc doc,
                        const std::vector<std::pair<std::string, std::string>>& named);

}  // namespace fh

#endif
