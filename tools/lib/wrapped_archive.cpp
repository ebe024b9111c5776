#include "lib/wrapped_archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "lib/arj_writer.h"
#include "lib/input_files.h"
#include "lib/output_files.h"
#include "platform/host/archive_search.h"
#include "platform/host/host_paths.h"

namespace kevra::tool {

namespace {

constexpr size_t MostVolumes = 101;  // .A01 to .A99 and .A00 after the first

uint32_t Get(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
}

// Where the archive in the file begins: behind any leading bytes, found as
// kevra finds it.
std::optional<uint64_t> Find(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw BuildError("cannot read " + path + ": " + std::strerror(errno));
    std::optional<uint64_t> start = archivesearch::FindArchive(fd);
    ::close(fd);
    return start;
}

}  // namespace

VolumeScan ScanVolume(const std::vector<uint8_t>& b, size_t start) {
    VolumeScan scan;
    size_t at = start;
    bool mainHeader = true;
    uint8_t lastFlags = 0;
    while (true) {
        if (at + HeaderPreludeSize > b.size()) {
            scan.error = "the archive ends without its end marker";
            return scan;
        }
        size_t size = Get(b, at + 2, 2);
        if (Get(b, at, 2) != HeaderId || size > MaxBasicHeaderSize || (size == 0 && mainHeader)) {
            scan.error = "damaged header at offset " + std::to_string(at);
            return scan;
        }
        if (size == 0) {
            scan.end = at + HeaderPreludeSize;
            scan.continues = scan.continues || (lastFlags & ContinuesInNextVolume);
            return scan;
        }
        size_t basic = at + HeaderPreludeSize;
        BasicHeaderFields h{};
        if (basic + size + HeaderCrcSize > b.size() || size < sizeof h ||
            Get(b, basic + size, 4) != Crc32(b.data() + basic, size) || b[basic] > size) {
            scan.error = "damaged header at offset " + std::to_string(at);
            return scan;
        }
        std::memcpy(&h, b.data() + basic, sizeof h);
        at = basic + size + HeaderCrcSize;
        for (size_t ext; at + 2 <= b.size() && (ext = Get(b, at, 2)) != 0;) at += 2 + ext + HeaderCrcSize;
        at += 2;
        if (mainHeader) {
            scan.continues = h.Flags & ContinuesInNextVolume;
            mainHeader = false;
            continue;
        }
        if (!(h.Flags & ContinuesFromPreviousVolume)) ++scan.members;
        scan.originalBytes += h.OriginalSize;
        if (h.Method > LastCompressedMethod) {
            const char* name = reinterpret_cast<const char*>(b.data() + basic + h.FirstHeaderSize);
            scan.unpackable.emplace_back(name, strnlen(name, size - h.FirstHeaderSize));
        }
        lastFlags = h.Flags;
        at += h.CompressedSize;
    }
}

WrappedArchive ReadArchiveSet(const std::string& firstPath) {
    WrappedArchive set;
    for (size_t index = 0;; ++index) {
        std::string path = index == 0 ? firstPath : VolumeName(firstPath, index);
        if (index > MostVolumes) throw BuildError(firstPath + ": the archive goes on past " + VolumeName(firstPath, 100));
        std::optional<uint64_t> start = Find(path);
        if (!start) throw BuildError(path + ": no ARJ archive found in it");
        std::vector<uint8_t> bytes = ReadWholeFile(path);
        VolumeScan scan = ScanVolume(bytes, static_cast<size_t>(*start));
        if (!scan.error.empty()) throw BuildError(path + ": " + scan.error);
        if (!scan.unpackable.empty())
            throw BuildError(path + ": " + hostpaths::Cp437ToUtf8(scan.unpackable[0]) +
                             " is packed with a method above 3, which the self-extractor cannot unpack" +
                             (scan.unpackable.size() > 1 ? " (and " + std::to_string(scan.unpackable.size() - 1) + " more)" : "") +
                             "; pack the files again with kevra-build -m 1 (or 0, 2, 3)");
        if (*start > 0) set.notes.push_back(path + ": " + std::to_string(*start) + " bytes before the archive left out");
        if (scan.end < bytes.size())
            set.notes.push_back(path + ": " + std::to_string(bytes.size() - scan.end) + " bytes behind the archive left out");
        set.members += scan.members;
        set.originalBytes += scan.originalBytes;
        set.volumes.emplace_back(bytes.begin() + static_cast<long>(*start), bytes.begin() + static_cast<long>(scan.end));
        if (!scan.continues) return set;
        if (::access(VolumeName(firstPath, index + 1).c_str(), F_OK) != 0)
            throw BuildError(path + ": the archive continues in " + VolumeName(firstPath, index + 1) + ", which cannot be read");
    }
}

}  // namespace kevra::tool
