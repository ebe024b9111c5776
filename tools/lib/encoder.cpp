#include "lib/encoder.h"

#include <stdexcept>

#include "lib/bit_writer.h"
#include "lib/block_writer.h"
#include "lib/lz_parser.h"

namespace kevra::tool {

namespace {

// Block boundaries: the tokens are cut into chunks, and a chunk joins the
// block before it when one block of both costs no more than two blocks
// (each block pays for its header, but a code tuned to each part may win).
constexpr size_t ChunkTokens = 1024;

std::vector<size_t> ChooseBlockEnds(const std::vector<Token>& tokens) {
    std::vector<size_t> ends;
    size_t blockStart = 0;
    size_t blockEnd = std::min(tokens.size(), ChunkTokens);
    uint64_t blockCost = BlockCost(tokens.data(), blockEnd);
    while (blockEnd < tokens.size()) {
        size_t chunkEnd = std::min(tokens.size(), blockEnd + ChunkTokens);
        uint64_t chunkCost = BlockCost(tokens.data() + blockEnd, chunkEnd - blockEnd);
        if (chunkEnd - blockStart <= MaxBlockSymbols) {
            uint64_t joinedCost = BlockCost(tokens.data() + blockStart, chunkEnd - blockStart);
            if (joinedCost <= blockCost + chunkCost) {
                blockEnd = chunkEnd;
                blockCost = joinedCost;
                continue;
            }
        }
        ends.push_back(blockEnd);
        blockStart = blockEnd;
        blockEnd = chunkEnd;
        blockCost = chunkCost;
    }
    ends.push_back(blockEnd);
    return ends;
}

}  // namespace

std::vector<uint8_t> Compress(const uint8_t* data, size_t size, int method) {
    if (method < 1 || method > 3) throw std::invalid_argument("compression method must be 1, 2 or 3");
    if (size == 0) return {};
    const ParseEffort effort = EffortForMethod(method);
    std::vector<Token> tokens = effort.optimal ? ParseOptimal(data, size, effort) : ParseLz77(data, size, effort);
    BitWriter out;
    size_t start = 0;
    for (size_t end : ChooseBlockEnds(tokens)) {
        WriteBlock(out, tokens.data() + start, end - start);
        start = end;
    }
    return out.Finish();
}

}  // namespace kevra::tool
