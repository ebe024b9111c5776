// Installation mode: a blank command tail unpacks the installation program
// the archive carries in its main header into a temporary .EXE, checks it,
// runs it with the service segment in its command tail, serves it while it
// runs and removes it afterwards. It ends with the installer's own exit code.
#pragma once

#include <stdint.h>

#include "extractor/module_mode.h"

// Never returns: every path ends the program.
[[noreturn]] void RunInstallationMode();

// ---- Steps, exposed for tests ----

// Unpacking the installer into its temporary file: WriteQuiet, and every
// error removes the file.
void EnterUnpackingMode();
extern const ModuleMode UnpackingInstallerMode;

// The temporary program's path: the value of the environment's first string
// that begins exactly with "TEMP=", a backslash unless the value ends with
// one, then "~KEVRA~X.EXE"; without such a string (or with an empty value)
// "C:\~KEVRA~X.EXE". False when the value does not fit `size` bytes with the
// name behind it; the buffer then holds nothing usable.
bool BuildTemporaryPath(char* buffer, uint16_t size);

// The child's command tail for service segment S: length 6, a space, the
// letters 'A' + each nibble of S from the most significant, a space, CR.
constexpr uint16_t ServiceTailSize = 8;
void BuildServiceTail(uint16_t segment, uint8_t (&tail)[ServiceTailSize]);

// With the archive at the main header's first extended-header size: finds
// the extended header that holds the installer (size - 10 equal to the
// installer's compressed size, then the 10-byte marker). True with the
// archive at the compressed program's first byte; false when the list ends
// without one.
bool FindInstallerRecord();

// The program's memory kept while the installer runs, in paragraphs from
// its program segment prefix: the budget of the one-segment layout. An
// edition whose image is larger keeps whatever it occupies (ResizeMemory
// never cuts below that).
constexpr uint16_t KeptParagraphs = 3436;

// What an installation program is, told by its first bytes: a DOS program
// ("MZ" or "ZM"), a native program of the host edition (an ELF image or a
// "#!" script), or neither (on DOS a .COM image, which has no signature).
enum class ProgramKind : uint8_t { Dos, Native, Unrecognised };
constexpr uint16_t ProgramSignatureSize = 4;
ProgramKind KindOfProgram(const uint8_t* start, uint16_t length);

// The one line that refuses a program this edition cannot start (a native
// one on DOS, a DOS one on the host); null when the edition may try it.
const char* ForeignProgramMessage(ProgramKind kind, bool dosEdition);

// The exit code installation mode ends with, from function 4Dh's AX once the
// installer has run: its own code (AL), or 1 when it was ended from outside
// (Ctrl-C or a critical error; on the host, a signal).
uint8_t InstallerExitCode(uint16_t childReturn);
