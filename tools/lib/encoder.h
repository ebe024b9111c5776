// The project's encoder of the ARJ method 1-3 stream format: LZ77 over the
// decoder's 26,624-byte window, static Huffman codes per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kevra::tool {

// The input is cut into segments of SegmentSize bytes. Each is parsed with
// the window of input before it as history and ends its last block, so that
// segments are encoded independently (on several threads at once) and their
// bits joined into one stream. Every way of encoding uses this cut, so the
// stream is the same however many threads made it. 256 KB balances the
// threads' work on a few large files; measured against 1 MB segments it
// costs no size (under 0.01 %) and no time.
constexpr size_t SegmentSize = size_t{1} << 18;

// Bits of a segment's encoding, the last byte padded with zero bits.
struct EncodedBits {
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;
};

// Encodes the `size` bytes at input + historySize, with the `historySize`
// bytes before them (at most a window) as history that matches may reach.
EncodedBits EncodeSegment(const uint8_t* input, size_t historySize, size_t size, int method);

// Joins the segments' bits, in order, into one byte stream.
class SegmentJoiner {
public:
    // Appends the bytes completed by `segment` to `out`.
    void Add(const EncodedBits& segment, std::vector<uint8_t>& out);
    // Appends the last, zero-padded byte (if any) to `out`.
    void Finish(std::vector<uint8_t>& out);
    uint64_t BitCount() const { return bitCount_; }
    // Bytes the stream would take if it ended here.
    uint64_t ByteCount() const { return (bitCount_ + 7) / 8; }

private:
    uint8_t pending_ = 0;  // the high `pendingBits` bits hold the last byte's start
    int pendingBits_ = 0;
    uint64_t bitCount_ = 0;
};

// Compresses one stream fed in pieces of any size, on the calling thread.
// It holds one segment and its history at most, so memory stays bounded
// however long the input; the bytes are the same however the input is cut.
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
