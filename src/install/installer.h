// Installation mode: a blank command tail unpacks the installation program
// the archive carries in its main header into a temporary .EXE, checks it,
// runs it with the service segment in its command tail, serves it while it
// runs and removes it afterwards.
#pragma once

#include <stdint.h>

// Never returns: every path ends the program.
[[noreturn]] void RunInstallationMode();

// ---- Steps, exposed for tests ----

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
