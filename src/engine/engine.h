// The decompression engine's services: the decoder of ARJ methods 1-3, its
// output sink and the CRC-32. Everything works on `Shared` and the engine's
// own state; nothing reports a status: failures leave through the hooks.
#pragma once

#include <stdint.h>

#include "platform/dos.h"

// Fills Shared.Crc32Table (reflected CRC-32, polynomial 0xEDB88320).
void BuildCrc32Table();

// Folds `count` bytes into Shared.RunningCrc through the selected CRC routine.
void UpdateCrc32(const uint8_t* bytes, uint16_t count);

// Writes, shows progress and folds the run into RunningCrc, as OutputMode and
// TestOnly say. Does not return when the write fails (WriteErrorExit).
void FlushOutput(const uint8_t* run, uint16_t length);

// Reads the next block of at most 2048 compressed bytes, counting
// CompressedLeft down.
void ReadInputBlock();

// Decodes the current stream (CompressedLeft, OriginalSize, ArchiveHandle at
// its first byte) through the window into FlushOutput; a damaged stream may
// yield up to 255 bytes beyond OriginalSize. Does not return on bad data
// (OutputHandle closed unless it is NoHandle, then CrcErrorExit) or on a
// failed write (WriteErrorExit).
void DecodeStream();

// The same, in the fast form Detect386 selects: the same bytes, flushes,
// reads and outcomes for every stream, valid or damaged.
void DecodeStream386();

// Decodes a member's data (the member extraction, also for the service
// interface) with the selected decoder: DecodeStream, or DecodeStream386 once
// Detect386 has switched. The Loader and installation mode call DecodeStream.
void DecodeMemberStream();

// CRC-32 updates with the rule of UpdateCrc32, several bytes per step.
using CrcRoutine = void (*)(const uint8_t* bytes, uint16_t count);
void UpdateCrc386(const uint8_t* bytes, uint16_t count);
// The fastest CRC routine this processor runs (prepares its tables).
CrcRoutine Crc386Routine();
#if __SIZEOF_POINTER__ == 8
// Every fast form this processor runs, the fastest first (prepares their
// tables): the tests and the benchmark compare them all.
constexpr uint8_t MostCrc386Routines = 3;
uint8_t Crc386Routines(CrcRoutine* out);
#endif

// The processor test. On an 80386 or later, selects DecodeStream386 for the
// member data and the fast CRC routine for every CRC update, for the rest of
// the run; on an older processor, or called again, it changes nothing.
void Detect386();
enum class ProcessorClass : uint8_t { Intel8086, Intel80286, Intel80386 };
// From the flags word read back after loading 0 and after loading 0xF000.
ProcessorClass ClassifyProcessor(uint16_t afterZero, uint16_t afterHighBits);
// The standard routines selected again (a new run in the same process).
void ResetRoutineSelection();

// The standard FlushOutput actions: the progress mark 0xAF, the write to
// OutputHandle; and all of them selected again.
void ShowProgressMark();
dos::Result WriteToOutputHandle(const uint8_t* run, uint16_t length);
void ResetOutputActions();
