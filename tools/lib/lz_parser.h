// The LZ77 half of the encoder: turns input bytes into literal/length
// symbols and distances for the decoder's 26,624-byte window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format/arj_format.h"

namespace kevra::tool {

struct Token {
    uint16_t symbol;    // 0-255 literal, 256-509 match of length symbol - 253
    uint16_t distance;  // 1..26,624 for a match, 0 for a literal
};

constexpr int MatchLength(const Token& t) { return t.symbol - MatchLengthBias; }

// How hard the parser searches. Larger chains and lazy matching give smaller
// output at the cost of time.
struct ParseEffort {
    int maxChain;       // hash-chain candidates examined per position
    int niceLength;     // stop searching once a match this long is found
    bool lazy;          // defer a match by one byte when the next is longer
    int lazyGoodEnough; // no lazy look when the current match is this long
    bool optimal = false;  // price-driven parse instead of greedy or lazy
};

ParseEffort EffortForMethod(int method);

std::vector<Token> ParseLz77(const uint8_t* data, size_t size, const ParseEffort& effort);

// A parse that minimises the coded size under prices taken from a first
// parse (slower, smaller output).
std::vector<Token> ParseOptimal(const uint8_t* data, size_t size, const ParseEffort& effort);

// Distance class of a distance (1..65,536) and its extra bits.
struct DistanceCode {
    int cls;
    int extraBits;
    uint32_t extra;
};
DistanceCode ClassifyDistance(uint32_t distance);

}  // namespace kevra::tool
