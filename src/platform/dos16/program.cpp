// The program around the core: where the module lies in the file, and how
// the decoded module becomes running code.
#include "platform/dos.h"
#include "platform/dos16/dos_registers.h"

extern "C" void* memcpy(void* destination, const void* source, size_t count);

DosLayout Layout __attribute__((section(".data.DosLayout")));

namespace platform {

// DOS has no links and writes a file in place.
void SetOutputRoot(const char*, uint16_t) {}
bool CommitOutput(const char*) { return true; }

uint32_t LoadImageEnd() { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(LoadImageEndInFile)); }

// The module was linked to run with its code at ModuleCodeBase of the code
// segment (right behind the Loader's code) and its data at ModuleDataBase of
// the data segment (behind the Loader's variables). Its zero-initialised
// variables follow its data there, already zero since entry.
void EnterModule(const uint8_t* image, uint16_t size) {
    uint16_t codeSize = Layout.ModuleCodeSize;
    uint16_t codeSegment = static_cast<uint16_t>(ProgramSegment + Layout.DataParagraphs);
    uint16_t codeBase = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ModuleCodeBase));
    CopyFar(codeSegment, codeBase, image, codeSize);
    memcpy(ModuleDataBase, image + codeSize, size - codeSize);
    RunModule(codeBase);
}

uint16_t FlagsReadBack(uint16_t value) {
    uint16_t flags;
    asm volatile(
        "pushfw\n\t"
        "pushw %1\n\t"
        "popfw\n\t"
        "pushfw\n\t"
        "popw %0\n\t"
        "popfw"
        : "=r"(flags)
        : "r"(value)
        : "cc", "memory");
    return flags;
}

}  // namespace platform
