/*
 * Reads existing ARJ volumes by their headers alone. VolumeFile gives windowed random access to
 * one file. Find locates the main header behind any leading bytes. ScanVolume walks from there to
 * the end marker and skips member data by its compressed size. ReadArchiveSet chains volumes
 * through their continuation flags, adding up counts and keeping the first volume's head.
 * CopyVolume later streams each volume's span to a sink in bounded pieces.
 */
#include "lib/wrapped_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include "lib/arj_writer.h"
#include "lib/output_files.h"
#include "platform/host/archive_search.h"
#include "platform/host/host_paths.h"

namespace kevra::tool {

namespace {

constexpr size_t MostVolumes = 101;  // .A01 to .A99 and .A00 after the first

// A volume's file read where the walk needs it, through a window that holds
// any one header, so that the data between headers is never read.
class VolumeFile {
public:
    // Any failure to open or stat the file throws BuildError through Fail. The size is taken once,
    // here.
    explicit VolumeFile(const std::string& path) : path_(path) {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) Fail();
        size_ = static_cast<uint64_t>(st.st_size);
    }
    ~VolumeFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    VolumeFile(const VolumeFile&) = delete;
    VolumeFile& operator=(const VolumeFile&) = delete;

    int Descriptor() const { return fd_; }
    uint64_t Size() const { return size_; }

    // The `count` bytes at `at`, which the caller has checked lie in the
    // file; valid until the next call.
    const uint8_t* At(uint64_t at, size_t count) {
        // The window is refilled only when the requested range falls outside it. A refill starts
        // at `at` and reads up to 64 KiB, stopping at the file's end. With at = size-10 and count
        // 20, only 10 bytes remain, so it fails.
        if (at < windowStart_ || at + count > windowStart_ + windowSize_) {
            windowSize_ = static_cast<size_t>(std::min<uint64_t>(sizeof window_, size_ - at));
            windowStart_ = at;
            if (windowSize_ < count || !ReadFully(window_, windowSize_, at)) Fail();
        }
        return window_ + (at - windowStart_);
    }
    uint32_t Get(uint64_t at, int bytes) {
        const uint8_t* b = At(at, static_cast<size_t>(bytes));
        uint32_t v = 0;
        // Little-endian: the bytes 0x60 0xEA give 0xEA60.
        for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[i];
        return v;
    }

    // When errno is 0 it falls back to EIO, so a short read still prints a reason.
    [[noreturn]] void Fail() const { throw BuildError("cannot read " + path_ + ": " + std::strerror(errno ? errno : EIO)); }

    // Whether all `size` bytes at `at` were read.
    bool ReadFully(uint8_t* into, size_t size, uint64_t at) const {
        errno = 0;  // a file that ends early leaves none
        return archivesearch::ReadFully(fd_, into, size, at) == static_cast<ssize_t>(size);
    }

private:
    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    uint8_t window_[64 * 1024];  // more than a basic header and its CRC
    uint64_t windowStart_ = 0;
    size_t windowSize_ = 0;
};

// Where the archive in the file begins: behind any leading bytes, found as
// kevra finds it.
std::optional<uint64_t> Find(const VolumeFile& file) {
    // The search reads through the descriptor, so the descriptor is rewound to offset 0 first.
    if (::lseek(file.Descriptor(), 0, SEEK_SET) != 0) file.Fail();
    return archivesearch::FindArchive(file.Descriptor());
}

// Walks the archive in `b` whose main header is at `start`.
VolumeScan ScanVolume(VolumeFile& b, uint64_t start) {
    // The first header is the main header. Member headers follow it until a header of size 0,
    // which is the end marker.
    VolumeScan scan;
    uint64_t at = start;
    bool mainHeader = true;
    uint8_t lastFlags = 0;
    while (true) {
        if (at + HeaderPreludeSize > b.Size()) {
            scan.error = "the archive ends without its end marker";
            return scan;
        }
        size_t size = b.Get(at + 2, 2);
        // A size of 0 is the end marker, but it is refused as the first header, because an archive
        // needs a main header.
        if (b.Get(at, 2) != HeaderId || size > MaxBasicHeaderSize || (size == 0 && mainHeader)) {
            scan.error = "damaged header at offset " + std::to_string(at);
            return scan;
        }
        if (size == 0) {
            scan.end = at + HeaderPreludeSize;
            // The set continues if the main header says so or if the last member is split into the
            // next volume.
            scan.continues = scan.continues || (lastFlags & ContinuesInNextVolume);
            return scan;
        }
        uint64_t basic = at + HeaderPreludeSize;
        BasicHeaderFields h{};
        // The basic header and its CRC must lie inside the file and be at least as large as the
        // fixed fields copied into h.
        if (basic + size + HeaderCrcSize > b.Size() || size < sizeof h) {
            scan.error = "damaged header at offset " + std::to_string(at);
            return scan;
        }
        const uint8_t* header = b.At(basic, size + HeaderCrcSize);
        // The first header size, in header[0], must stay inside the header so the name offset used
        // below is in bounds.
        if (archivesearch::Little32(header + size) != Crc32(header, size) || header[0] > size) {
            scan.error = "damaged header at offset " + std::to_string(at);
            return scan;
        }
        std::memcpy(&h, header, sizeof h);
        std::string name;
        // Names are kept only for members that the extractor cannot unpack. strnlen keeps the read
        // inside the header.
        if (h.Method > LastCompressedMethod) {
            const char* text = reinterpret_cast<const char*>(header + h.FirstHeaderSize);
            name.assign(text, strnlen(text, size - h.FirstHeaderSize));
        }
        at = basic + size + HeaderCrcSize;
        for (size_t ext; at + 2 <= b.Size() && (ext = b.Get(at, 2)) != 0;) at += 2 + ext + HeaderCrcSize;
        at += 2;
        // The main header sets only continues and headEnd. It is never counted as a member.
        if (mainHeader) {
            scan.continues = h.Flags & ContinuesInNextVolume;
            scan.headEnd = at;
            mainHeader = false;
            continue;
        }
        // A member split over volumes is counted once, where it begins. originalBytes still adds
        // each piece's OriginalSize.
        if (!(h.Flags & ContinuesFromPreviousVolume)) ++scan.members;
        scan.originalBytes += h.OriginalSize;
        if (h.Method > LastCompressedMethod) scan.unpackable.push_back(name);
        lastFlags = h.Flags;
        // Member data is skipped without being read.
        at += h.CompressedSize;
    }
}

}  // namespace

