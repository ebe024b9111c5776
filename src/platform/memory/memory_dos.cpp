/*
 * Implements the in-memory DOS for tests. Every dos and platform call acts on the one heap
 * Machine, which Reset replaces, so nothing carries from one test to the next. Paths pass through
 * Normalise before any lookup, so files, directories and handles all key on the same spelling.
 * Terminate hands control back through ExitJump to the point Run armed, so any code that can end
 * the program must run inside Run. Each failure switch and the read limit clear themselves when
 * they fire, so each one affects a single call.
 */
#include "platform/memory/memory_dos.h"

#include <cstring>

#include "platform/environment_block.h"

namespace memdos {
namespace {

// Reset deletes this object, so a reference taken from Current or Reset before that points at
// freed memory afterwards.
Machine* machine = new Machine;

// Strips the last component: "OUT\\SUB\\A.TXT" gives "OUT\\SUB", and "OUT" gives "", the root.
std::string Parent(const std::string& name) {
    size_t slash = name.rfind('\\');
    return slash == std::string::npos ? std::string() : name.substr(0, slash);
}

// The root is never stored in Directories, so the empty name is accepted here without a lookup.
bool DirectoryExists(const std::string& name) { return name.empty() || machine->Directories.count(name) != 0; }

// Takes the lowest free number from 5 upward, so a closed handle's number is given out again.
uint16_t NewHandle() {
    uint16_t h = 5;  // 0-4 are the standard handles
    while (machine->Handles.count(h)) ++h;
    return h;
}

}  // namespace

Machine& Current() { return *machine; }

Machine& Reset() {
    delete machine;
    machine = new Machine;
    return *machine;
}

// Example: "C:/OUT/A.TXT/" loses "C:", becomes "\\OUT\\A.TXT\\" and is trimmed to "OUT\\A.TXT".
// Letter case is kept, so names differing only in case are different keys.
std::string Normalise(const std::string& dosPath) {
    std::string s = dosPath;
    if (s.size() >= 2 && s[1] == ':') s.erase(0, 2);
    for (char& c : s)
        if (c == '/') c = '\\';
    while (!s.empty() && s.front() == '\\') s.erase(0, 1);
    while (!s.empty() && s.back() == '\\') s.pop_back();
    return s;
}

std::vector<uint8_t> MakeEnvironment(const std::vector<std::string>& strings, const std::string& programPath) {
    std::vector<uint8_t> block;
    for (const std::string& s : strings) {
        block.insert(block.end(), s.begin(), s.end());
        block.push_back(0);
    }
    platform::FinishEnvironmentBlock(block, programPath);
    return block;
}

void SetCommandTail(const std::string& text) {
    // Builds the program segment prefix layout: a length byte, then the text, then a carriage
    // return that the length does not count.
    machine->Tail.assign(1, static_cast<uint8_t>(text.size()));
    machine->Tail.insert(machine->Tail.end(), text.begin(), text.end());
    machine->Tail.push_back('\r');
}

void AddFile(const std::string& path, std::vector<uint8_t> data, uint16_t time, uint16_t date) {
    File& f = machine->Files[Normalise(path)];
    f.Data = std::move(data);
    f.Time = time;
    f.Date = date;
}

// Registers every ancestor as well: "A\\B\\C" inserts "A\\B\\C", "A\\B" and "A".
void AddDirectory(const std::string& path) {
    std::string name = Normalise(path);
    while (!name.empty()) {
        machine->Directories.insert(name);
        name = Parent(name);
    }
}

const File* FindFile(const std::string& path) {
    auto it = machine->Files.find(Normalise(path));
    return it == machine->Files.end() ? nullptr : &it->second;
}

// ExitCode is set to -1 first, so a body that simply returns reports -1. When Terminate jumps
// back, ArmJump returns nonzero and the body is not entered again.
int Run(const std::function<void()>& body) {
    machine->ExitCode = -1;
    if (ArmJump(machine->ExitJump) == 0) body();
    return machine->ExitCode;
}

}  // namespace memdos

using memdos::machine;

