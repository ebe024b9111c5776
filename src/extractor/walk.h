// The archive walk: reading and checking headers, passing over member data,
// the per-volume main header. It calls down only: selection, listing,
// extraction, volumes and the small shared files (walk state, yes/no
// question, header texts, header error).
//
// The command-line walk (`ArchiveWalk`) never returns. Its steps are also
// offered one by one for installation mode and the installer's service,
// which take the outcomes as return codes: `NextHeader`/`ReadHeader` return
// an outcome, `SkipMemberData` only moves the file position, and the two
// seams in `WalkService` replace the header-error exit and the volume
// question.
#pragma once

#include <stdint.h>

#include "extractor/walk_state.h"

enum class HeaderOutcome : uint8_t { EndOfArchive, HeaderReady };

// Reads and checks one header at the archive's current position. A damaged
// header leaves through HeaderErrorExit. On HeaderReady, Walk.Name and
// Walk.NamePart are set and, unless OutputMode is WriteQuiet, the extended
// headers have been passed over (the archive stands at the member's data).
// In WriteQuiet the archive stands at the first extended header's size.
HeaderOutcome ReadHeader();

// VolumeCheck, then ReadHeader.
HeaderOutcome NextHeader();

// Moves the archive forward by the compressed size of the header in hand.
void SkipMemberData();

// The command line's main loop; ends the program.
[[noreturn]] void ArchiveWalk();
