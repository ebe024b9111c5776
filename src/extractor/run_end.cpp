#include "extractor/run_end.h"

#include "extractor/command_line.h"
#include "extractor/listing.h"
#include "loader/shared_context.h"
#include "platform/dos.h"

namespace {

bool MemberFailed;

// The split member whose next piece the next volume should begin with.
struct ExpectedPiece {
    bool Expected;
    bool NameKept;  // false: its name was too long to keep, so nothing joins it
    char Name[OutputPathSize];  // a longer stored name cannot have been written with its path
    const char* File;           // this run's file of its pieces, or null
};

ExpectedPiece Piece;

bool SameText(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace

void BeginRun() {
    MemberFailed = false;
    Piece.Expected = false;
    Piece.File = nullptr;
}

void MarkMemberFailed() { MemberFailed = true; }
bool AnyMemberFailed() { return MemberFailed; }

void ExpectNextPiece(const char* storedName, const char* file) {
    Piece.Expected = true;
    Piece.File = file;
    uint16_t n = 0;
    while (n < sizeof Piece.Name && storedName[n] != '\0') {
        Piece.Name[n] = storedName[n];
        ++n;
    }
    Piece.NameKept = n < sizeof Piece.Name;
    if (Piece.NameKept) Piece.Name[n] = '\0';
}

PieceJoin DecideJoin(bool pieceExpected, bool sameName, bool fileWritten) {
    if (!pieceExpected || !sameName) return PieceJoin::Refuse;
    return fileWritten ? PieceJoin::Append : PieceJoin::SkipQuietly;
}

PieceJoin JoinPiece(const char* storedName) {
    bool same = Piece.Expected && Piece.NameKept && SameText(Piece.Name, storedName);
    return DecideJoin(Piece.Expected, same, Piece.File != nullptr);
}

void ForgetExpectedPiece() {
    Piece.Expected = false;
    Piece.File = nullptr;
}

void DiscardIncompleteFile() {
    if (Piece.File != nullptr) {
        dos::Delete(Piece.File);
        MarkMemberFailed();
    }
    ForgetExpectedPiece();
}

uint8_t RunExitCode(RunEnd end, bool memberFailed) {
    // Declining is the user's choice; a missing volume is not.
    return (memberFailed || end == RunEnd::VolumeMissing) ? 1 : 0;
}

void EndRun(RunEnd end) {
    // The first pieces of a split member whose rest never came are removed,
    // as after a CRC error; when the user declined to go on, that is no
    // failure of its own.
    bool failedBefore = MemberFailed;
    DiscardIncompleteFile();
    if (end == RunEnd::Declined) MemberFailed = failedBefore;
    if (Shared.OptionFlags & ListOnly) ListTotals();
    dos::Terminate(RunExitCode(end, MemberFailed));
}
