// The archive walk's state and seams, below every file that walks: the
// walk, selection, listing, volumes, extraction and the installer service
// read the state freely and change it only through the functions here.
#pragma once

#include <stdint.h>

struct WalkState {
    bool MainHeaderSeen;    // this volume's main header has been handled
    bool VolumeCheckArmed;  // the volume check looks at the last header's flags
    bool ListedFlag;        // the header before this volume check was listed
    const char* Name;       // the stored name in HeaderBuffer
    const char* NamePart;   // Name + filespec position
};

// Read-only: the functions below are the only ones that change it. (A
// constant reference to the record, so that reads go straight to it.)
namespace walk_detail {
extern WalkState Storage;
}
inline constexpr const WalkState& Walk = walk_detail::Storage;

// A walk begins: before the first volume's main header, nothing listed.
inline void StartWalk() {
    walk_detail::Storage.MainHeaderSeen = false;
    walk_detail::Storage.VolumeCheckArmed = false;
    walk_detail::Storage.ListedFlag = false;
}

// A further volume is open: before its main header, the check not armed.
inline void StartVolume() {
    walk_detail::Storage.MainHeaderSeen = false;
    walk_detail::Storage.VolumeCheckArmed = false;
}

inline void MarkMainHeaderSeen() { walk_detail::Storage.MainHeaderSeen = true; }

// The header in hand was printed by the listing; cleared when the walk
// moves on.
inline void MarkListed() { walk_detail::Storage.ListedFlag = true; }
inline void ClearListed() { walk_detail::Storage.ListedFlag = false; }

// The volume check's turn: false up to its first call after the volume's
// main header (which arms it), true from then on.
inline bool VolumeCheckDue() {
    if (walk_detail::Storage.VolumeCheckArmed) return true;
    if (walk_detail::Storage.MainHeaderSeen) walk_detail::Storage.VolumeCheckArmed = true;
    return false;
}

// The header in hand's name and, `fileSpecPosition` characters into it, its
// name part.
inline void SetHeaderNames(const char* name, uint16_t fileSpecPosition) {
    walk_detail::Storage.Name = name;
    walk_detail::Storage.NamePart = name + fileSpecPosition;
}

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
