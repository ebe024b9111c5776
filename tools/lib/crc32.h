// The archive format's CRC-32 (reflected, polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kevra::tool {

// Folds bytes into a running value that starts at all ones.
uint32_t Crc32Update(uint32_t running, const uint8_t* data, size_t size);

// The finished CRC-32 (started at all ones, complemented at the end), the
// value stored in headers.
inline uint32_t Crc32(const uint8_t* data, size_t size) { return ~Crc32Update(0xFFFFFFFFu, data, size); }

}  // namespace kevra::tool
