// Members written straight to a file: each is read from its source file in
// pieces while it is compressed, so memory stays bounded whatever the
// members' sizes.
#pragma once

#include <cstdio>

#include "lib/arj_writer.h"

namespace kevra::tool {

// Appends the headers and data of `spec.members` to `out`, the bytes
// WriteArchive puts between the main header and the end marker of a single
// volume. Members with a sourcePath are read from it; the others from their
// data. Throws BuildError on what cannot be read or written.
void WriteStreamedMembers(const ArchiveSpec& spec, std::FILE* out);

// The CRC-32 of a member's data, read the same way.
uint32_t MemberCrc(const MemberSpec& m);

}  // namespace kevra::tool
