// The archive walk: reading and checking headers, passing over member data,
// the per-volume main header, the yes/no questions.
//
// The command-line walk (`ArchiveWalk`) never returns. Its steps are also
// offered one by one for the installer's service variant, which takes the
// outcomes as return codes: `NextHeader`/`ReadHeader` return an outcome,
// `SkipMemberData` only moves the file position, and the two seams in
// `WalkService` replace the header-error exit and the volume question.
#pragma once

#include <stdint.h>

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

// "Header Error" and the bell, exit code 1; or the service's unwind.
[[noreturn]] void HeaderErrorExit();

// "[Y/N] ", then WaitYesNo.
bool AskYesNo();
// Waits for y, Y, n or N (other keys are ignored), echoes "Y " or "N ".
bool WaitYesNo();

// The seams of the installer's service variant; both null on the command
// line. Each must not return where it replaces an exit.
struct WalkServiceSeams {
    // Replaces HeaderErrorExit's message and exit; must unwind.
    void (*HeaderError)();
    // Replaces the volume question: asks the installer, then either opens the
    // next volume with AdvanceVolume and returns, or unwinds.
    void (*NextVolume)();
};

extern WalkServiceSeams WalkService;

// The command line's answer to a header in hand, as the walk continues.
enum class MemberOutcome : uint8_t {
    Done,        // a line end ends the member's line, then the next header
    Skipped,     // its data is passed over, then the next header
    NextHeader,  // straight on to the next header (main header, listing header)
};

// Characters of `text` in front of its first NUL, looking no further than
// `limit`.
uint16_t BoundedLength(const char* text, const char* limit);

// The archive comment behind the main header's name; an empty text when
// there is none. The name's end is looked for within 512 bytes of NamePart.
const char* ArchiveComment();

// The processor test's place in the main-header step.
void SelectFastRoutines();
