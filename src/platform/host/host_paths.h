// DOS names on a POSIX host: code page 437 <-> UTF-8, and DOS paths
// (drive prefix, "\" or "/" between directories) -> host paths.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hostpaths {

// The Unicode character a code page 437 byte stands for. 0x00-0x7F are
// ASCII; the control range keeps its control meaning (a bell rings, a line
// feed ends a line), so only 0x80-0xFF differ from Latin-1 or ASCII.
char32_t Cp437ToUnicode(uint8_t byte);

std::string Cp437ToUtf8(std::string_view cp437);

// Converts UTF-8 text to code page 437. False when the text is not UTF-8 or
// holds a character that code page 437 has no byte for.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437);

// Appends the UTF-8 form of one Unicode character.
void AppendUtf8(char32_t character, std::string& out);

// The host directory a drive letter (upper case) is mapped to; empty when
// the drive is not mapped and so names the current directory.
using DriveLookup = std::function<std::string(char drive)>;

// Drives mapped by KEVRA_DRIVE_X=/some/dir in the environment.
std::string DriveFromEnvironment(char drive);

// The host path of a DOS path. "\" and "/" both separate directories; a
// leading separator is the host's root; "X:" names the directory drive X is
// mapped to, or the current directory.
std::string DosToHostPath(std::string_view dosPath, const DriveLookup& drives = DriveFromEnvironment);

// The components of a host path, in order, without empty ones and "."; a
// leading "/" (the root) is not a component.
std::vector<std::string> PathComponents(std::string_view hostPath);

// The form in which two host names are the same name to DOS: ASCII letters,
// and the accented letters code page 437 has in both cases, as capitals. A
// name that is not UTF-8 keeps a form of its own that only it has.
std::string FoldedName(std::string_view name);

// The entry of a directory that a DOS name means, as DOS finds it: the entry
// spelt exactly so; else one that differs only in case, the first in byte
// order when there are several (DOS would never have let them coexist).
// Empty when no entry matches.
std::string ChooseEntry(std::string_view wanted, const std::vector<std::string>& entries);

}  // namespace hostpaths
