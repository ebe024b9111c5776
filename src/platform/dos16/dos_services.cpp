// The DOS services of the platform header, each one INT 21h function through
// DosCall. Pointers are offsets in the program's segment; DS and ES go in as
// that segment unless a call names another.
#include "platform/dos.h"
#include "platform/dos16/dos_registers.h"

namespace {

DosRegisters Registers(uint16_t ax) {
    DosRegisters r{};
    r.AX = ax;
    r.DS = ProgramSegment;
    r.ES = ProgramSegment;
    r.Flags = CarryFlag;
    return r;
}

uint16_t Offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// Reads outside the program's segments go through FS, which the compiled
// code never uses. Offsets are widened: the compiled code addresses with
// 32-bit registers, whose high half must be zero.
uint8_t FarByte(uint16_t segment, uint32_t offset) {
    uint8_t value;
    asm("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(value) : "r"(segment), "r"(offset));
    return value;
}

uint16_t FarWord(uint16_t segment, uint32_t offset) {
    uint16_t value;
    asm("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(value) : "r"(segment), "r"(offset));
    return value;
}

bool Failed(const DosRegisters& r) { return (r.Flags & CarryFlag) != 0; }

dos::Result Call(DosRegisters r) {
    DosCall(&r);
    return {r.AX, Failed(r)};
}

dos::Result PathCall(uint16_t ax, const char* path, uint16_t cx = 0) {
    DosRegisters r = Registers(ax);
    r.DX = Offset(path);
    r.CX = cx;
    return Call(r);
}

}  // namespace

namespace dos {

void CharOut(uint8_t character) {
    DosRegisters r = Registers(0x0200);
    r.DX = character;
    DosCall(&r);
}

uint8_t KeyIn() {
    DosRegisters r = Registers(0x0800);
    DosCall(&r);
    return static_cast<uint8_t>(r.AX);
}

uint8_t Version() {
    DosRegisters r = Registers(0x3000);
    DosCall(&r);
    return static_cast<uint8_t>(r.AX);
}

bool MakeDirectory(const char* path) { return !PathCall(0x3900, path).Failed; }

Result Create(const char* path, uint16_t attributes) { return PathCall(0x3C00, path, attributes); }

Result CreateTemporary(const char* path) { return PathCall(0x3C00, path, 0); }

Result Open(const char* path, OpenMode mode) { return PathCall(static_cast<uint16_t>(0x3D00 | static_cast<uint8_t>(mode)), path); }

void Close(Handle handle) {
    DosRegisters r = Registers(0x3E00);
    r.BX = handle;
    DosCall(&r);
}

Result Read(Handle handle, void* buffer, uint16_t count) {
    DosRegisters r = Registers(0x3F00);
    r.BX = handle;
    r.CX = count;
    r.DX = Offset(buffer);
    return Call(r);
}

Result Write(Handle handle, const void* buffer, uint16_t count) {
    DosRegisters r = Registers(0x4000);
    r.BX = handle;
    r.CX = count;
    r.DX = Offset(buffer);
    return Call(r);
}

bool Delete(const char* path) { return !PathCall(0x4100, path).Failed; }

SeekResult Seek(Handle handle, int32_t offset, SeekFrom from) {
    DosRegisters r = Registers(static_cast<uint16_t>(0x4200 | static_cast<uint8_t>(from)));
    r.BX = handle;
    r.CX = static_cast<uint16_t>(static_cast<uint32_t>(offset) >> 16);
    r.DX = static_cast<uint16_t>(offset);
    DosCall(&r);
    return {static_cast<uint32_t>(r.DX) << 16 | r.AX, Failed(r)};
}

Result GetAttributes(const char* path) {
    DosRegisters r = Registers(0x4300);
    r.DX = Offset(path);
    DosCall(&r);
    return {r.CX, Failed(r)};
}

bool SetAttributes(const char* path, uint16_t attributes) { return !PathCall(0x4301, path, attributes).Failed; }

// Function 60h gives a path's full name: drive, every directory, upper case,
// "." and ".." resolved. Before DOS 3 it does nothing (carry preset), and the
// texts themselves are compared.
bool SameFile(const char* path, const char* otherPath) {
    char full[2][128];
    const char* given[2] = {path, otherPath};
    bool named = true;
    for (int i = 0; i < 2; ++i) {
        DosRegisters r = Registers(0x6000);
        r.SI = Offset(given[i]);
        r.DI = Offset(full[i]);
        DosCall(&r);
        named = named && !Failed(r);
    }
    const char* a = named ? full[0] : path;
    const char* b = named ? full[1] : otherPath;
    for (;; ++a, ++b) {
        char x = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 0x20) : *a == '/' ? '\\' : *a;
        char y = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 0x20) : *b == '/' ? '\\' : *b;
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

// Never below what the program occupies: the prefix, the data segment and
// the code segment with the module's code. A child started after the resize
// calls back into all of it.
bool ResizeMemory(uint16_t paragraphs) {
    uint16_t codeEnd = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(ModuleCodeBase) + Layout.ModuleCodeSize);
    uint16_t occupied = static_cast<uint16_t>(0x10 + Layout.DataParagraphs + (codeEnd + 15u) / 16);
    DosRegisters r = Registers(0x4A00);
    r.BX = paragraphs > occupied ? paragraphs : occupied;
    r.ES = PrefixSegment;
    return !Call(r).Failed;
}

bool Exec(const char* path, const uint8_t* commandTail) {
    // Parameter block: environment 0 (a copy of ours), the tail, two FCBs.
    // The FCB pointers name the prefix's own (empty) control blocks.
    static uint16_t block[7];
    block[0] = 0;
    block[1] = Offset(commandTail);
    block[2] = ProgramSegment;
    block[3] = 0x5C;
    block[4] = PrefixSegment;
    block[5] = 0x6C;
    block[6] = PrefixSegment;
    DosRegisters r = Registers(0x4B00);
    r.DX = Offset(path);
    r.BX = Offset(block);
    return !Call(r).Failed;
}

uint16_t ChildExitCode() { return Call(Registers(0x4D00)).Value; }

void Terminate(uint8_t exitCode) {
    DosRegisters r = Registers(static_cast<uint16_t>(0x4C00 | exitCode));
    DosCall(&r);
    for (;;) {
    }
}

FileStamp GetFileTime(Handle handle) {
    DosRegisters r = Registers(0x5700);
    r.BX = handle;
    DosCall(&r);
    return {r.CX, r.DX, Failed(r)};
}

bool SetFileTime(Handle handle, uint16_t time, uint16_t date) {
    DosRegisters r = Registers(0x5701);
    r.BX = handle;
    r.CX = time;
    r.DX = date;
    return !Call(r).Failed;
}

const uint8_t* CommandTail() { return CommandTailCopy; }

uint8_t EnvironmentByte(uint16_t offset) {
    if (EnvironmentSegment == 0) return 0;
    // The block's size is in its memory control block, the paragraph before.
    uint16_t paragraphs = FarWord(static_cast<uint16_t>(EnvironmentSegment - 1), 3);
    if (offset >= static_cast<uint32_t>(paragraphs) * 16) return 0;
    return FarByte(EnvironmentSegment, offset);
}

}  // namespace dos
