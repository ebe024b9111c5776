// An existing ARJ archive, or set of volumes, taken as it is to go behind
// the self-extractor (--archive): each volume found inside its file (after
// any leading bytes, up to its end marker), walked header by header so that
// what the extractor would refuse is reported before anything is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kevra::tool {

// One volume walked from its main header.
struct VolumeScan {
    std::string error;       // what is wrong, empty when the walk reached the end marker
    size_t end = 0;          // offset behind the end marker
    bool continues = false;  // the set goes on in a further volume
    size_t members = 0;      // headers that begin a file (not continuing one)
    uint64_t originalBytes = 0;
    std::vector<std::string> unpackable;  // names (code page 437) of members with a method above 3
};

// Walks the archive in `bytes` whose main header is at `start`.
VolumeScan ScanVolume(const std::vector<uint8_t>& bytes, size_t start);

struct WrappedArchive {
    std::vector<std::vector<uint8_t>> volumes;  // each from its main header through its end marker
    size_t members = 0;
    uint64_t originalBytes = 0;
    std::vector<std::string> notes;  // bytes left out around an archive
};

// Reads the archive whose first volume is `firstPath` and every volume it
// continues in (FIRST.A01, FIRST.A02 ...). Throws BuildError, naming the
// file, when one holds no archive, is damaged, is missing, or holds a
// member the extractor cannot unpack.
WrappedArchive ReadArchiveSet(const std::string& firstPath);

}  // namespace kevra::tool
