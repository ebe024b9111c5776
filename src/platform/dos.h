// The DOS services the core uses, and nothing else.
//
// Every way the core reaches the outside world is declared here, with the
// result and failure indication of the INT 21h function behind it: a failed
// call is told apart by `Failed` (the carry flag), a read or write returns
// the count DOS reported. Three implementations exist: dos16/ (INT 21h in
// real mode), host/ (POSIX, for `kevra`) and memory/ (tests only).
//
// Paths are DOS paths: bytes of code page 437, "\" between directories,
// an optional drive prefix "X:". Texts are NUL-terminated.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace dos {

using Handle = uint16_t;

// Wherever a path is taken apart, "\" and "/" both separate directories:
// stored names use "/", DOS paths "\", and the host takes either.
constexpr bool IsPathSeparator(char c) { return c == '\\' || c == '/'; }
// A separator or a drive's ":": a path's file name begins behind the last.
constexpr bool EndsDirectoryPart(char c) { return IsPathSeparator(c) || c == ':'; }

// AX and the carry flag of one call.
struct Result {
    uint16_t Value;
    bool Failed;
};

struct SeekResult {
    uint32_t Position;
    bool Failed;
};

// A file's DOS time stamp (function 57h).
struct FileStamp {
    uint16_t Time;
    uint16_t Date;
    bool Failed;
};

enum class OpenMode : uint8_t { ReadOnly = 0, WriteOnly = 1 };
enum class SeekFrom : uint8_t { Start = 0, Current = 1, End = 2 };

void CharOut(uint8_t character);                              // 02h
uint8_t KeyIn();                                              // 08h, no echo; Ctrl-C ends the program
uint8_t Version();                                            // 30h: major version
bool MakeDirectory(const char* path);                         // 39h: true on success
Result Create(const char* path, uint16_t attributes);         // 3Ch: handle
Result Open(const char* path, OpenMode mode);                 // 3Dh: handle
void Close(Handle handle);                                    // 3Eh
Result Read(Handle handle, void* buffer, uint16_t count);     // 3Fh: bytes read
Result Write(Handle handle, const void* buffer, uint16_t count);  // 40h: bytes written
bool Delete(const char* path);                                // 41h: true on success
SeekResult Seek(Handle handle, int32_t offset, SeekFrom from);    // 42h
Result GetAttributes(const char* path);                       // 43h, AL = 0
bool SetAttributes(const char* path, uint16_t attributes);    // 43h, AL = 1
bool ResizeMemory(uint16_t paragraphs);                       // 4Ah, the program's own block
bool Exec(const char* path, const uint8_t* commandTail);      // 4Bh, AL = 0
uint16_t ChildExitCode();                                     // 4Dh: AL = code, AH = how it ended
[[noreturn]] void Terminate(uint8_t exitCode);                // 4Ch
FileStamp GetFileTime(Handle handle);                         // 57h, AL = 0
bool SetFileTime(Handle handle, uint16_t time, uint16_t date);    // 57h, AL = 1

// Whether the two paths name one and the same existing file: on DOS their
// full names (function 60h) agree; on the host their device and inode.
bool SameFile(const char* path, const char* otherPath);

// Create's error code for a name the file system cannot hold (on the host a
// name part longer than the file system allows). DOS itself never reports
// it: its names are cut to 8.3.
constexpr uint16_t NameNotHeld = 0x7B;

// How a child ended, as function 4Dh tells in AH.
enum : uint8_t { ChildEnded = 0, ChildCtrlC = 1, ChildCriticalError = 2, ChildResident = 3 };

// 3Ch with attributes 0, for installation mode's temporary program. On DOS
// the file is made at `path`. On a host with other users and concurrent runs
// it is always a new file in a directory of this run's own beside that path,
// and `path` names that file for Delete and Exec from then on: nothing that
// stands at `path` itself is followed, reused, started or removed.
Result CreateTemporary(const char* path);

// The command tail as DOS hands it over: a length byte, the text, a closing
// carriage return. It stays valid and unchanged for the whole run.
const uint8_t* CommandTail();

// One byte of the environment block: strings, a double NUL, the word 1 and
// the program's path. Offsets past the block's end read as 0.
uint8_t EnvironmentByte(uint16_t offset);

}  // namespace dos

// The program around the core: what the Loader cannot do through INT 21h.
namespace platform {

// File offset of the load image's end, where the compressed module begins.
uint32_t LoadImageEnd();

// Runs the decoded and verified ExtractorModule; `image` holds its bytes.
[[noreturn]] void EnterModule(const uint8_t* image, uint16_t size);

// Extraction's output paths begin with the destination the user typed, its
// first `length` characters; the rest comes from the archive. Where the host
// has symbolic links, only the destination's are followed.
void SetOutputRoot(const char* path, uint16_t length);

// The file just created at `path` is complete and its CRC-32 is right. A
// host that writes a new file beside the old one puts it in the old one's
// place now; false when it cannot (the file is still the core's to delete).
// DOS has written in place and always succeeds.
bool CommitOutput(const char* path);

// The registers a call of the installer brings and takes back. Only the
// registers a function names as results are changed; AH = function.
struct ServiceRegisters {
    uint16_t AX;
    uint16_t CX;
    uint16_t DX;
    // A text result, in the program's segment (AX holds its offset there; the
    // transport supplies ES). Null for every other call.
    const char* Text;
};

// Runs one call of the installer; handed to the transport, which never
// names the service itself.
using ServiceHandler = void (*)(ServiceRegisters& registers);

// Installation mode. Prepares the installer's way back into the program,
// whose calls go to `handler`, and returns the service segment its command
// tail announces: on DOS the paragraph of the far-callable service entry, on
// the host the number of the channel the child inherits.
uint16_t OpenServiceChannel(ServiceHandler handler);

// Calls the installer's HandlingRoutine, registered at segment:offset, with
// `argument`; returns its answer (AX).
uint16_t CallHandlingRoutine(uint16_t segment, uint16_t offset, uint16_t argument);

// Loads the processor's flags word with `value` and returns what it reads
// back, the flags restored afterwards (interrupt and direction flags too).
// Bits 12-15 tell an 8086, an 80286 and an 80386 apart in real mode; the
// host answers as an 80386 does.
uint16_t FlagsReadBack(uint16_t value);

}  // namespace platform

// Non-local exit. `ArmJump(buffer)` evaluates to 0 when armed and to nonzero
// when `JumpTo(buffer)` comes back to it; the frame that armed it must still
// be live, so nothing after the arming may be called in tail position there
// (an optimiser may end the frame first and jump to the callee). It is the
// compiler's own setjmp, which needs no library and works in real mode as
// well as on the host.
struct JumpBuffer {
    void* Frame[5];
};

#define ArmJump(buffer) __builtin_setjmp((buffer).Frame)

[[noreturn]] inline void JumpTo(JumpBuffer& buffer) { __builtin_longjmp(buffer.Frame, 1); }
