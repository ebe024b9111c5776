// The archive walk's state, shared by the walk, selection, listing, volumes
// and the installer service.
#pragma once

#include <stdint.h>

struct WalkState {
    bool MainHeaderSeen;    // this volume's main header has been handled
    bool VolumeCheckArmed;  // the volume check looks at the last header's flags
    bool ListedFlag;        // the header before this volume check was listed
    const char* Name;       // the stored name in HeaderBuffer
    const char* NamePart;   // Name + filespec position
};

extern WalkState Walk;
