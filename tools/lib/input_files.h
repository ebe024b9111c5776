// The host files and directories an archive is packed from: what the
// arguments name (after any -C), each with the name it is stored under and
// what DOS keeps of it (time stamp, attributes). Their data is read only
// once every name has passed its checks.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

namespace kevra::tool {

// One path argument and the directory -C had made current for it (empty:
// the directory kevra-build was started in).
struct InputArgument {
    std::string directory;
    std::string path;
};

struct InputEntry {
    std::string hostPath;    // where the file is, as the user would name it
    std::string storedName;  // UTF-8, "/" between parts, relative
    bool directory = false;  // stored as a directory entry (an empty directory)
    uint64_t size = 0;
    std::time_t modified = 0;
    bool readOnly = false;
};

// A file that is never packed (the output itself and its volumes), by
// device and inode, so that any name or link leading to it is caught.
using FileIdentity = std::pair<dev_t, ino_t>;

struct GatherResult {
    std::vector<InputEntry> entries;
    std::vector<std::string> notes;  // what was passed over, and what was taken off names
};

// A file argument becomes one entry under its own path (leading "/" and
// ".." parts taken off as tar does); a directory argument contributes every
// file below it and every empty directory, in sorted order. Symbolic links
// to files are followed; links to directories and special files are passed
// over with a note, and so are the files in `excluded`. Throws BuildError on
// what cannot be read.
GatherResult GatherInputs(const std::vector<InputArgument>& arguments, const std::vector<FileIdentity>& excluded);

// A file read whole. Throws BuildError, naming the file, when it cannot be
// read or is larger than the 4 GB ARJ sizes can hold.
std::vector<uint8_t> ReadWholeFile(const std::string& path);

}  // namespace kevra::tool