namespace dos {

void CharOut(uint8_t character) { machine->Console.push_back(static_cast<char>(character)); }

uint8_t KeyIn() {
    // Terminate does not return, so the queue is never popped while it is empty.
    if (machine->Keys.empty()) Terminate(1);  // end of input ends the program as Ctrl-C does
    uint8_t key = machine->Keys.front();
    machine->Keys.pop_front();
    return key;
}

uint8_t Version() { return machine->MajorVersion; }

bool MakeDirectory(const char* path) {
    std::string name = memdos::Normalise(path);
    // Refuses the root, an existing directory, or a file that already has the name. The parent
    // must already exist, because nothing is created along the way.
    if (name.empty() || machine->Directories.count(name) || machine->Files.count(name)) return false;
    if (!memdos::DirectoryExists(memdos::Parent(name))) return false;
    machine->Directories.insert(name);
    return true;
}

Result Create(const char* path, uint16_t attributes) {
    std::string name = memdos::Normalise(path);
    // The switch fires before any path check, so even a valid path fails here with error 5.
    if (machine->FailNextCreate) {
        machine->FailNextCreate = false;
        return {5, true};
    }
    if (name.empty() || machine->Directories.count(name) || !memdos::DirectoryExists(memdos::Parent(name)))
        return {3, true};
    auto it = machine->Files.find(name);
    // Attribute bit 0x01 (read-only) blocks re-creation. Otherwise an existing file is emptied but
    // keeps its time and date.
    if (it != machine->Files.end() && (it->second.Attributes & 0x01)) return {5, true};
    memdos::File& f = machine->Files[name];
    f.Data.clear();
    f.Attributes = attributes;
    uint16_t h = memdos::NewHandle();
    machine->Handles[h] = {name, 0, true};
    return {h, false};
}

Result Open(const char* path, OpenMode mode) {
    std::string name = memdos::Normalise(path);
    if (machine->FailNextOpen) {
        machine->FailNextOpen = false;
        return {5, true};
    }
    auto it = machine->Files.find(name);
    if (it == machine->Files.end()) return {2, true};
    // Only write-only opens are refused on read-only files. Every other mode gives a handle that
    // Write rejects.
    if (mode == OpenMode::WriteOnly && (it->second.Attributes & 0x01)) return {5, true};
    uint16_t h = memdos::NewHandle();
    machine->Handles[h] = {name, 0, mode == OpenMode::WriteOnly};
    return {h, false};
}

void Close(Handle handle) { machine->Handles.erase(handle); }

Result Read(Handle handle, void* buffer, uint16_t count) {
    auto it = machine->Handles.find(handle);
    if (it == machine->Handles.end()) return {6, true};
    if (machine->FailNextRead) {
        machine->FailNextRead = false;
        return {5, true};
    }
    const auto& data = machine->Files[it->second.Name].Data;
    uint32_t pos = it->second.Position;
    // The limit applies once. For example, a request for 1024 bytes with the limit at 100 returns
    // 100, and the limit goes back to -1.
    if (machine->NextReadLimit >= 0) {
        count = static_cast<uint16_t>(std::min<int>(count, machine->NextReadLimit));
        machine->NextReadLimit = -1;
    }
    // Reading at or past the end returns 0 bytes without an error, which is how callers see end of
    // file.
    uint32_t n = pos >= data.size() ? 0 : std::min<uint32_t>(count, data.size() - pos);
    if (n) std::memcpy(buffer, data.data() + pos, n);
    it->second.Position += n;
    return {static_cast<uint16_t>(n), false};
}

Result Write(Handle handle, const void* buffer, uint16_t count) {
    auto it = machine->Handles.find(handle);
    if (it == machine->Handles.end() || !it->second.Writable) return {6, true};
    uint32_t n = count;
    // With 300 bytes of space left, a 512-byte write stores 300 and leaves 0. It reports 300
    // without an error flag, so callers must compare the count they asked for.
    if (machine->DiskSpaceLeft >= 0) {
        n = static_cast<uint32_t>(std::min<long long>(n, machine->DiskSpaceLeft));
        machine->DiskSpaceLeft -= n;
    }
    auto& data = machine->Files[it->second.Name].Data;
    uint32_t pos = it->second.Position;
    // Writing past the end grows the file, and resize fills any gap with zero bytes.
    if (data.size() < pos + n) data.resize(pos + n);
    if (n) std::memcpy(data.data() + pos, buffer, n);
    it->second.Position += n;
    return {static_cast<uint16_t>(n), false};
}

bool Delete(const char* path) {
    std::string name = memdos::Normalise(path);
    // Every attempt is recorded, including names that do not exist, so tests can check what was
    // asked for.
    machine->Deleted.push_back(name);
    return machine->Files.erase(name) != 0;
}

SeekResult Seek(Handle handle, int32_t offset, SeekFrom from) {
    auto it = machine->Handles.find(handle);
    if (it == machine->Handles.end()) return {6, true};
    int64_t base = from == SeekFrom::Start     ? 0
                   : from == SeekFrom::Current ? it->second.Position
                                               : static_cast<int64_t>(machine->Files[it->second.Name].Data.size());
    int64_t target = base + offset;
    // Only a negative target fails. A position past the end is accepted, and a later write fills
    // the gap.
    if (target < 0) return {0x19, true};
    it->second.Position = static_cast<uint32_t>(target);
    return {it->second.Position, false};
}

Result GetAttributes(const char* path) {
    std::string name = memdos::Normalise(path);
    if (machine->Directories.count(name)) return {0x10, false};
    auto it = machine->Files.find(name);
    if (it == machine->Files.end()) return {2, true};
    return {it->second.Attributes, false};
}

bool SetAttributes(const char* path, uint16_t attributes) {
    auto it = machine->Files.find(memdos::Normalise(path));
    if (it == machine->Files.end()) return false;
    it->second.Attributes = attributes;
    return true;
}

bool ResizeMemory(uint16_t paragraphs) {
    machine->MemoryParagraphs = paragraphs;
    return true;
}

bool Exec(const char* path, const uint8_t* commandTail) {
    // With no OnExec hook installed, every Exec fails.
    return machine->OnExec ? machine->OnExec(path, commandTail) : false;
}

uint16_t ChildExitCode() { return machine->ChildReturn; }

void Terminate(uint8_t exitCode) {
    machine->ExitCode = exitCode;
    JumpTo(machine->ExitJump);
}

FileStamp GetFileTime(Handle handle) {
    auto it = machine->Handles.find(handle);
    if (it == machine->Handles.end()) return {0, 0, true};
    const memdos::File& f = machine->Files[it->second.Name];
    return {f.Time, f.Date, false};
}

bool SetFileTime(Handle handle, uint16_t time, uint16_t date) {
    auto it = machine->Handles.find(handle);
    if (it == machine->Handles.end()) return false;
    memdos::File& f = machine->Files[it->second.Name];
    f.Time = time;
    f.Date = date;
    return true;
}

// Both names must exist as stored. Because keys keep their case, "a.txt" and "A.TXT" can both be
// present and still compare as the same file.
bool SameFile(const char* path, const char* otherPath) {
    // The disk keeps names as given; DOS compares them in upper case.
    auto upper = [](std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
        return name;
    };
    std::string a = memdos::Normalise(path), b = memdos::Normalise(otherPath);
    return machine->Files.count(a) && machine->Files.count(b) && upper(a) == upper(b);
}

Result CreateTemporary(const char* path) { return Create(path, 0); }

const uint8_t* CommandTail() { return machine->Tail.data(); }

uint8_t EnvironmentByte(uint16_t offset) {
    return offset < machine->Environment.size() ? machine->Environment[offset] : 0;
}

}  // namespace dos

