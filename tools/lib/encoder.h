// The project's encoder of the ARJ method 1-3 stream format: LZ77 over the
// decoder's 26,624-byte window, static Huffman codes per block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "lib/lz_parser.h"

namespace kevra::tool {

// The input is cut into segments of SegmentSize bytes. Each is parsed with
// the window of input before it as history and ends its last block, so that
// segments are encoded independently (on several threads at once) and their
// bits joined into one stream. Every way of encoding uses this cut, so the
// stream is the same however many threads made it. 256 KB balances the
// threads' work on a few large files; measured against 1 MB segments it
// costs no size (under 0.01 %) and no time.
constexpr size_t SegmentSize = size_t{1} << 18;

// Bits of a segment's encoding, the last byte padded with zero bits. The
// last block is also kept as tokens: where the segment ends the stream,
// that block is written again in the form that ends it safely, which
// depends on where in a byte the block begins (see Ending).
struct EncodedBits {
    std::vector<uint8_t> bytes;
    uint64_t bitCount = 0;
    std::vector<Token> lastBlock;
    uint64_t lastBlockAt = 0;  // the bit where the last block begins
};

// Encodes the `size` bytes at input + historySize, with the `historySize`
// bytes before them (at most a window) as history that matches may reach.
EncodedBits EncodeSegment(const uint8_t* input, size_t historySize, size_t size, int method);

// Joins the segments' bits, in order, into one byte stream. The latest
// segment is held back until the next one comes: only then is it known
// whether it ends the stream.
class SegmentJoiner {
public:
    // Takes `segment` and appends the bytes completed before it to `out`.
    void Add(const EncodedBits& segment, std::vector<uint8_t>& out);
    // Ends the stream with the segment held and appends the rest to `out`.
    void Finish(std::vector<uint8_t>& out);
    // Bits of the segments taken, each as it is written when another follows.
    uint64_t BitCount() const { return bitCount_ + held_.bitCount; }
    // Bits of the stream if `segment` were added and ended it.
    uint64_t BitsIfLast(const EncodedBits& segment) const;

private:
    void Append(const EncodedBits& segment, uint64_t bits, std::vector<uint8_t>& out);

    EncodedBits held_;
    uint8_t pending_ = 0;  // the high `pendingBits` bits hold the last byte's start
    int pendingBits_ = 0;
    uint64_t bitCount_ = 0;  // appended to the output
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
