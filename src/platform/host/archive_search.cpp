#include "platform/host/archive_search.h"

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "format/arj_format.h"

namespace archivesearch {
namespace {

constexpr size_t FileTypeOffset = offsetof(BasicHeaderFields, FileType);

// Read this much at a time: large enough that the reads cost nothing next
// to the scan, small enough to stay out of the way.
constexpr size_t BlockSize = 1 << 20;

constexpr std::array<uint32_t, 256> CrcTable = [] {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (Crc32Polynomial & (0u - (r & 1)));
        table[i] = r;
    }
    return table;
}();

uint32_t Crc32(const uint8_t* bytes, size_t count) {
    uint32_t r = 0xFFFFFFFFu;
    while (count--) r = CrcTable[(r ^ *bytes++) & 0xFF] ^ (r >> 8);
    return ~r;
}

}  // namespace

uint32_t Little32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

ssize_t ReadFully(int fd, uint8_t* into, size_t count, uint64_t offset) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool IsMainHeader(const uint8_t* bytes, size_t available) {
    if (available < HeaderPreludeSize || bytes[0] != HeaderIdFirstByte || bytes[1] != HeaderIdSecondByte) return false;
    size_t size = bytes[2] | bytes[3] << 8;
    // The fixed part and the NULs that end the archive's name and comment.
    if (size < SmallestFirstHeaderSize + 2 || size > MaxBasicHeaderSize) return false;
    if (available < HeaderPreludeSize + size + HeaderCrcSize) return false;
    const uint8_t* basic = bytes + HeaderPreludeSize;
    size_t nameAt = basic[0];
    if (nameAt < SmallestFirstHeaderSize || nameAt + 2 > size || basic[FileTypeOffset] != MainHeaderFileType) return false;
    const uint8_t* end = basic + size;
    auto nameEnd = static_cast<const uint8_t*>(std::memchr(basic + nameAt, 0, size - nameAt));
    if (!nameEnd || nameEnd + 1 == end || !std::memchr(nameEnd + 1, 0, end - (nameEnd + 1))) return false;
    return Crc32(basic, size) == Little32(end);
}

std::optional<uint64_t> FindArchive(int fd) {
    // The buffer holds the bytes not yet looked at from a previous block
    // (fewer than one header) followed by the next block.
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[LongestMainHeader + BlockSize]);
    uint64_t bufferStart = 0;  // the file position of buffer[0]
    size_t held = 0;
    for (;;) {
        ssize_t got = ReadFully(fd, buffer.get() + held, BlockSize, bufferStart + held);
        if (got < 0) return std::nullopt;
        held += static_cast<size_t>(got);
        bool atEnd = static_cast<size_t>(got) < BlockSize;
        // Mid-file a position is looked at only once a whole header behind
        // it is in hand; at the end every position is.
        size_t scanEnd = atEnd ? held : held - (LongestMainHeader - 1);
        for (size_t at = 0; at < scanEnd; ++at) {
            auto found = static_cast<const uint8_t*>(std::memchr(buffer.get() + at, HeaderIdFirstByte, scanEnd - at));
            if (!found) break;
            at = static_cast<size_t>(found - buffer.get());
            if (bufferStart + at > SearchLimit) return std::nullopt;
            if (IsMainHeader(found, held - at)) return bufferStart + at;
        }
        if (atEnd || bufferStart + scanEnd > SearchLimit) return std::nullopt;
        std::memmove(buffer.get(), buffer.get() + scanEnd, held - scanEnd);
        bufferStart += scanEnd;
        held -= scanEnd;
    }
}

}  // namespace archivesearch
