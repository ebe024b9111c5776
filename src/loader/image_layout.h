// Reading the self-extracting file's MZ header: where the load image ends
// (the compressed module begins there) and where the entry code starts (the
// Loader's head block, with BuildParameters last, ends right before it).
// Used by the host edition and the builder; the DOS edition knows both
// places as constants of its own image.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace image_layout {

// The MZ header the builder writes: 32 bytes, no relocation entries.
constexpr uint32_t MzHeaderSize = 32;

constexpr uint16_t Read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

constexpr bool IsMz(const uint8_t* header, size_t size) { return size >= MzHeaderSize && header[0] == 'M' && header[1] == 'Z'; }

// File offset of the load image's end: pages × 512, less the unused part of
// the last page.
constexpr uint32_t LoadImageEnd(const uint8_t* header) {
    uint32_t pages = Read16(header + 4);
    uint32_t lastPage = Read16(header + 2);
    return lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
}

// File offset of the first instruction: the header's size plus the entry
// point's distance from the load segment (CS:IP relative to it, wrapping at
// 1 MB, so CS = 0xFFF0 names the program segment prefix).
constexpr uint32_t EntryFileOffset(const uint8_t* header) {
    uint32_t headerBytes = static_cast<uint32_t>(Read16(header + 8)) * 16;
    uint32_t linear = (static_cast<uint32_t>(Read16(header + 22)) * 16 + Read16(header + 20)) & 0xFFFFF;
    return headerBytes + linear;
}

// The Loader's head block (LoaderHead) ends at the entry code, with
// BuildParameters last. Readers that do not know the record use these sizes;
// loader/shared_context.h ties them to the records.
constexpr uint32_t HeadBlockSize = 13 + 2 + 14 + 11 + 4 + 12 + 10;
constexpr uint32_t BuildParametersSize = 10;

}  // namespace image_layout
