// File systems, paths and special folders.
#include "host/state.h"

namespace fh {

void registerFileSystemOps(Host::State&) {}

}  // namespace fh
