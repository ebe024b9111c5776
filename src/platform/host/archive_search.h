// Finds an ARJ archive inside a file that carries other bytes in front of
// it: another program's self-extracting .EXE, a DOS program with an archive
// appended, an archive behind a few leading bytes. Used by `kevra` for files
// that are not KEVRA self-extracting files and by `kevra-build --archive`.
//
// The archive starts at the first main header: the id bytes 0x60 0xEA, a
// basic header size from 32 to 2600, a basic header whose fields are
// plausible for a main header (see IsMainHeader) and whose CRC-32 checks.
// The file is read once from the start in large blocks: memory stays
// bounded whatever the file's size, and a file without an archive costs
// about one read of it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include "format/arj_format.h"

namespace archivesearch {

// Positions beyond this cannot be reached by a DOS seek (a signed 32-bit
// offset); the search does not look past it.
constexpr uint64_t SearchLimit = 0x7FFFFFFF;

// Whether `bytes` (of which `available` are at hand) begin with a main
// header: id, basic header size, a basic header of type 2 whose first header
// size lies between 30 and the basic header size and whose archive name and
// comment both end inside it, and a matching CRC-32. False when the header
// reaches beyond `available`.
bool IsMainHeader(const uint8_t* bytes, size_t available);

// The longest run of bytes IsMainHeader looks at: id, size, the largest
// basic header and its CRC-32.
constexpr size_t LongestMainHeader = HeaderPreludeSize + MaxBasicHeaderSize + HeaderCrcSize;

// The four bytes at `p` as a little-endian number.
uint32_t Little32(const uint8_t* p);

// Fills `into` with the `count` bytes at `offset` of the open file `fd` as
// far as the file goes, with pread (the file position is left alone): the
// count read, or -1 on a read error.
ssize_t ReadFully(int fd, uint8_t* into, size_t count, uint64_t offset);

// The position of the first main header in the open file `fd`, read with
// pread (the file position is left alone); nothing when the file holds none
// (or cannot be read).
std::optional<uint64_t> FindArchive(int fd);

}  // namespace archivesearch
