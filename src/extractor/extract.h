// Extraction and testing of one member, the error exits for member data and
// the small file helpers.
#pragma once

#include <stdint.h>

#include "extractor/walk_state.h"
#include "platform/dos.h"

// The member in Shared.Header, selected by the walk: builds its output path,
// asks about missing directories and overwriting, writes or tests its data
// and checks its CRC. Ends the program on an error.
MemberOutcome ExtractMember();

// Decodes the current member's data into FlushOutput: RunningCrc from all
// ones, method 0 copied, 1 to 3 decoded, any other a header error. True when
// the CRC-32 matches the header's. Shared by extraction, testing and the
// installer's service.
bool DecodeMemberData();

// Copies a stored member's data (its original size) through the window.
void CopyStored();

void CloseFile(dos::Handle handle);

// The file DeleteOutput removes: the member's OutputPath, or installation
// mode's temporary file.
extern const char* OutputFileName;
void DeleteOutput();

// The command line's exits for member data; registered as hooks.
[[noreturn]] void CrcErrorExit();
[[noreturn]] void WriteErrorExit();

// Installation mode's report of a temporary file that cannot be made or
// written; WriteErrorExit gives it while the installer is being unpacked.
extern const char TemporaryFileMessage[];

// ---- Decisions, as pure functions ----

enum class OverwriteAction : uint8_t { Create, Skip, Ask };

// What happens to a member's output file, by whether it exists, whether it
// is older than the member, and the OptionFlags in effect (AssumeYes turns
// Ask into Create).
OverwriteAction DecideOverwrite(bool exists, bool older, uint16_t flags);

// An existing file is older than the member when its date word is below the
// member's, or the dates are equal and its time word is below.
bool FileIsOlder(uint16_t fileTime, uint16_t fileDate, uint16_t memberTime, uint16_t memberDate);

enum class PathVerdict : uint8_t {
    Ready,    // the output path is built
    Unsafe,   // never written: a ".." component (it would leave the
              // destination), a control character, a separator inside the
              // name part, or a DOS device name as a component
    TooLong,  // destination and member path do not fit the buffer
};

struct BuiltPath {
    PathVerdict Verdict;
    uint16_t DirLen;    // characters of the directory part
    uint16_t NameStart;  // where the name part begins (equal to DirLen)
};

// Builds the output path behind the destination's `destinationLength`
// characters in `buffer` (of `bufferSize` bytes): the member's text `source`
// (its stored path of `pathLength` characters, then its name part). A drive
// prefix and leading separators of the member's text are dropped, so that it
// lands below the destination. On the DOS edition a name part too long for
// DOS is cut to 8.3.
BuiltPath BuildOutputPath(char* buffer, uint16_t bufferSize, uint16_t destinationLength, const char* source,
                          uint16_t pathLength);

// The directory part of an output path that needs no directory made: none at
// all, or a bare drive "X:" or "X:\".
bool IsBareDrive(const char* path, uint16_t dirLen);

// Whether a path component of `length` characters names a DOS device (CON,
// PRN, AUX, NUL, CLOCK$, COM1-COM9, LPT1-LPT9), whatever its extension or case.
bool IsDeviceName(const char* component, uint16_t length);

// Copies a name part cut to 8.3 (up to 8 characters before its first ".",
// then the "." and up to 3 more); returns the characters written, at most 12.
uint16_t CutNameTo83(char* out, const char* name);

// Creates every directory along the path; afterwards every separator in it
// is a backslash.
void MakeDirectories(char* path);
