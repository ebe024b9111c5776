// Installation mode's way back into the program (placeholder until the
// far-callable entry lands).
#include "platform/dos.h"

namespace platform {

uint16_t OpenServiceChannel() { return 0; }

uint16_t CallHandlingRoutine(uint16_t, uint16_t, uint16_t) { return 0; }

}  // namespace platform
