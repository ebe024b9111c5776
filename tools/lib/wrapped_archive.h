// An existing ARJ archive, or set of volumes, taken as it is to go behind
// the self-extractor (--archive): each volume found inside its file (after
// any leading bytes, up to its end marker), walked header by header so that
// what the extractor would refuse is reported before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/streamed_archive.h"

namespace kevra::tool {

// One volume walked from its main header.
struct VolumeScan {
    std::string error;       // what is wrong, empty when the walk reached the end marker
    uint64_t end = 0;        // offset behind the end marker
    uint64_t headEnd = 0;    // offset behind the main header's extended headers
    bool continues = false;  // the set goes on in a further volume
    size_t members = 0;      // headers that begin a file (not continuing one)
    uint64_t originalBytes = 0;
    std::vector<std::string> unpackable;  // names (code page 437) of members with a method above 3
};

// Walks the archive in the file at `path` whose main header is at `start`,
// reading its headers only.
VolumeScan ScanVolume(const std::string& path, uint64_t start);

// One volume of the set, left in its file: its bytes from its main header
// through its end marker.
struct WrappedVolume {
    std::string path;
    uint64_t start = 0;
    uint64_t end = 0;
};

struct WrappedArchive {
    std::vector<WrappedVolume> volumes;
    // The first volume's main header with its extended headers, the part an
    // installer record goes into; the volume goes on at `headEnd`.
    std::vector<uint8_t> head;
    uint64_t headEnd = 0;
    size_t members = 0;
    uint64_t originalBytes = 0;
    std::vector<std::string> notes;  // bytes left out around an archive
};

// Walks the archive whose first volume is `firstPath` and every volume it
// continues in (FIRST.A01, FIRST.A02 ...), reading headers only, so memory
// stays bounded whatever the set's size. Throws BuildError, naming the
// file, when one holds no archive, is damaged, is missing, or holds a
// member the extractor cannot unpack.
WrappedArchive ReadArchiveSet(const std::string& firstPath);

// Writes the volume's bytes from offset `from` to its end to `out`, read in
// pieces. Throws BuildError when the file cannot be read or has shrunk.
void CopyVolume(const WrappedVolume& volume, uint64_t from, ByteSink& out);

}  // namespace kevra::tool
