// SPDX-License-Identifier: MIT
// Resources of loaded modules, as the other parts of the stand-in and the
// tests see them.
#ifndef POSTWICK_HOST_RESOURCES_RESOURCES_H
#define POSTWICK_HOST_RESOURCES_RESOURCES_H

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plugin/hft.h"

extern "C" {
void* ZebFindResource(void* module, long id, const char* type, const char* name);
uint32_t ZebSizeofResource(void* module, void* entry);
const void* ZebLoadResource(void* module, void* entry);
}

namespace fh {

// Each plug-in has its own reference, as GetPluginRef answers it for its
// extension id, and reads its strings and layouts from its own module or
// the one it set.
// Whether GetPluginRef handed out this reference, and the module that the
// plug-in's string and layout lookups read now (null for an unknown one):
// for a service that is given the reference.
bool isPluginRef(HVPluginRef plugin);
void* resourceModuleOf(HVPluginRef plugin);
// A name beginning with "$$$" is looked up by the rest as a key in the
// module's dictionaries; any other name is its own text.
std::optional<std::u16string> lookUpString(void* module, const char* name);
// Every key and value of the module's dictionaries, in dictionary order.
std::vector<std::pair<std::string, std::u16string>> moduleStrings(void* module);
// Why each dictionary of the module that cannot be read is left out.
std::vector<std::string> moduleDictionaryProblems(void* module);

// A stream over bytes of its own, for the services that hand one out;
// null when the allocation was refused.
HSStream openStreamOver(std::string bytes);
size_t openStreams();
size_t resourceLookups();  // ZebFindResource calls so far
size_t iconBundles();
std::vector<uint16_t> iconLayerKinds(HVIconBundle6 bundle);
bool iconIsSingleFile(HVIconBundle6 bundle);
// Reads the rest of a layer's stream.
std::string readIconLayer(HVIconBundle6 bundle, size_t index);
// Closes every bundle's streams; the host does it before the plug-in goes.
void releaseIconBundles();

}  // namespace fh

#endif