namespace platform {

uint32_t LoadImageEnd() { return machine->ImageEnd; }

void SetOutputRoot(const char*, uint16_t) {}

bool CommitOutput(const char* path) {
    machine->Committed.push_back(memdos::Normalise(path));
    return true;
}

void EnterModule(const uint8_t* image, uint16_t size) {
    machine->EnteredModule.assign(image, image + size);
    if (machine->OnEnterModule) machine->OnEnterModule();
    // The program always ends with 0 after the hook, unless the hook ends it first with its own
    // code.
    dos::Terminate(0);
}

uint16_t OpenServiceChannel(ServiceHandler handler) {
    machine->ServiceHandler = handler;
    return machine->ServiceSegment;
}

// Only the argument reaches the hook; the two other words are ignored.
uint16_t CallHandlingRoutine(uint16_t, uint16_t, uint16_t argument) {
    return machine->OnHandlingRoutine ? machine->OnHandlingRoutine(argument) : 0;
}

// Bits 12-15 as each processor keeps them in real mode.
uint16_t FlagsReadBack(uint16_t value) {
    // For 0x7202, the 8086 answers 0xF202, the 80286 answers 0x0202, and the 80386 answers 0x7202,
    // with only bit 15 cleared.
    switch (machine->Processor) {
        case memdos::Cpu::I8086: return value | 0xF000;
        case memdos::Cpu::I80286: return value & 0x0FFF;
        case memdos::Cpu::I80386: break;
    }
    return value & 0x7FFF;
}

}  // namespace platform
