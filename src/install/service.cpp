// The service variant of the archive walk. InitARJ switches the command-line
// walk's seams (header error, volume question, progress mark, the two exits
// for member data) to versions that end the call with a return code; a
// walking call arms `Unwind` on entry, so an error at any depth inside the
// engine or the walk comes back to `RunWalkingCall` with its code.
#include "install/service.h"

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/extract.h"
#include "extractor/garble.h"
#include "extractor/volumes.h"
#include "extractor/walk.h"
#include "extractor/walk_state.h"
#include "loader/shared_context.h"

namespace {

struct ServiceState {
    JumpBuffer Unwind;  // armed by the walking call in progress
    int16_t PendingCode;
    // The code of the last walking call; Skip, Extract and Test return it
    // again until a walk runs (before InitARJ, or after a non-zero code).
    int16_t LastCode;
    bool Walking;  // InitARJ has run and no call has ended the walk yet
    bool Begun;    // InitARJ has run once: a later one starts again
    bool ArchiveLost;  // a volume change failed: no archive file is open
    // The first volume's extension, which volume changes rewrite in the
    // archive path.
    char FirstVolumeExtension[3];
    uint16_t HandlerSegment;
    uint16_t HandlerOffset;
};

ServiceState State;

[[noreturn]] void EndCall(int16_t code) {
    State.PendingCode = code;
    JumpTo(State.Unwind);
}

// An address of 0000:0000 counts as no routine: both situations then go on
// as if it had answered 0.
uint16_t AskHandlingRoutine(uint16_t situation) {
    if (State.HandlerSegment == 0 && State.HandlerOffset == 0) return 0;
    return platform::CallHandlingRoutine(State.HandlerSegment, State.HandlerOffset, situation);
}

void ProgressToHandlingRoutine() {
    if (AskHandlingRoutine(HandlingProgress) != 0) EndCall(ServiceTerminated);
}

void NextVolumeToHandlingRoutine() {
    if (AskHandlingRoutine(HandlingNextVolume) != 0) EndCall(ServiceTerminated);
    if (!AdvanceVolume()) {
        State.ArchiveLost = true;
        EndCall(ServiceTerminated);
    }
}

void HeaderErrorCode() { EndCall(ServiceHeaderError); }
void CrcErrorCode() { EndCall(ServiceCrcError); }
void WriteErrorCode() { EndCall(ServiceWriteError); }

// TestARJ's write: the whole run counts as written, nothing reaches a file.
dos::Result PretendWrite(const uint8_t*, uint16_t length) { return {length, false}; }


// NextHeader until a member header is in hand: the first header since
// InitARJ or since a volume change is that volume's main header.
int16_t ReadToMember() {
    for (;;) {
        if (NextHeader() == HeaderOutcome::EndOfArchive) return ServiceEndOfArchive;
        if (Walk.MainHeaderSeen) return ServiceOk;
        MarkMainHeaderSeen();
    }
}

void KeepFirstVolumeExtension() {
    const char* extension = VolumeExtension(Shared.ArchivePathPointer);
    for (int i = 0; extension != nullptr && i < 3; ++i) State.FirstVolumeExtension[i] = extension[i];
}

// Back to the archive's first header in its first volume, whatever the walk
// before left open (another volume, or none after a failed change). False
// when the first volume cannot be opened again: no archive file is open then.
bool ReturnToFirstVolume() {
    char* extension = VolumeExtension(Shared.ArchivePathPointer);
    bool other = false;
    for (int i = 0; extension != nullptr && i < 3; ++i) other |= extension[i] != State.FirstVolumeExtension[i];
    if (other || State.ArchiveLost) {
        if (!State.ArchiveLost) dos::Close(Shared.ArchiveHandle);
        State.ArchiveLost = true;
        for (int i = 0; extension != nullptr && i < 3; ++i) extension[i] = State.FirstVolumeExtension[i];
        dos::Result opened = dos::Open(Shared.ArchivePathPointer, dos::OpenMode::ReadOnly);
        if (opened.Failed) return false;
        Shared.ArchiveHandle = opened.Value;
        State.ArchiveLost = false;
    }
    return !dos::Seek(Shared.ArchiveHandle, Head.Build.ArchiveOffset, dos::SeekFrom::Start).Failed;
}

// The first InitARJ finds the archive at its start (the launch put it
// there); each later one goes back there, so that a walk can be made again
// after one that has finished or failed.
int16_t Init() {
    if (!State.Begun) {
        State.Begun = true;
        KeepFirstVolumeExtension();
    } else if (!ReturnToFirstVolume()) {
        return ServiceTerminated;
    }
    EnterServingMode();
    return ReadToMember();
}

int16_t Skip() {
    SkipMemberData();
    return ReadToMember();
}

int16_t Decode() {
    if (!DecodeMemberData()) return ServiceCrcError;
    return ReadToMember();
}

// The one seam a call chooses within the mode: whether runs are written.
int16_t Extract() {
    Actions.WriteOutput = WriteToOutputHandle;
    return Decode();
}

int16_t Test() {
    Actions.WriteOutput = PretendWrite;
    return Decode();
}

// The frame that arms the unwind stays live until the call's code is known:
// the step's code is stored after it returns, so the step cannot be reached
// by a tail call that ends this frame before an unwind comes back into it.
__attribute__((noinline)) int16_t RunWalkingCall(int16_t (*step)()) {
    if (ArmJump(State.Unwind) == 0) State.PendingCode = step();
    return State.PendingCode;
}

uint16_t WalkingCall(uint8_t function) {
    int16_t (*step)() = Init;
    if (function != ServiceInitARJ) {
        if (!State.Walking) return static_cast<uint16_t>(State.LastCode);
        step = function == ServiceSkipARJ ? Skip : function == ServiceExtractARJ ? Extract : Test;
    }
    // A test writes no file, so the bad-data path must not close the
    // installer's output file: no handle is in play while it runs.
    const dos::Handle installerOutput = Shared.OutputHandle;
    if (function == ServiceTestARJ) Shared.OutputHandle = NoHandle;
    int16_t code = RunWalkingCall(step);
    if (function == ServiceTestARJ) Shared.OutputHandle = installerOutput;
    State.LastCode = code;
    State.Walking = code == ServiceOk;
    return static_cast<uint16_t>(code);
}

uint16_t Low(uint32_t value) { return static_cast<uint16_t>(value); }
uint16_t High(uint32_t value) { return static_cast<uint16_t>(value >> 16); }

// A name in HeaderBuffer, `offset` bytes into the basic header. A header
// read and checked always holds its name; after a damaged one the fields may
// point anywhere, and the text must still end inside the buffer.
const char* NameAt(uint32_t offset) {
    const uint8_t* bytes = Shared.Header.Bytes;
    for (uint32_t i = offset; i < sizeof Shared.Header.Bytes; ++i)
        if (bytes[i] == 0) return reinterpret_cast<const char*>(bytes) + offset;
    return "";
}

void SetText(ServiceRegisters& r, const char* text) {
    r.Text = text;
    r.AX = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(text));
}

}  // namespace

