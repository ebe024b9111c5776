// The decompression engine's services: the decoder of ARJ methods 1-3, its
// output sink and the CRC-32. Everything works on `Shared` and the engine's
// own state; nothing reports a status: failures leave through the hooks.
#pragma once

#include <stdint.h>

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

// The standard FlushOutput actions, selected again.
void ShowProgressMark();
void ResetOutputActions();
