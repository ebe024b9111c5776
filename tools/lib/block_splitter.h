// Where one block ends and the next begins. Each block pays for its header
// (about a hundred bytes), but codes tuned to parts whose statistics differ
// may win that back; the splitter weighs the two by the blocks' exact cost.
#pragma once

#include <cstddef>
#include <vector>

#include "lib/bit_writer.h"
#include "lib/block_writer.h"

namespace kevra::tool {

// Where the splitter may cut and what decides a cut.
struct SplitRule {
    size_t chunkTokens;  // cuts fall on multiples of this
    CodeChoice codes;    // the codes whose exact cost a cut must lower
};

// The rule of a method's effort: priced codes (slower to build, and near
// what blocks are written with) decide the cuts of the optimal parse.
inline SplitRule SplitRuleFor(const ParseEffort& effort) {
    return {static_cast<size_t>(effort.splitChunk),
            effort.kind == ParseKind::Optimal ? CodeChoice::PricedQuickly : CodeChoice::Huffman};
}

// The ends of the blocks that `n` tokens are best written as, the last
// being `n`: the range is cut in two where the two sides cost least (by an
// estimate), each side again, as long as a cut pays.
std::vector<size_t> BlockEnds(const Token* tokens, size_t n, SplitRule rule);

// The blocks that the first of `n` tokens are written as: up to a block's
// most tokens are split by BlockEnds. The last of those blocks may go on
// past them, so it is left out (to be weighed again with the tokens that
// follow) unless the tokens end there (`ended`) or it is the only one.
std::vector<size_t> DecidedBlockEnds(const Token* tokens, size_t n, bool ended, SplitRule rule);

// All the blocks that `n` tokens are written as (none longer than a block
// can be), range by range as the BlockSplitter below decides them.
std::vector<size_t> SplitIntoBlocks(const Token* tokens, size_t n, SplitRule rule);

// Takes tokens as the parser makes them and writes them as blocks. Where
// the parser chose the blocks (`chosenEnds`, as Parser::Parse gives them)
// they are written so. Otherwise up to a block's most tokens are held and
// split by BlockEnds; every block but the last of the range is written, and
// the last is weighed again with the tokens that follow it.
class BlockSplitter {
public:
    explicit BlockSplitter(SplitRule rule) : rule_(rule) {}

    void Add(const std::vector<Token>& tokens, const std::vector<size_t>& chosenEnds, BitWriter& out);
    // Writes the blocks left but the last, whose tokens go to `lastBlock`.
    void Finish(BitWriter& out, std::vector<Token>& lastBlock);

private:
    void Decide(bool ended, BitWriter& out, std::vector<Token>* lastBlock);

    SplitRule rule_;
    std::vector<Token> pending_;  // tokens whose blocks are not decided yet
    std::vector<Token> held_;     // the last block chosen by the parser so far
};

}  // namespace kevra::tool
