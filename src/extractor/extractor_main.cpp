#include "extractor/extractor.h"

#include "platform/dos.h"

// The module's entry until the extractor lands: ends quietly.
void ExtractorMain() { dos::Terminate(0); }
