// The state the Loader and the ExtractorModule share, and the seams through
// which the module configures the Loader's code.
//
// The shared record lives in two places. `LoaderHead` is the block whose
// place and order the file layout fixes (texts, the two flag bytes, the
// module's constants, `BuildParameters`); it is part of the load image.
// `SharedContext` holds the rest, zero at start, outside the image. Both are
// single instances that last the whole run; nothing is ever allocated.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "format/arj_format.h"
#include "loader/image_layout.h"
#include "platform/dos.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "headers are read in place as little-endian records");

// OutputMode values: what FlushOutput does with a run.
enum : uint8_t {
    ChecksumOnly = 0,
    WriteWithProgress = 1,
    WriteQuiet = 2,
};

// OptionFlags bits.
enum : uint16_t {
    SkipExistingOlder = 0x0001,
    SkipExistingNotOlder = 0x0002,
    SkipMissing = 0x0004,
    NoPaths = 0x0008,
    TestOnly = 0x0010,
    ListOnly = 0x0020,
    VerboseList = 0x0040,
    AssumeYes = 0x0100,
    NoTimeCheck = 0x0200,
    NoProgress = 0x0400,
    MatchPath = 0x0800,
    PasswordGiven = 0x1000,
    No386 = 0x2000,
    ContinuingVolume = 0x4000,
};

// Five words patched into every file by the builder.
struct BuildParameters {
    uint16_t InstallerOriginalSize;
    uint16_t InstallerCompressedSize;
    uint16_t InstallerCrcLow;
    uint16_t InstallerCrcHigh;
    uint16_t ArchiveOffset;
};
static_assert(sizeof(BuildParameters) == 10);

// The compressed module carried behind the load image, described by the
// Loader that belongs to it.
struct ModuleConstants {
    uint32_t CompressedSize;
    uint32_t OriginalSize;
    uint32_t Crc;
};
static_assert(sizeof(ModuleConstants) == 12);

// The Loader's data block, in file order. Texts share their ends:
// "KV.EXE" is the tail of "REN to KV.EXE", " Error" + bell the tail of
// "CRC Error" + bell, and the banner's last line feed is PrintNewline's text.
struct __attribute__((packed)) LoaderHead {
    char Banner[13];        // "KEVRA Small\n"
    uint8_t OutputMode;     // ChecksumOnly, WriteWithProgress or WriteQuiet
    uint8_t GarbledFlag;    // nonzero: member data goes through UngarbleBlock
    char RenText[14];       // "REN to KV.EXE"
    char CrcErrorText[11];  // "CRC Error\a"
    char SfxText[4];        // "SFX"
    ModuleConstants Module;
    BuildParameters Build;  // the last ten bytes before the entry code
};
// Readers of the file find BuildParameters as the last bytes before the
// entry code, and the head block as the HeadBlockSize bytes before it.
static_assert(sizeof(LoaderHead) == image_layout::HeadBlockSize);
static_assert(sizeof(BuildParameters) == image_layout::BuildParametersSize);
static_assert(offsetof(LoaderHead, Build) + sizeof(BuildParameters) == sizeof(LoaderHead));

extern LoaderHead Head;

inline const char* FallbackName() { return Head.RenText + 7; }   // "KV.EXE"
inline const char* ErrorText() { return Head.CrcErrorText + 3; }  // " Error\a"
inline const char* NewlineText() { return Head.Banner + 11; }     // "\n"

struct HeaderBuffer {
    uint16_t Id;
    uint16_t BasicHeaderSize;
    union {
        BasicHeaderFields Fields;
        uint8_t Bytes[MaxBasicHeaderSize + HeaderCrcSize];  // basic header, then its CRC-32
    };
};

// OutputHandle when no file of the current stream is open: the engine's
// bad-data path closes OutputHandle only when it holds something else.
constexpr dos::Handle NoHandle = 0xFFFF;

struct SharedContext {
    char* ArchivePathPointer;  // the name the archive was opened under; the volume code rewrites its extension
    dos::Handle ArchiveHandle;
    dos::Handle OutputHandle;
    uint32_t RunningCrc;
    uint32_t BytesProduced;
    uint16_t OptionFlags;
    HeaderBuffer Header;
    uint32_t Crc32Table[256];
    uint8_t Window[WindowSize];
};

extern SharedContext Shared;

// The stream counters are the header's own fields, counted down in place.
inline uint32_t& CompressedLeft() { return Shared.Header.Fields.CompressedSize; }
inline uint32_t& OriginalSize() { return Shared.Header.Fields.OriginalSize; }

// Hooks the ExtractorModule registers when it takes over; none exists
// before. The two exits never return into the engine.
struct ModuleHooks {
    void (*CrcErrorExit)();
    void (*WriteErrorExit)();
    void (*UngarbleBlock)(uint8_t* buffer, uint16_t count);
};

extern ModuleHooks Hooks;

// Replaceable actions inside FlushOutput and behind UpdateCrc32. The Loader
// starts with the standard ones; the module switches them.
struct OutputActions {
    void (*ShowProgress)();
    // Returns the count written, which FlushOutput compares with the length.
    dos::Result (*WriteOutput)(const uint8_t* run, uint16_t length);
    void (*UpdateCrc)(const uint8_t* bytes, uint16_t count);
};

extern OutputActions Actions;

// Fills the constant-initialised state back to its start-of-run values
// (tests run many programs in one process).
void ResetSharedContext();

#include "loader/shared_layout.h"
