// The shared records' layout as the compiler of one object sees it. The
// DOS edition compiles and links the Loader and the ExtractorModule as two
// images; the module reaches `Head`, `Shared`, `Hooks` and `Actions` by the
// offsets it was compiled with. Every object of either image carries this
// record in a section the image leaves out (.shared_layout), and the build
// refuses a pair of images whose records differ anywhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "loader/shared_context.h"

struct SharedLayout {
    uint16_t Size;  // of this record: the build steps through the copies by it
    uint16_t LoaderHeadSize, LoaderHeadModule, LoaderHeadBuild;
    uint16_t SharedContextSize, ArchivePathPointer, ArchiveHandle, OutputHandle, RunningCrc, BytesProduced,
        OptionFlags, Header, Crc32Table, Window;
    uint16_t HeaderBufferSize, HeaderFields;
    uint16_t ModuleHooksSize, CrcErrorExit, WriteErrorExit, UngarbleBlock;
    uint16_t OutputActionsSize, ShowProgress, WriteOutput, UpdateCrc;
};

constexpr SharedLayout SharedLayoutOfThisObject = {
    sizeof(SharedLayout),
    sizeof(LoaderHead), offsetof(LoaderHead, Module), offsetof(LoaderHead, Build),
    sizeof(SharedContext), offsetof(SharedContext, ArchivePathPointer), offsetof(SharedContext, ArchiveHandle),
    offsetof(SharedContext, OutputHandle), offsetof(SharedContext, RunningCrc), offsetof(SharedContext, BytesProduced),
    offsetof(SharedContext, OptionFlags), offsetof(SharedContext, Header), offsetof(SharedContext, Crc32Table),
    offsetof(SharedContext, Window),
    sizeof(HeaderBuffer), offsetof(HeaderBuffer, Fields),
    sizeof(ModuleHooks), offsetof(ModuleHooks, CrcErrorExit), offsetof(ModuleHooks, WriteErrorExit),
    offsetof(ModuleHooks, UngarbleBlock),
    sizeof(OutputActions), offsetof(OutputActions, ShowProgress), offsetof(OutputActions, WriteOutput),
    offsetof(OutputActions, UpdateCrc),
};
static_assert(sizeof(SharedContext) <= 0xFFFF, "the record's fields are 16 bits wide");

#ifdef KEVRA_DOS16
// Aligned as declared, so the copies lie back to back.
[[gnu::used, gnu::section(".shared_layout"), gnu::aligned(2)]] static constexpr SharedLayout ThisObjectsSharedLayout =
    SharedLayoutOfThisObject;
#endif
