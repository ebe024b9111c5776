// What the DOS edition can make of a stored name (code page 437 bytes, "/"
// between directories): the rules that make a name impossible there, the 8.3
// form DOS keeps, and the key under which two names land on the same DOS
// file.
#pragma once

#include <string>
#include <string_view>

namespace kevra::tool {

// The rule a name part breaks so that DOS cannot create it at all, as a
// sentence for the user; empty when DOS can create it (perhaps cut to 8.3).
std::string DosNameProblem(std::string_view namePart);

// The rule a host name (UTF-8, "/" between directories) breaks before it is
// even converted: a backslash, which DOS takes for a directory separator.
std::string HostNameProblem(std::string_view hostName);

// True when a name part is a DOS 8.3 name as it stands (the DOS edition
// writes it unchanged).
bool IsDosName(std::string_view namePart);

// A name part cut to 8.3 as the DOS edition and DOS itself cut it: up to 8
// characters before its first ".", then the "." and up to 3 more (no "."
// when nothing follows it).
std::string CutTo83(std::string_view namePart);

// Upper case as DOS folds names: ASCII letters, and code page 437's
// accented small letters that have a capital there.
std::string DosUpperCase(std::string_view text);

// The name of the file a stored path becomes on DOS: each part cut to 8.3
// and folded to upper case. Two stored names with the same key are one file
// there.
std::string DosFileKey(std::string_view storedName);

}  // namespace kevra::tool
