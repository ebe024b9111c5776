#include "lib/block_splitter.h"

#include <algorithm>

namespace kevra::tool {

namespace {

TokenCounts Difference(const TokenCounts& whole, const TokenCounts& part) {
    TokenCounts rest;
    for (size_t s = 0; s < rest.symbols.size(); ++s) rest.symbols[s] = whole.symbols[s] - part.symbols[s];
    for (size_t k = 0; k < rest.distances.size(); ++k) rest.distances[k] = whole.distances[k] - part.distances[k];
    rest.total = whole.total - part.total;
    return rest;
}

// Splits a range of tokens at chunk boundaries. Counts are taken from the
// tokens as they are needed: a chunk's tokens add up faster than a record
// of counts per chunk would, and take no memory.
class RangeSplitter {
public:
    RangeSplitter(const Token* tokens, size_t n, size_t chunkTokens)
        : tokens_(tokens), n_(n), chunkTokens_(chunkTokens), chunkCount_((n + chunkTokens - 1) / chunkTokens) {}

    std::vector<size_t> Ends() {
        TokenCounts whole;
        AddChunks(whole, 0, chunkCount_);
        ends_.clear();
        Split(0, chunkCount_, whole, BlockCost(whole));
        return ends_;
    }

private:
    // Costing a cut is the expensive part: every Step-th boundary is tried
    // first, then every Step-th of a step around the best, down to single
    // chunks.
    static constexpr size_t Step = 8;

    // A cut and what its two sides cost.
    struct Cut {
        size_t at;  // chunk index of the second side's start; 0 for none
        uint64_t cost;
        uint64_t leftCost, rightCost;
    };

    // Appends the block ends of chunks [first, end), whose tokens have
    // `counts` and cost `cost` as one block.
    void Split(size_t first, size_t end, const TokenCounts& counts, uint64_t cost) {
        Cut best{0, cost, 0, 0};
        size_t step = 1;
        while (step * Step * 4 <= end - first) step *= Step;
        TryCuts(first, first + step, end, step, counts, best);
        while (step > 1 && best.at != 0) {
            const size_t wider = step;
            step /= Step;
            TryCuts(first, std::max(first + step, best.at - wider + step), std::min(end, best.at + wider), step, counts, best);
        }
        if (best.at == 0) {
            ends_.push_back(std::min(n_, end * chunkTokens_));
            return;
        }
        const Cut chosen = best;
        TokenCounts left;
        AddChunks(left, first, chosen.at);
        Split(first, chosen.at, left, chosen.leftCost);
        Split(chosen.at, end, Difference(counts, left), chosen.rightCost);
    }

    // Tries the cuts at from, from + step, ... below `to` in the range that
    // begins at chunk `first` and holds `counts`; keeps a cheaper one in `best`.
    void TryCuts(size_t first, size_t from, size_t to, size_t step, const TokenCounts& counts, Cut& best) const {
        TokenCounts left;
        size_t counted = first;
        for (size_t at = from; at < to; at += step) {
            AddChunks(left, counted, at);
            counted = at;
            const uint64_t leftCost = BlockCost(left);
            if (leftCost >= best.cost) continue;
            const uint64_t rightCost = BlockCost(Difference(counts, left));
            if (leftCost + rightCost < best.cost) best = {at, leftCost + rightCost, leftCost, rightCost};
        }
    }

    // Adds the tokens of chunks [from, to) to `counts`.
    void AddChunks(TokenCounts& counts, size_t from, size_t to) const {
        const size_t begin = from * chunkTokens_, end = std::min(n_, to * chunkTokens_);
        if (end > begin) counts.Add(tokens_ + begin, end - begin);
    }

    const Token* tokens_;
    size_t n_;
    size_t chunkTokens_;
    size_t chunkCount_;
    std::vector<size_t> ends_;
};

}  // namespace

std::vector<size_t> BlockEnds(const Token* tokens, size_t n, size_t chunkTokens) {
    if (n == 0) return {};
    return RangeSplitter(tokens, n, chunkTokens).Ends();
}

void BlockSplitter::Add(const std::vector<Token>& tokens, BitWriter& out) {
    pending_.insert(pending_.end(), tokens.begin(), tokens.end());
    Decide(false, out, nullptr);
}

void BlockSplitter::Finish(BitWriter& out, std::vector<Token>& lastBlock) {
    lastBlock.clear();
    Decide(true, out, &lastBlock);
}

// Splits while a full range is held (or, at the end, what is left).
void BlockSplitter::Decide(bool ended, BitWriter& out, std::vector<Token>* lastBlock) {
    while (!pending_.empty() && (ended || pending_.size() >= MaxBlockSymbols)) {
        const std::vector<size_t> ends = BlockEnds(pending_.data(), std::min(pending_.size(), MaxBlockSymbols), chunkTokens_);
        // The range's last block may go on past it: unless the input ended
        // (or the block is as long as a block can be), it stays pending.
        const size_t written = ended || ends.size() == 1 ? ends.back() : ends[ends.size() - 2];
        for (size_t i = 0, start = 0; i < ends.size() && ends[i] <= written; start = ends[i++]) {
            if (lastBlock && ends[i] == pending_.size())
                lastBlock->assign(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
            else
                WriteBlock(out, pending_.data() + start, ends[i] - start);
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(written));
    }
}

}  // namespace kevra::tool
