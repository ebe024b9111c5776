// The project's encoder of the ARJ method 1-3 stream format: LZ77 over the
// decoder's 26,624-byte window, static Huffman codes per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kevra::tool {

// Compresses one stream fed in pieces of any size. It holds the window,
// one parse segment and one block at most, so memory stays bounded however
// long the input; the bytes are the same however the input is cut.
// `method` 1 searches hardest (smallest output), 3 is fastest; all three
// produce the same format.
class StreamEncoder {
public:
    explicit StreamEncoder(int method);
    ~StreamEncoder();
    StreamEncoder(const StreamEncoder&) = delete;
    StreamEncoder& operator=(const StreamEncoder&) = delete;

    // Takes more input; appends the compressed bytes completed so far to `out`.
    void Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out);
    // Ends the input and appends the rest of the stream to `out`.
    void Finish(std::vector<uint8_t>& out);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Compresses `size` bytes into one stream that the engine decodes to exactly
// those bytes. An empty input gives an empty stream.
std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int method);

inline std::vector<uint8_t> Compress(const std::vector<uint8_t>& data, int method) {
    return Compress(data.data(), data.size(), method);
}

}  // namespace kevra::tool
