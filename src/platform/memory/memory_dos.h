// An in-memory DOS for tests: a small disk of files and directories, a queue
// of keys, the console bytes written and the exit code, and switches that
// make the next call of a kind fail or fall short, so that every error path
// can be driven in-process.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace memdos {

enum class Cpu { I8086, I80286, I80386 };

struct File {
    std::vector<uint8_t> Data;
    uint16_t Attributes = 0x20;
    uint16_t Time = 0;
    uint16_t Date = 0;
};

struct OpenFile {
    std::string Name;
    uint32_t Position = 0;
    bool Writable = false;
};

struct Machine {
    // Disk. Names are normalised: drive prefix dropped, "/" turned into "\",
    // no leading "\". The root directory "" always exists.
    std::map<std::string, File> Files;
    std::set<std::string> Directories;
    std::map<uint16_t, OpenFile> Handles;

    std::deque<uint8_t> Keys;        // KeyIn takes from the front; empty ends the program (code 1)
    std::string Console;             // every byte of CharOut
    int ExitCode = -1;               // -1 while running
    uint8_t MajorVersion = 6;
    Cpu Processor = Cpu::I80386;  // what platform::FlagsReadBack answers as

    std::vector<uint8_t> Tail = {0, '\r'};  // command tail: length, text, CR
    std::vector<uint8_t> Environment;       // the whole environment block

    // Failure switches: each applies once, to the next call of its kind.
    bool FailNextCreate = false;
    bool FailNextOpen = false;
    bool FailNextRead = false;
    // The next read returns at most this many bytes (once; negative: no limit),
    // as a read near a file's end does: it moves the engine's input blocks.
    int NextReadLimit = -1;
    // Disk capacity in bytes for all writes together; a write beyond it falls
    // short. Unlimited when negative.
    long long DiskSpaceLeft = -1;

    uint16_t MemoryParagraphs = 0;  // last ResizeMemory
    std::vector<std::string> Deleted;
    std::vector<std::string> Committed;  // CommitOutput's paths, normalised
    // Installation mode: the segment OpenServiceChannel announces, and the
    // installer's HandlingRoutine (given the situation, answers AX; absent:
    // answers 0).
    uint16_t ServiceSegment = 0x1A22;
    platform::ServiceHandler ServiceHandler = nullptr;  // what OpenServiceChannel was handed
    std::function<uint16_t(uint16_t)> OnHandlingRoutine;
    // Called by Exec with the path and the command tail; returns false to fail.
    std::function<bool(const std::string&, const uint8_t*)> OnExec;
    uint16_t ChildReturn = 0;  // what ChildExitCode (4Dh) reports after it
    // Called by platform::EnterModule; must not return normally.
    std::function<void()> OnEnterModule;
    std::vector<uint8_t> EnteredModule;  // the bytes handed to EnterModule
    uint32_t ImageEnd = 0;               // platform::LoadImageEnd

    JumpBuffer ExitJump;  // Terminate jumps here
};

// The machine the DOS calls act on.
Machine& Current();

// Starts a fresh machine (and forgets the old one's handles).
Machine& Reset();

// Builds an environment block: the strings, a double NUL, the word 1 and the
// program path (no path part when `programPath` is empty).
std::vector<uint8_t> MakeEnvironment(const std::vector<std::string>& strings, const std::string& programPath);

// Sets the command tail from its text (without length byte or CR).
void SetCommandTail(const std::string& text);

std::string Normalise(const std::string& dosPath);

void AddFile(const std::string& path, std::vector<uint8_t> data, uint16_t time = 0, uint16_t date = 0);
void AddDirectory(const std::string& path);
const File* FindFile(const std::string& path);

// Runs `body` until it returns or the program terminates; returns the exit
// code (-1 when `body` returned without terminating).
int Run(const std::function<void()>& body);

}  // namespace memdos
