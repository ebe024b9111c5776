// The Loader: start-up (banner, own file, position at the module) and the
// hand-over (decode, verify and place the module, then enter it).
#pragma once

#include <stdint.h>

[[noreturn]] void LoaderMain();

// The host edition's way in for a plain ARJ archive, which carries no
// module to check: start-up's banner and own file, then the hand-over's
// last steps (CRC table, WriteWithProgress, archive at `archiveStart`). The
// archive may lie anywhere in the file, also beyond the 64 KB that
// ArchiveOffset can tell.
[[noreturn]] void LoaderMainWithoutModule(uint32_t archiveStart);

// The name the archive's first file was opened under, copied out of the
// environment block (or the fallback name) so that it lies in the program's
// own data and the volume logic may rewrite it in place. At least
// ArchivePathSpare bytes stay free behind its NUL, room for an extension.
constexpr uint16_t ArchivePathCapacity = 256;
constexpr uint16_t ArchivePathSpare = 4;
constexpr uint16_t MaxArchivePathLength = ArchivePathCapacity - ArchivePathSpare - 1;
extern char ArchivePath[ArchivePathCapacity];

// Steps of start-up and hand-over that both ways in share.
void OpenOwnFile();    // banner, locate and open; ends with "REN to KV.EXE" if nothing opens
void BringInModule();  // CRC table, decode into the window, verify; ends with "SFX Error" if it fails
[[noreturn]] void HandOver(const uint8_t* module, uint16_t size, uint32_t archiveStart);  // WriteWithProgress, seek, enter