// InitARJ's walk, and the installer's run before it: every outcome a return
// code, the progress mark and the volume question the HandlingRoutine's.
const ModuleMode ServingInstallerMode = {
    {CrcErrorCode, WriteErrorCode, UngarbleBlock}, ProgressToHandlingRoutine, WriteToOutputHandle, WriteWithProgress,
    {HeaderErrorCode, NextVolumeToHandlingRoutine},
    Command.OutputPath,  // never deleted: the exits return codes
};

void EnterServingMode() {
    EnterMode(ServingInstallerMode);
    Shared.OptionFlags = 0;
}

void ResetService() {
    State = ServiceState{};
    State.LastCode = ServiceEndOfArchive;  // before InitARJ there is nothing to walk
}

void ServiceDispatch(ServiceRegisters& r) {
    r.Text = nullptr;
    const uint8_t function = static_cast<uint8_t>(r.AX >> 8);
    const BasicHeaderFields& member = Shared.Header.Fields;
    switch (function) {
        case ServiceARJExit: break;  // the installer ends itself through DOS
        case ServiceInitARJ:
        case ServiceSkipARJ:
        case ServiceExtractARJ:
        case ServiceTestARJ: r.AX = WalkingCall(function); break;
        case ServiceGetARJFilename:
            SetText(r, NameAt(uint32_t{member.FirstHeaderSize} + member.FileSpecPosition));
            break;
        case ServiceGetARJFullFilename: SetText(r, NameAt(member.FirstHeaderSize)); break;
        case ServiceGetARJSize:
            r.AX = Low(member.OriginalSize);
            r.DX = High(member.OriginalSize);
            break;
        case ServiceGetARJCompSize:
            r.AX = Low(member.CompressedSize);
            r.DX = High(member.CompressedSize);
            break;
        case ServiceGetARJCRC:
            r.AX = Low(member.Crc);
            r.DX = High(member.Crc);
            break;
        case ServiceSetARJOutputHandle: Shared.OutputHandle = r.DX; break;
        case ServiceSetARJHandlingRoutine:
            State.HandlerSegment = r.CX;
            State.HandlerOffset = r.DX;
            break;
        case ServiceGetARJAttr: r.AX = member.FileAccessMode; break;
        case ServiceGetARJDateTime:
            r.AX = member.Time;
            r.DX = member.Date;
            break;
        case ServiceEnable386: Detect386(); break;
        default: break;  // 15 and above return at once
    }
}
