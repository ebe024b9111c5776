// Where one block ends and the next begins. Each block pays for its header
// (about a hundred bytes), but codes tuned to parts whose statistics differ
// may win that back; the splitter weighs the two by the blocks' exact cost.
#pragma once

#include <cstddef>
#include <vector>

#include "lib/bit_writer.h"
#include "lib/block_writer.h"

namespace kevra::tool {

// The ends of the blocks that `n` tokens are best written as, the last
// being `n`: the range is cut in two where the two
// sides cost least, each side again, as long as a cut pays. Cuts fall on
// multiples of `chunkTokens`.
std::vector<size_t> BlockEnds(const Token* tokens, size_t n, size_t chunkTokens);

// Takes tokens as the parser makes them and writes them as blocks: up to a
// block's most tokens are held and split by BlockEnds; every block but the
// last of the range is written, and the last is weighed again with the
// tokens that follow it.
class BlockSplitter {
public:
    explicit BlockSplitter(size_t chunkTokens) : chunkTokens_(chunkTokens) {}

    void Add(const std::vector<Token>& tokens, BitWriter& out);
    // Writes the blocks left but the last, whose tokens go to `lastBlock`.
    void Finish(BitWriter& out, std::vector<Token>& lastBlock);

private:
    void Decide(bool ended, BitWriter& out, std::vector<Token>* lastBlock);

    size_t chunkTokens_;
    std::vector<Token> pending_;
};

}  // namespace kevra::tool
