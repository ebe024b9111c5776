/*
 * Turns bytes into one compressed bit stream made of segments. StreamEncoder buffers input into
 * segments and encodes each one with EncodeSegment, passing the bytes before it as history.
 * EncodeSegment feeds the parser in pieces, lets the block splitter write blocks, and writes the
 * last block normally while recording where it starts. SegmentJoiner concatenates segments bit by
 * bit and holds back the newest one, so that once that segment proves to be the last, its last
 * block is rewritten in the chosen ending form.
 */
#include "lib/encoder.h"

#include <algorithm>
#include <stdexcept>

#include "lib/bit_writer.h"
#include "lib/block_splitter.h"
#include "lib/block_writer.h"
#include "lib/lz_parser.h"

namespace kevra::tool {

namespace {

// A segment is parsed in pieces of this size, so that the tokens waiting
// for their block stay few.
constexpr size_t FeedPiece = size_t{1} << 18;

// Parses what the input allows, writes the blocks that are decided (by the
// parser, or else by the block splitter) and drops the input no longer
// needed.
void Advance(InputWindow& input, Parser& parser, BlockSplitter& blocks, BitWriter& bits, std::vector<Token>& tokens,
             std::vector<size_t>& blockEnds) {
    // The vectors are reused across calls and hold only this call's tokens and block ends.
    tokens.clear();
    blockEnds.clear();
    parser.Parse(tokens, blockEnds);
    blocks.Add(tokens, blockEnds, bits);
    input.Release(parser.OldestNeeded());
}

}  // namespace

EncodedBits EncodeSegment(const uint8_t* input, size_t historySize, size_t size, int method) {
    if (method < 1 || method > 3) throw std::invalid_argument("compression method must be 1, 2 or 3");
    InputWindow window;
    const ParseEffort effort = EffortForMethod(method);
    std::unique_ptr<Parser> parser = MakeParser(window, effort);
    BlockSplitter blocks(SplitRuleFor(effort));
    BitWriter bits;
    std::vector<Token> tokens;
    std::vector<size_t> blockEnds;
    // History and the first piece go in together: priming reads two bytes
    // past the history.
    size_t fed = std::min(FeedPiece, size);
    window.Append(input, historySize + fed);
    if (fed == size) window.Finish();
    parser->Prime(historySize);
    Advance(window, *parser, blocks, bits, tokens, blockEnds);
    while (fed < size) {
        const size_t piece = std::min(FeedPiece, size - fed);
        window.Append(input + historySize + fed, piece);
        fed += piece;
        if (fed == size) window.Finish();
        Advance(window, *parser, blocks, bits, tokens, blockEnds);
    }
    EncodedBits out;
    // The splitter hands back the final tokens in lastBlock; they are written here as an ordinary
    // block, and lastBlockAt lets the joiner cut them off later.
    blocks.Finish(bits, out.lastBlock);
    out.lastBlockAt = bits.BitCount();
    if (!out.lastBlock.empty()) WriteBlock(bits, out.lastBlock.data(), out.lastBlock.size());
    out.bitCount = bits.BitCount();
    out.bytes = bits.Finish();
    return out;
}

void SegmentJoiner::Add(const EncodedBits& segment, std::vector<uint8_t>& out) {
    // The held segment proved not to be the last, so all its bits go out, with its last block in
    // ordinary form.
    Append(held_, held_.bitCount, out);
    held_ = segment;
}

uint64_t SegmentJoiner::BitsIfLast(const EncodedBits& segment) const {
    // This is where the segment's last block would start, and the ending chosen for that start
    // adds its bits.
    const uint64_t before = BitCount() + segment.lastBlockAt;
    if (segment.lastBlock.empty()) return before;
    return before + ChooseEnding(segment.lastBlock.data(), segment.lastBlock.size(), before).bits;
}

void SegmentJoiner::Finish(std::vector<uint8_t>& out) {
    // Only the bits up to the last block go out here; bitCount_ is then that block's start in the
    // whole stream, which ChooseEnding needs.
    Append(held_, held_.lastBlockAt, out);
    if (!held_.lastBlock.empty()) {
        const Token* tokens = held_.lastBlock.data();
        const size_t count = held_.lastBlock.size();
        BitWriter ending;
        WriteEnding(ending, tokens, count, ChooseEnding(tokens, count, bitCount_));
        EncodedBits tail;
        tail.bitCount = ending.BitCount();
        tail.bytes = ending.Finish();
        Append(tail, tail.bitCount, out);
    }
    held_ = {};
    // A partial final byte goes out with its unused low bits zero.
    if (pendingBits_ > 0) out.push_back(pending_);
    pending_ = 0;
    pendingBits_ = 0;
}

// Appends the first `bits` bits of `segment`.
void SegmentJoiner::Append(const EncodedBits& segment, uint64_t bits, std::vector<uint8_t>& out) {
    const uint64_t whole = bits / 8;
    const int rest = static_cast<int>(bits % 8);
    if (pendingBits_ == 0) {
        out.insert(out.end(), segment.bytes.begin(), segment.bytes.begin() + static_cast<std::ptrdiff_t>(whole));
    } else {
        // Each byte splits across two output bytes: with 3 bits pending, the top 5 bits of b fill
        // the pending byte, and its low 3 bits become the new pending top bits.
        const int shift = pendingBits_;
        for (uint64_t i = 0; i < whole; ++i) {
            const uint8_t b = segment.bytes[i];
            out.push_back(static_cast<uint8_t>(pending_ | (b >> shift)));
            pending_ = static_cast<uint8_t>(b << (8 - shift));
        }
    }
    if (rest > 0) {  // the last bits, high-aligned in their byte
        // After the cast, 0xFF00 >> rest keeps the top rest bits, 0xE0 for rest 3; with 6 bits
        // pending plus 3, one byte goes out and 1 bit stays pending.
        const uint8_t last = static_cast<uint8_t>(segment.bytes[whole] & (0xFF00 >> rest));
        pending_ = static_cast<uint8_t>(pending_ | (last >> pendingBits_));
        if (pendingBits_ + rest >= 8) {
            out.push_back(pending_);
            pending_ = static_cast<uint8_t>(last << (8 - pendingBits_));
        }
        pendingBits_ = (pendingBits_ + rest) % 8;
    }
    bitCount_ += bits;
}

struct StreamEncoder::State {
    explicit State(int method) : method(method) {}

