// The ExtractorModule's modes. A mode is every seam the module sets, as one
// record: the Loader's (hooks, progress mark, write, OutputMode), the walk's
// service seams, the file the member-data exits delete. EnterMode sets them
// all at once and starts a walk afresh; each mode has one function that
// enters it:
//
//   EnterCommandLineMode   the command-line extractor   (extractor/)
//   EnterUnpackingMode     unpacking the installer       (install/installer_launch)
//   EnterServingMode       serving the installer         (install/service)
//
// The Loader's own mode, bringing the module in, is set in BringInModule
// (loader/handover). The CRC routine is no seam of a mode: the processor test
// chooses it, whatever the mode.
#pragma once

#include <stdint.h>

#include "extractor/walk_state.h"
#include "loader/shared_context.h"

// Aligned as a pointer, no wider (four bytes in real mode): the records are
// small, and the compiler's wider alignment for them would only pad the one
// data segment. No smaller either, which some compilers refuse.
struct alignas(sizeof(void*)) ModuleMode {
    ModuleHooks Hooks;
    void (*ShowProgress)();
    dos::Result (*WriteOutput)(const uint8_t* run, uint16_t length);
    uint8_t OutputMode;
    WalkServiceSeams Walk;
    const char* OutputFileName;  // what DeleteOutput removes
};

void EnterMode(const ModuleMode& mode);

// The command line: errors end the program, the progress mark as switch i
// says (OptionFlags are parsed by then).
void EnterCommandLineMode();
extern const ModuleMode CommandLineMode;
extern const ModuleMode CommandLineModeWithoutProgress;  // switch i
