// Host files gathered for an archive: names as stored (relative to the
// argument they came from, "/" between directories), data, DOS time stamp
// and attributes.
#pragma once

#include <string>
#include <vector>

#include "lib/arj_writer.h"

namespace kevra::tool {

// Turns a host-relative name (UTF-8, "/" separated) into the stored name.
// Returns false with a reason when it cannot be stored.
using NameConverter = bool (*)(const std::string& hostName, std::string& stored, std::string& reason);

// Code page 437 cannot be assumed here: the default stores ASCII names and
// refuses others.
bool AsciiNames(const std::string& hostName, std::string& stored, std::string& reason);

// A file argument becomes one member named by its last component; a
// directory argument contributes every regular file below it, named by its
// path relative to the directory, in sorted order. Symbolic links to files
// are followed, links to directories and special files are passed over
// (with a note in `notes`). Throws BuildError on what cannot be read.
std::vector<MemberSpec> GatherMembers(const std::vector<std::string>& arguments, NameConverter convert,
                                      std::vector<std::string>& notes);

// True when a stored name's name part is a DOS 8.3 name; DOS keeps only 8.3
// names, so others are cut or refused when extracted there.
bool IsDosName(const std::string& namePart);

}  // namespace kevra::tool