    // Encodes the full segment and keeps its last window as the next one's history.
    void EncodeBuffered(std::vector<uint8_t>& out) {
        joiner.Add(EncodeSegment(buffer.data(), historySize, buffer.size() - historySize, method), out);
        // Up to WindowSize trailing bytes stay as history for the next segment.
        const size_t keep = std::min<size_t>(buffer.size(), WindowSize);
        buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
        historySize = keep;
    }

    int method;
    std::vector<uint8_t> buffer;  // history, then the segment so far
    size_t historySize = 0;
    SegmentJoiner joiner;
};

StreamEncoder::StreamEncoder(int method) {
    if (method < 1 || method > 3) throw std::invalid_argument("compression method must be 1, 2 or 3");
    state_ = std::make_unique<State>(method);
}

StreamEncoder::~StreamEncoder() = default;

void StreamEncoder::Write(const uint8_t* data, size_t size, std::vector<uint8_t>& out) {
    State& s = *state_;
    while (size > 0) {
        // Takes only what fills the buffer to history plus SegmentSize, so every segment but the
        // last is exactly SegmentSize bytes.
        const size_t take = std::min(size, s.historySize + SegmentSize - s.buffer.size());
        s.buffer.insert(s.buffer.end(), data, data + take);
        data += take;
        size -= take;
        if (s.buffer.size() == s.historySize + SegmentSize) s.EncodeBuffered(out);
    }
}

void StreamEncoder::Finish(std::vector<uint8_t>& out) {
    State& s = *state_;
    // A partial segment is encoded only if it holds bytes beyond the history; the joiner then ends
    // the stream on the segment it holds.
    if (s.buffer.size() > s.historySize) s.EncodeBuffered(out);
    s.joiner.Finish(out);
}

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int method) {
    StreamEncoder encoder(method);
    std::vector<uint8_t> out;
    encoder.Write(data, size, out);
    encoder.Finish(out);
    return out;
}

}  // namespace kevra::tool
