// Loader start-up: the banner, the program's own file found through the
// environment block (or the fallback name), and the file positioned at the
// compressed module behind the load image.
#include "loader/startup.h"

#include "loader/console.h"
#include "loader/shared_context.h"
#include "platform/dos.h"

char ArchivePath[ArchivePathCapacity];

namespace {

constexpr uint16_t NotFound = 0;

// Offset of the program's path in the environment block: behind the first
// double NUL and the word 1 that follows it. NotFound when the word is not 1.
uint16_t FindProgramPath() {
    uint16_t at = 0;
    while (!(dos::EnvironmentByte(at) == 0 && dos::EnvironmentByte(at + 1) == 0)) {
        if (at >= 0xFFF0) return NotFound;  // no double NUL within reach
        ++at;
    }
    uint16_t count = dos::EnvironmentByte(at + 2) | (dos::EnvironmentByte(at + 3) << 8);
    return count == 1 ? at + 4 : NotFound;
}

// Copies the NUL-terminated text at `offset` of the environment block into
// ArchivePath; false when it is longer than the buffer allows.
bool CopyProgramPath(uint16_t offset) {
    for (uint16_t i = 0; i <= MaxArchivePathLength; ++i) {
        char c = static_cast<char>(dos::EnvironmentByte(offset + i));
        ArchivePath[i] = c;
        if (c == '\0') return true;
    }
    return false;
}

void CopyFallbackName() {
    const char* name = FallbackName();
    uint16_t i = 0;
    do ArchivePath[i] = name[i];
    while (name[i++] != '\0');
}

bool OpenArchivePath() {
    dos::Result opened = dos::Open(ArchivePath, dos::OpenMode::ReadOnly);
    if (opened.Failed) return false;
    Shared.ArchiveHandle = opened.Value;
    Shared.ArchivePathPointer = ArchivePath;
    return true;
}

}  // namespace

void OpenOwnFile() {
    PrintText(Head.Banner);
    if (dos::Version() >= 3) {
        uint16_t path = FindProgramPath();
        if (path != NotFound && CopyProgramPath(path) && OpenArchivePath()) return;
    }
    CopyFallbackName();
    if (OpenArchivePath()) return;
    ExitWithMessage(Head.RenText);
}

void LoaderMain() {
    OpenOwnFile();
    if (dos::Seek(Shared.ArchiveHandle, static_cast<int32_t>(platform::LoadImageEnd()), dos::SeekFrom::Start).Failed) {
        PrintText(Head.SfxText);
        ExitWithMessage(ErrorText());
    }
    BringInModule();
    HandOver(Shared.Window, static_cast<uint16_t>(Head.Module.OriginalSize), Head.Build.ArchiveOffset);
}
