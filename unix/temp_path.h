// The plug-in's temporary folder inside the viewer's temporary folder.
#ifndef POSTWICK_UNIX_TEMP_PATH_H
#define POSTWICK_UNIX_TEMP_PATH_H

#include "plugin/hft.h"

// A new path naming the folder "Postwick" inside the viewer's temporary
// folder, created when missing; the caller releases it on the default file
// system. Null on any failure; never raises.
HSPathName GetTempPath();

#endif
