// The hand-over: the compressed module is decoded into the window in
// ChecksumOnly mode, proven intact by its CRC-32 and entered, with the
// archive positioned at ArchiveOffset.
#include "engine/engine.h"
#include "loader/console.h"
#include "loader/shared_context.h"
#include "loader/startup.h"
#include "platform/dos.h"

namespace {

// The Loader's one report on a module it cannot bring in. Also the engine's
// bad-data exit while the module is decoded: no output file is open then
// (OutputHandle is NoHandle) and the module's own hooks do not exist yet.
[[noreturn]] void ModuleRejected() {
    PrintText(Head.SfxText);
    ExitWithMessage(ErrorText());
}

}  // namespace

void BringInModule() {
    BuildCrc32Table();
    // The module is decoded where the window is and must lie there whole
    // when decoding ends: a larger one would have wrapped.
    if (Head.Module.OriginalSize > WindowSize) ModuleRejected();
    OriginalSize() = Head.Module.OriginalSize;
    CompressedLeft() = Head.Module.CompressedSize;
    Shared.RunningCrc = 0xFFFFFFFF;
    Shared.OutputHandle = NoHandle;
    Hooks.CrcErrorExit = ModuleRejected;
    Hooks.WriteErrorExit = ModuleRejected;
    // The module is never garbled, and no un-garbling hook exists yet; the
    // flag byte lies in the load image, covered by no check.
    Head.GarbledFlag = 0;
    DecodeStream();
    uint32_t crc = ~Shared.RunningCrc;
    if (static_cast<uint16_t>(crc) != static_cast<uint16_t>(Head.Module.Crc)) ModuleRejected();
    if (static_cast<uint16_t>(crc >> 16) != static_cast<uint16_t>(Head.Module.Crc >> 16)) ModuleRejected();
}

void HandOver(const uint8_t* module, uint16_t size, uint32_t archiveStart) {
    // On DOS EnterModule places the module and jumps, so the mode and the
    // archive's position are set before it; nothing runs in between.
    Head.OutputMode = WriteWithProgress;
    dos::Seek(Shared.ArchiveHandle, static_cast<int32_t>(archiveStart), dos::SeekFrom::Start);
    platform::EnterModule(module, size);
}

void LoaderMainWithoutModule(uint32_t archiveStart) {
    OpenOwnFile();
    BuildCrc32Table();
    HandOver(Shared.Window, 0, archiveStart);
}
