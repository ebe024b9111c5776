// What the command tail asks for: OptionFlags (in Shared), the file
// specifications, the destination and the password.
#pragma once

#include <stdint.h>

struct FileSpec {
    const char* Whole;     // the token as typed, NUL-terminated
    const char* NamePart;  // behind its last ':' or '\', or the whole token
};

constexpr uint16_t MaxFileSpecs = 128;
// DOS keeps 127 bytes for the command text and its carriage return; a longer
// length byte is cut to this, so no token (and no Password) is longer.
constexpr uint8_t MaxCommandText = 126;
constexpr uint16_t OutputPathSize = 640;  // destination and member path together

struct CommandLine {
    FileSpec FileSpecList[MaxFileSpecs];
    uint16_t FileSpecCount;
    // The destination's characters start the OutputPath buffer; each member's
    // path is built right behind them.
    char OutputPath[OutputPathSize];
    uint16_t DestinationLength;
    const char* Password;  // NUL-terminated, case kept
    uint8_t PasswordLength;
};

extern CommandLine Command;

enum class ParseOutcome : uint8_t { InstallationMode, Walk };

// Parses a DOS command tail (length byte, text, carriage return) into
// Shared.OptionFlags and `Command`, applying the follow-up rules. Prints the
// usage text and ends the program (exit code 0) on an unknown switch.
ParseOutcome ParseCommandLine(const uint8_t* tail);
