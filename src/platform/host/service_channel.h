// The installer service on the host: the channel a native installation
// program inherits, served while `kevra` waits for it (see
// src/install/kit/channel_protocol.h for the messages).
#pragma once

#include <sys/types.h>

namespace hostservice {

// In the forked child, before exec: the channel's child end stays open
// across exec; the parent's end does not reach the child.
void PrepareChild();

// In the parent, after fork: answers the child's calls until it has ended,
// then reaps it and returns its wait status. Without an open channel it
// only waits.
int ServeUntilExit(pid_t child);

}  // namespace hostservice
