// The host's cabinets, as tests see them.
#ifndef POSTWICK_HOST_CABINETS_H
#define POSTWICK_HOST_CABINETS_H

#include <cstddef>

#include "plugin/hft.h"

namespace fh {

// Cabinets made and not yet destroyed.
size_t liveCabinets();

// A put that takes ownership of what it is handed keeps that promise also
// when a test makes it raise before it runs: the trampoline gives back
// here what the refused put was handed, unless a cabinet already holds it.
void releaseRefusedPut(HSCabinet cab, const char* key, char* block);              // string
void releaseRefusedPut(HSCabinet cab, const char* key, HSText text);
void releaseRefusedPut(HSCabinet cab, const char* key, HSFileSys fs, HSPathName path);
void releaseRefusedPut(HSCabinet cab, const char* key, HSCabinet value);
void releaseRefusedPut(HSCabinet cab, const char* key, void* block, int32_t size);  // bytes
void releaseRefusedPut(HSCabinet cab, const char* key, const char* type, void* pointer,
                       HSCabinetPointerDestroyProc destroy);

}  // namespace fh

#endif
