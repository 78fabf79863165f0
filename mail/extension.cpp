// SPDX-License-Identifier: MIT
#include "mail/extension.h"

#include "delivery/outbox.h"
#include "delivery/process_start.h"
#include "plugin/except.h"
#include "resources/strings.h"
#include "unix/temp_files.h"

namespace {

HSBool exportTables() { return static_cast<HSBool>(PostwickExportHFT() & 0xFFFF); }

// The language and the resource module are required; what PostwickInit
// answers is not.
HSBool init() {
    if (!HSBoolTrue(mdInit())) return 0;
    PostwickInit();
    return 1;
}

// Each step runs even when an earlier one raised.
void term() {
    HSQuietly([] { PostwickTerm(); });
    HSQuietly([] { pwReportEndedProcesses(); });  // the clients that ended badly are told of
    pwDeliveryTerm();
    pwHeldFilesTerm();  // their markers stay for the next start
    HSQuietly([] { mdTerm(); });
    HSQuietly([] { ReleaseZStringSuites(); });
}

}  // namespace

const PWExtensionHooks kPostwickExtensionHooks = {exportTables, init, term};