VolumeScan ScanVolume(const std::string& path, uint64_t start) {
    // VolumeFile goes on the heap because of its 64 KiB window.
    auto file = std::make_unique<VolumeFile>(path);
    return ScanVolume(*file, start);
}

WrappedArchive ReadArchiveSet(const std::string& firstPath) {
    WrappedArchive set;
    // The loop ends only by the return at 338 or by a throw.
    for (size_t index = 0;; ++index) {
        std::string path = index == 0 ? firstPath : VolumeName(firstPath, index);
        if (index > MostVolumes) throw BuildError(firstPath + ": the archive goes on past " + VolumeName(firstPath, 100));
        auto file = std::make_unique<VolumeFile>(path);
        std::optional<uint64_t> start = Find(*file);
        if (!start) throw BuildError(path + ": no ARJ archive found in it");
        VolumeScan scan = ScanVolume(*file, *start);
        if (!scan.error.empty()) throw BuildError(path + ": " + scan.error);
        // The message names the first unpackable member and counts the rest.
        if (!scan.unpackable.empty())
            throw BuildError(path + ": " + hostpaths::Cp437ToUtf8(scan.unpackable[0]) +
                             " is packed with a method above 3, which the self-extractor cannot unpack" +
                             (scan.unpackable.size() > 1 ? " (and " + std::to_string(scan.unpackable.size() - 1) + " more)" : "") +
                             "; pack the files again with kevra-build -m 1 (or 0, 2, 3)");
        if (*start > 0) set.notes.push_back(path + ": " + std::to_string(*start) + " bytes before the archive left out");
        if (scan.end < file->Size())
            set.notes.push_back(path + ": " + std::to_string(file->Size() - scan.end) + " bytes behind the archive left out");
        if (index == 0) {
            // The head covers the main header and its extended headers, taken from the first
            // volume only.
            set.head.resize(static_cast<size_t>(scan.headEnd - *start));
            if (!file->ReadFully(set.head.data(), set.head.size(), *start)) file->Fail();
            set.headEnd = scan.headEnd;
        }
        set.members += scan.members;
        set.originalBytes += scan.originalBytes;
        set.volumes.push_back({path, *start, scan.end});
        if (!scan.continues) return set;
        // The next volume's existence is checked here, which gives a clearer message than
        // VolumeFile's failure would.
        if (::access(VolumeName(firstPath, index + 1).c_str(), F_OK) != 0)
            throw BuildError(path + ": the archive continues in " + VolumeName(firstPath, index + 1) + ", which cannot be read");
    }
}

void CopyVolume(const WrappedVolume& volume, uint64_t from, ByteSink& out) {
    VolumeFile file(volume.path);
    // end comes from the earlier scan, so a file that is now shorter has changed since then.
    if (file.Size() < volume.end) throw BuildError(volume.path + ": the file changed while it was being read");
    // A 1 MiB buffer keeps memory bounded whatever the volume's size.
    std::vector<uint8_t> piece(1 << 20);
    for (uint64_t at = from; at < volume.end;) {
        const size_t take = static_cast<size_t>(std::min<uint64_t>(piece.size(), volume.end - at));
        if (!file.ReadFully(piece.data(), take, at)) file.Fail();
        out.Write(piece.data(), take);
        at += take;
    }
}

}  // namespace kevra::tool
