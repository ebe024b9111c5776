/*
 * Computes the archive's CRC-32 a byte at a time, using a 256-entry table built at compile time.
 */
#include "lib/crc32.h"

#include <array>

#include "format/arj_format.h"

namespace kevra::tool {

namespace {

constexpr std::array<uint32_t, 256> MakeTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        // Each entry is byte i put through eight reflected shift-and-xor steps.
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ Crc32Polynomial : r >> 1;
        table[i] = r;
    }
    return table;
}

constexpr std::array<uint32_t, 256> Table = MakeTable();

}  // namespace

uint32_t Crc32Update(uint32_t running, const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) running = Table[(running ^ data[i]) & 0xFF] ^ (running >> 8);
    return running;
}

}  // namespace kevra::tool
