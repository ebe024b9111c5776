// The project's encoder of the ARJ method 1-3 stream format: LZ77 over the
// decoder's 26,624-byte window, static Huffman codes per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kevra::tool {

// Compresses `size` bytes into one stream that the engine decodes to exactly
// those bytes. `method` 1 searches hardest (smallest output), 3 is fastest;
// all three produce the same format. An empty input gives an empty stream.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int method);

inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int method) {
    return Compress(data.data(), data.size(), method);
}

}  // namespace kevra::tool
