// Installation mode's launch: temporary file, installer record, unpacking
// and its CRC check, the program's kind, the child's command tail, EXEC, the
// final delete and the child's exit code. The temporary file is removed on
// every way out once it has been created.
#include "install/installer.h"

#include "engine/engine.h"
#include "extractor/edition.h"
#include "extractor/extract.h"
#include "extractor/garble.h"
#include "extractor/line_buffer.h"
#include "extractor/walk.h"
#include "install/service.h"
#include "loader/console.h"
#include "loader/shared_context.h"

namespace {

// "C:\" + the file name; the name alone is the tail of the default path.
const char DefaultTemporaryPath[] = "C:\\~KEVRA~X.EXE";
const char* TemporaryName() { return DefaultTemporaryPath + 3; }
constexpr uint16_t TemporaryNameSize = sizeof DefaultTemporaryPath - 3;  // with its NUL

const char NoInstallerMessage[] =
    "This archive doesn't contain an installation routine.\r\n"
    "Run archive with a command line switch (/? for help).";

const char DosProgramMessage[] = "This installation routine is a DOS program: run the archive under DOS.\n";
const char NativeProgramMessage[] = "This installation routine is not a DOS program: run the archive with kevra.\n";

uint8_t ServiceTail[ServiceTailSize];

// The unpacked program's first bytes, kept on their way to the temporary
// file: its kind is known without reading the file back.
struct ProgramStartRecord {
    uint8_t Bytes[ProgramSignatureSize];
    uint16_t Length;
};
ProgramStartRecord ProgramStart;

dos::Result WriteKeepingProgramStart(const uint8_t* run, uint16_t length) {
    for (uint16_t i = 0; i < length && ProgramStart.Length < ProgramSignatureSize; ++i)
        ProgramStart.Bytes[ProgramStart.Length++] = run[i];
    return WriteToOutputHandle(run, length);
}

bool EnvironmentStartsWith(uint16_t at, const char* text) {
    for (; *text != '\0'; ++text, ++at)
        if (dos::EnvironmentByte(at) != static_cast<uint8_t>(*text)) return false;
    return true;
}

void CopyText(char* to, const char* from) {
    while ((*to++ = *from++) != '\0') {
    }
}

uint16_t ReadSize() {
    uint8_t bytes[2] = {0, 0};  // a read past the end leaves 0: the list ends
    dos::Read(Shared.ArchiveHandle, bytes, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

void RemoveTemporaryFile() {
    if (Shared.OutputHandle != NoHandle) {
        dos::Close(Shared.OutputHandle);
        Shared.OutputHandle = NoHandle;
    }
    dos::Delete(LineBuffer);
}

[[noreturn]] void FailWithoutInstaller() {
    RemoveTemporaryFile();
    ExitWithMessage(NoInstallerMessage);
}

// A damaged main header: 'Header Error' as on the command line, and the
// temporary file does not stay behind.
void HeaderErrorWhileUnpacking() {
    RemoveTemporaryFile();
    PrintText("Header");
    ExitWithMessage(ErrorText());
}

}  // namespace

// The command line's exits for member data delete the temporary file and
// speak of it while OutputMode is WriteQuiet; a damaged main header removes
// it too. The write keeps the program's first bytes.
const ModuleMode UnpackingInstallerMode = {
    {CrcErrorExit, WriteErrorExit, UngarbleBlock}, ShowProgressMark, WriteKeepingProgramStart, WriteQuiet,
    {HeaderErrorWhileUnpacking, nullptr},
    LineBuffer,
};

void EnterUnpackingMode() { EnterMode(UnpackingInstallerMode); }

bool BuildTemporaryPath(char* buffer, uint16_t size) {
    // Strings until an empty one; offsets past the block read as NUL.
    for (uint16_t at = 0; dos::EnvironmentByte(at) != 0;) {
        if (EnvironmentStartsWith(at, "TEMP=")) {
            at += 5;
            uint16_t length = 0;
            while (dos::EnvironmentByte(at + length) != 0 && length < size) ++length;
            if (length == 0) break;  // an empty value counts as no TEMP
            bool separator = dos::EnvironmentByte(at + length - 1) == '\\';
            if (uint32_t{length} + (separator ? 0 : 1) + TemporaryNameSize > size) return false;
            for (uint16_t i = 0; i < length; ++i) buffer[i] = static_cast<char>(dos::EnvironmentByte(at + i));
            if (!separator) buffer[length++] = '\\';
            CopyText(buffer + length, TemporaryName());
            return true;
        }
        while (dos::EnvironmentByte(at) != 0) {
            if (++at == 0) return false;  // no end within 64 KB
        }
        ++at;
    }
    CopyText(buffer, DefaultTemporaryPath);
    return true;
}

ProgramKind KindOfProgram(const uint8_t* start, uint16_t length) {
    if (length >= 2 && ((start[0] == 'M' && start[1] == 'Z') || (start[0] == 'Z' && start[1] == 'M')))
        return ProgramKind::Dos;
    if (length >= 2 && start[0] == '#' && start[1] == '!') return ProgramKind::Native;
    if (length >= 4 && start[0] == 0x7F && start[1] == 'E' && start[2] == 'L' && start[3] == 'F')
        return ProgramKind::Native;
    return ProgramKind::Unrecognised;
}

const char* ForeignProgramMessage(ProgramKind kind, bool dosEdition) {
    if (dosEdition) return kind == ProgramKind::Native ? NativeProgramMessage : nullptr;
    return kind == ProgramKind::Dos ? DosProgramMessage : nullptr;
}

uint8_t InstallerExitCode(uint16_t childReturn) {
    uint8_t how = static_cast<uint8_t>(childReturn >> 8);
    if (how == dos::ChildCtrlC || how == dos::ChildCriticalError) return 1;
    return static_cast<uint8_t>(childReturn);
}

void BuildServiceTail(uint16_t segment, uint8_t (&tail)[ServiceTailSize]) {
    tail[0] = 6;
    tail[1] = ' ';
    for (int i = 0; i < 4; ++i) tail[2 + i] = static_cast<uint8_t>('A' + ((segment >> (12 - 4 * i)) & 0xF));
    tail[6] = ' ';
    tail[7] = '\r';
}

bool FindInstallerRecord() {
    uint16_t size = ReadSize();
    while (size != 0) {
        uint16_t skip = size;
        if (static_cast<uint16_t>(size - InstallerMarkerSize) == Head.Build.InstallerCompressedSize) {
            uint8_t marker[InstallerMarkerSize] = {};
            dos::Read(Shared.ArchiveHandle, marker, sizeof marker);
            bool same = true;
            for (uint16_t i = 0; i < InstallerMarkerSize; ++i) same = same && marker[i] == InstallerMarker[i];
            if (same) return true;
            skip = static_cast<uint16_t>(size - InstallerMarkerSize);
        }
        dos::Seek(Shared.ArchiveHandle, skip, dos::SeekFrom::Current);
        // The extended header's CRC, which is not checked, and the next size.
        uint8_t next[6] = {};
        dos::Read(Shared.ArchiveHandle, next, sizeof next);
        size = static_cast<uint16_t>(next[4] | next[5] << 8);
    }
    return false;
}

void RunInstallationMode() {
    ResetService();
    if (!BuildTemporaryPath(LineBuffer, LineBufferSize)) ExitWithMessage(TemporaryFileMessage);
    dos::Result created = dos::CreateTemporary(LineBuffer);
    if (created.Failed) ExitWithMessage(TemporaryFileMessage);
    Shared.OutputHandle = created.Value;
    EnterUnpackingMode();

    if (ReadHeader() == HeaderOutcome::EndOfArchive) {
        RemoveTemporaryFile();
        dos::Terminate(0);
    }
    if (!FindInstallerRecord()) FailWithoutInstaller();

    OriginalSize() = Head.Build.InstallerOriginalSize;
    CompressedLeft() = Head.Build.InstallerCompressedSize;
    Shared.RunningCrc = 0xFFFFFFFFu;
    ProgramStart = ProgramStartRecord{};
    DecodeStream();
    CloseFile(Shared.OutputHandle);
    Shared.OutputHandle = NoHandle;
    uint32_t crc = ~Shared.RunningCrc;
    if (static_cast<uint16_t>(crc) != Head.Build.InstallerCrcLow ||
        static_cast<uint16_t>(crc >> 16) != Head.Build.InstallerCrcHigh)
        FailWithoutInstaller();
    // A program for the other edition would not start, or worse, would be
    // taken for something else: refused in one line.
    if (const char* refusal = ForeignProgramMessage(KindOfProgram(ProgramStart.Bytes, ProgramStart.Length), DosEdition)) {
        RemoveTemporaryFile();
        ExitWithMessage(refusal);
    }

    EnterServingMode();
    BuildServiceTail(platform::OpenServiceChannel(ServiceDispatch), ServiceTail);
    dos::ResizeMemory(KeptParagraphs);
    dos::Seek(Shared.ArchiveHandle, Head.Build.ArchiveOffset, dos::SeekFrom::Start);
    bool started = dos::Exec(LineBuffer, ServiceTail);
    dos::Delete(LineBuffer);
    // A program that could not be started (no memory, a TEMP that cannot
    // run programs, a damaged image) is reported as the temporary file's
    // failure: another TEMP, or the command line, is what helps.
    if (!started) ExitWithMessage(TemporaryFileMessage);
    dos::Terminate(InstallerExitCode(dos::ChildExitCode()));
}
