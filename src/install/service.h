// The installer's service interface: fifteen functions, selected by AH, that
// let the installation program walk the archive and extract, test or skip
// its members. The transports (the far-callable entry on DOS, the channel on
// the host) turn a call into `ServiceRegisters`, run `ServiceDispatch` and
// hand the registers back.
#pragma once

#include <stdint.h>

#include "extractor/module_mode.h"
#include "platform/dos.h"

// Function numbers, in the order of the function table.
enum : uint8_t {
    ServiceARJExit = 0,
    ServiceInitARJ = 1,
    ServiceGetARJFilename = 2,
    ServiceGetARJFullFilename = 3,
    ServiceGetARJSize = 4,
    ServiceGetARJCompSize = 5,
    ServiceGetARJCRC = 6,
    ServiceSetARJOutputHandle = 7,
    ServiceSkipARJ = 8,
    ServiceExtractARJ = 9,
    ServiceSetARJHandlingRoutine = 10,
    ServiceGetARJAttr = 11,
    ServiceGetARJDateTime = 12,
    ServiceTestARJ = 13,
    ServiceEnable386 = 14,
    ServiceFunctionCount = 15,
};

// Return codes of the walking functions (AX, 16-bit two's complement).
enum : int16_t {
    ServiceOk = 0,
    ServiceEndOfArchive = -1,
    ServiceHeaderError = -2,
    ServiceCrcError = -3,
    ServiceWriteError = -4,
    ServiceTerminated = -5,
};

// HandlingRoutine situations.
enum : uint16_t {
    HandlingProgress = 0,
    HandlingNextVolume = 1,
};

// The registers a call brings and takes back (AH = function, AL =
// ARJExit's code); functions 2 and 3 answer with a Text.
using ServiceRegisters = platform::ServiceRegisters;

// Runs one call; the handler the transports are handed. Errors at any depth of a walking function unwind to here
// and become its return code; nothing is printed and the program goes on.
void ServiceDispatch(ServiceRegisters& registers);

// Serving the installer (entered before it runs, and again by InitARJ for a
// fresh walk): errors end the call with a return code, the progress mark and
// the volume question go to the HandlingRoutine; no switches are in effect.
void EnterServingMode();
extern const ModuleMode ServingInstallerMode;

// Back to the state before the installer's first call: no HandlingRoutine,
// no walk begun.
void ResetService();
