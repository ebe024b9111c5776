#include "loader/shared_context.h"

// A section of its own: the DOS edition's link places the head block last in
// the load image, right before the entry code.
[[gnu::section(".loader_head")]] LoaderHead Head = {
    "KEVRA Small\n", ChecksumOnly, 0, "REN to KV.EXE", "CRC Error\a", "SFX", {0, 0, 0}, {0, 0, 0, 0, 0},
};

SharedContext Shared;

ModuleHooks Hooks;

void ResetOutputActions();     // the output sink's standard actions
void ResetRoutineSelection();  // the engine's standard decoder and CRC

void ResetSharedContext() {
    Head.OutputMode = ChecksumOnly;
    Head.GarbledFlag = 0;
    Shared.ArchivePathPointer = nullptr;
    Shared.ArchiveHandle = 0;
    Shared.OutputHandle = NoHandle;
    Shared.RunningCrc = 0;
    Shared.BytesProduced = 0;
    Shared.OptionFlags = 0;
    Hooks = ModuleHooks{};
    ResetOutputActions();
    ResetRoutineSelection();
}
