// How a command-line run ends, and the pieces of split members on the way.
//
// A member the walk has to leave out (no password, a name it refuses, a
// piece with no file to join) does not stop the walk, but the run then ends
// with exit code 1. A file that holds the first pieces of a split member is
// removed on every way out that leaves it incomplete, so that no exit leaves
// a half-written file behind.
#pragma once

#include <stdint.h>

// A command-line run begins: nothing failed, no piece expected.
void BeginRun();

// A member was left out; the walk goes on, the exit code will be 1.
void MarkMemberFailed();
bool AnyMemberFailed();

// The member just handled continues in the next volume (header flag 0x04).
// `file` is the file this run wrote its pieces to, which stays incomplete
// until the next piece joins it (the text must stay unchanged until the
// next member is handled); null when no file was written for it (skipped).
void ExpectNextPiece(const char* storedName, const char* file);

enum class PieceJoin : uint8_t {
    Append,       // the next piece of the member this run wrote: it joins the file
    SkipQuietly,  // the next piece of a member that was not written (n, u, f, declined)
    Refuse,       // no member expects it: written nowhere, the run fails
};

// What becomes of a piece that continues a file from the previous volume
// (header flag 0x08): only the same stored name joins the same file.
PieceJoin JoinPiece(const char* storedName);

// The decision behind JoinPiece.
PieceJoin DecideJoin(bool pieceExpected, bool sameName, bool fileWritten);

// The expected piece has joined its file, or no piece is expected any more.
void ForgetExpectedPiece();

// Removes the file that waits for its next piece, if any, and counts the
// member as failed. Called when the next piece cannot come any more.
void DiscardIncompleteFile();

enum class RunEnd : uint8_t {
    Finished,       // the end marker
    Declined,       // the user said N to the archive comment or the next volume
    VolumeMissing,  // "Volume not found"
};

// The exit code of a run that ends this way.
uint8_t RunExitCode(RunEnd end, bool memberFailed);

// Removes an incomplete file, prints the totals when listing and ends the
// program with RunExitCode.
[[noreturn]] void EndRun(RunEnd end);
