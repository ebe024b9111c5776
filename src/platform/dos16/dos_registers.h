// The register record of the one routine that performs every INT 21h.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Laid out as int21.S loads and stores it.
struct DosRegisters {
    uint16_t AX, BX, CX, DX, SI, DI, DS, ES;
    uint16_t Flags;  // preset with the carry set: a call that does nothing reads as failed
};
static_assert(sizeof(DosRegisters) == 18);

constexpr uint16_t CarryFlag = 0x0001;

// Loads the registers from the record, issues INT 21h, stores them back
// (flags included). Keeps SS:SP across calls that lose them (EXEC).
extern "C" void DosCall(DosRegisters* registers);

// The program's segments and the prefix items copied at entry (entry.S).
extern "C" uint16_t ProgramSegment;      // DS = SS = ES
extern "C" uint16_t PrefixSegment;       // the program segment prefix
extern "C" uint16_t EnvironmentSegment;  // word 2Ch of the prefix
extern "C" uint8_t CommandTailCopy[128];  // bytes 80h-FFh of the prefix

// Patched by the stub builder once the module is linked: what the entry code
// and the hand-over need to know about the module.
struct DosLayout {
    uint16_t DataParagraphs;  // the data segment's size; the stack ends at its top
    uint16_t ModuleCodeSize;  // the decoded module: this much code, then its data
};
extern "C" DosLayout Layout;
static_assert(offsetof(DosLayout, DataParagraphs) == 0 && sizeof(DosLayout) == 4,
              "entry.S reads DataParagraphs at Layout; dos_stub_link patches both words");

// Far copy of `count` bytes from DS:`source` to `segment`:`offset`.
extern "C" void CopyFar(uint16_t segment, uint16_t offset, const void* source, uint16_t count);

// Empties the stack and jumps to the module's entry in the code segment.
extern "C" [[noreturn]] void RunModule(uint16_t entry);

// Linker-script symbols (their addresses are the values).
extern "C" char ModuleCodeBase[], ModuleDataBase[], LoadImageEndInFile[];
