// The LZ77 half of the encoder: turns input bytes into literal/length
// symbols and distances for the decoder's 26,624-byte window. The parsers
// take their input as it arrives and keep only the window behind the
// position being parsed, so memory stays bounded whatever the input size.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "format/arj_format.h"

namespace kevra::tool {

struct Token {
    uint16_t symbol;    // 0-255 literal, 256-509 match of length symbol - 253
    uint16_t distance;  // 1..26,624 for a match, 0 for a literal
};

constexpr int MatchLength(const Token& t) { return t.symbol - MatchLengthBias; }

// How the parser chooses: the longest match at each position (greedy), the
// longer of it and the next position's (lazy), or the cheapest path in
// coded bits through every position's matches (optimal).
enum class ParseKind { Greedy, Lazy, Optimal };

// How hard the encoder searches. Larger figures (a smaller split chunk)
// give smaller output at the cost of time; each method's row is in
// EffortForMethod.
struct ParseEffort {
    ParseKind kind;
    int maxChain;     // candidates examined per search (hash chain, or tree depth when optimal)
    int niceLength;   // a match this long ends the search
    int lazyUpTo;     // lazy: no look at the next position when the match is this long
    int goodLength;   // lazy: a quarter of the chain for the look when the match is this long
    int passes;       // optimal: parses of each segment, each priced by the one before
    int blockPasses;  // optimal: rounds of cutting the parse into blocks and parsing each block again under its own prices
    int splitChunk;   // tokens between the points at which the block splitter may cut
};

ParseEffort EffortForMethod(int method);

// The input seen so far, addressed by position from the start of the
// stream. Bytes before the oldest position still needed are dropped.
class InputWindow {
public:
    void Append(const uint8_t* data, size_t size);
    void Finish() { finished_ = true; }
    // Keeps the window of history behind `position` and drops what lies before.
    void Release(size_t position);
    const uint8_t* At(size_t position) const { return bytes_.data() + (position - base_); }
    size_t End() const { return base_ + bytes_.size(); }

    // Whether a parser may decide at `position` (with `span` more bytes
    // to parse behind it): all it can look at is there, so its choice is
    // the one it would make with the whole input.
    bool Ready(size_t position, size_t span = 0) const {
        return finished_ ? position < End() : position + span + Lookahead <= End();
    }
    // Bytes a parse step at one position may read ahead of it (a match at
    // it, a lazy look at the next and the inserts of the match taken).
    static constexpr size_t Lookahead = 2 * MaxMatchLength + 2;

private:
    std::vector<uint8_t> bytes_;
    size_t base_ = 0;
    bool finished_ = false;
};

// Turns the input into tokens as it becomes available: Parse() appends the
// tokens of every position that can be decided now, and at the end of the
// input (after InputWindow::Finish) the rest. The tokens never depend on
// how the input was cut into pieces.
//
// The optimal parser prices its tokens by the blocks they will be written
// in, so it chooses those blocks too: it appends to `blockEnds` the index
// in `out` just past each block's last token. The others leave `blockEnds`
// alone and the blocks to the BlockSplitter.
class Parser {
public:
    virtual ~Parser() = default;
    virtual void Parse(std::vector<Token>& out, std::vector<size_t>& blockEnds) = 0;
    // Takes the positions before `start` as history: later matches may
    // reach back into them, but no tokens are made for them. Called once,
    // before the first Parse, with at least `start` + 2 bytes in the input
    // (or the input finished).
    virtual void Prime(size_t start) = 0;
    // The oldest position the parser may still read (matches reach back a
    // window from it).
    virtual size_t OldestNeeded() const = 0;
};

std::unique_ptr<Parser> MakeParser(const InputWindow& input, const ParseEffort& effort);

// Distance class of a distance (1..65,536) and its extra bits.
struct DistanceCode {
    int cls;
    int extraBits;
    uint32_t extra;
};
inline DistanceCode ClassifyDistance(uint32_t distance) {
    const uint32_t value = distance - 1;
    if (value == 0) return {0, 0, 0};
    const int cls = std::bit_width(value);  // value in [2^(cls-1), 2^cls)
    return {cls, cls - 1, value - (1u << (cls - 1))};
}

}  // namespace kevra::tool
