#include "lib/block_splitter.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kevra::tool {

namespace {

// c * log2(c) in sixteenths of a bit: a table for the small counts, which
// most are.
uint64_t CountTimesLog(uint32_t c) {
    static const std::array<uint32_t, 4096> table = [] {
        std::array<uint32_t, 4096> t{};
        for (uint32_t k = 1; k < t.size(); ++k) t[k] = static_cast<uint32_t>(16 * k * std::log2(double(k)) + 0.5);
        return t;
    }();
    return c < table.size() ? table[c] : static_cast<uint64_t>(16 * c * std::log2(double(c)) + 0.5);
}

// What a range of tokens takes as one block, estimated in a fraction of
// the time its codes take to build: the entropy of its symbols and of its
// distance classes, the extra bits, and a header of a fixed part and a bit
// for each used symbol (the best guess on the bench corpus). The search for
// cuts weighs thousands of ranges with it; the cut it finds is then
// decided by the exact cost.
uint64_t EstimatedBits(const TokenCounts& counts) {
    constexpr uint64_t FixedHeaderBits = 60, BitsPerUsedSymbol = 1, BitsPerUsedDistance = 4;
    uint64_t bits = FixedHeaderBits;
    // Entropy in sixteenths: total * log(total) - sum of c * log(c).
    uint64_t symbols = 0, distances = 0, countLogs = 0;
    for (const uint32_t c : counts.symbols) {
        if (c == 0) continue;
        symbols += c;
        countLogs += CountTimesLog(c);
        bits += BitsPerUsedSymbol;
    }
    for (size_t k = 0; k < counts.distances.size(); ++k) {
        const uint32_t c = counts.distances[k];
        if (c == 0) continue;
        distances += c;
        countLogs += CountTimesLog(c);
        bits += BitsPerUsedDistance + uint64_t{c} * (k == 0 ? 0 : k - 1);
    }
    const uint64_t totalLogs = CountTimesLog(static_cast<uint32_t>(symbols)) + CountTimesLog(static_cast<uint32_t>(distances));
    return bits + (totalLogs - countLogs) / 16;
}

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
    RangeSplitter(const Token* tokens, size_t n, SplitRule rule)
        : tokens_(tokens), n_(n), chunkTokens_(rule.chunkTokens), codes_(rule.codes),
          chunkCount_((n + rule.chunkTokens - 1) / rule.chunkTokens) {}

    std::vector<size_t> Ends() {
        TokenCounts whole;
        AddChunks(whole, 0, chunkCount_);
        ends_.clear();
        Split(0, chunkCount_, whole, {EstimatedBits(whole), BlockCost(whole, codes_)});
        return ends_;
    }

private:
    // Costing a cut is the expensive part: every Step-th boundary is tried
    // first, then every Step-th of a step around the best, down to single
    // chunks.
    static constexpr size_t Step = 8;

    // What a range costs as one block: estimated, for the search, and
    // exactly (with the rule's codes), for the decision.
    struct Costs {
        uint64_t estimate, exact;
    };

    // A cut and the estimates of its two sides.
    struct Cut {
        size_t at;  // chunk index of the second side's start; 0 for none
        uint64_t cost;
        uint64_t leftCost, rightCost;
    };

    // Appends the block ends of chunks [first, end), whose tokens have
    // `counts` and cost `cost` as one block: the best cut by the estimate
    // is made if the two blocks cost less than one.
    void Split(size_t first, size_t end, const TokenCounts& counts, Costs cost) {
        Cut best{0, cost.estimate, 0, 0};
        size_t step = 1;
        while (step * Step * 4 <= end - first) step *= Step;
        TryCuts(first, first + step, end, step, counts, best);
        while (step > 1 && best.at != 0) {
            const size_t wider = step;
            step /= Step;
            TryCuts(first, std::max(first + step, best.at - wider + step), std::min(end, best.at + wider), step, counts, best);
        }
        TokenCounts left;
        Costs leftCost{}, rightCost{};
        if (best.at != 0) {
            AddChunks(left, first, best.at);
            leftCost = {best.leftCost, BlockCost(left, codes_)};
            rightCost = {best.rightCost, BlockCost(Difference(counts, left), codes_)};
        }
        if (best.at == 0 || leftCost.exact + rightCost.exact >= cost.exact) {
            ends_.push_back(std::min(n_, end * chunkTokens_));
            return;
        }
        const size_t at = best.at;
        Split(first, at, left, leftCost);
        Split(at, end, Difference(counts, left), rightCost);
    }

    // Tries the cuts at from, from + step, ... below `to` in the range that
    // begins at chunk `first` and holds `counts`; keeps a cheaper one in `best`.
    void TryCuts(size_t first, size_t from, size_t to, size_t step, const TokenCounts& counts, Cut& best) const {
        TokenCounts left;
        size_t counted = first;
        for (size_t at = from; at < to; at += step) {
            AddChunks(left, counted, at);
            counted = at;
            const uint64_t leftCost = EstimatedBits(left);
            if (leftCost >= best.cost) continue;
            const uint64_t rightCost = EstimatedBits(Difference(counts, left));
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
    CodeChoice codes_;
    size_t chunkCount_;
    std::vector<size_t> ends_;
};

}  // namespace

std::vector<size_t> BlockEnds(const Token* tokens, size_t n, SplitRule rule) {
    if (n == 0) return {};
    return RangeSplitter(tokens, n, rule).Ends();
}

std::vector<size_t> DecidedBlockEnds(const Token* tokens, size_t n, bool ended, SplitRule rule) {
    std::vector<size_t> ends = BlockEnds(tokens, std::min(n, MaxBlockSymbols), rule);
    if ((!ended || n > MaxBlockSymbols) && ends.size() > 1) ends.pop_back();
    return ends;
}

std::vector<size_t> SplitIntoBlocks(const Token* tokens, size_t n, SplitRule rule) {
    std::vector<size_t> all;
    for (size_t start = 0; start < n; start = all.back())
        for (const size_t end : DecidedBlockEnds(tokens + start, n - start, true, rule)) all.push_back(start + end);
    return all;
}

void BlockSplitter::Add(const std::vector<Token>& tokens, const std::vector<size_t>& chosenEnds, BitWriter& out) {
    if (chosenEnds.empty()) {
        pending_.insert(pending_.end(), tokens.begin(), tokens.end());
        Decide(false, out, nullptr);
        return;
    }
    if (!held_.empty()) WriteBlock(out, held_.data(), held_.size());
    size_t start = 0;
    for (size_t i = 0; i + 1 < chosenEnds.size(); start = chosenEnds[i++])
        WriteBlock(out, tokens.data() + start, chosenEnds[i] - start);
    held_.assign(tokens.begin() + static_cast<std::ptrdiff_t>(start), tokens.begin() + static_cast<std::ptrdiff_t>(chosenEnds.back()));
}

void BlockSplitter::Finish(BitWriter& out, std::vector<Token>& lastBlock) {
    lastBlock.clear();
    if (!held_.empty()) {
        lastBlock.swap(held_);
        return;
    }
    Decide(true, out, &lastBlock);
}

// Writes the blocks that can be decided while a full range is held (or, at
// the end, all; the very last then goes to `lastBlock`).
void BlockSplitter::Decide(bool ended, BitWriter& out, std::vector<Token>* lastBlock) {
    while (!pending_.empty() && (ended || pending_.size() >= MaxBlockSymbols)) {
        size_t start = 0;
        for (const size_t end : DecidedBlockEnds(pending_.data(), pending_.size(), ended, rule_)) {
            if (lastBlock && end == pending_.size())
                lastBlock->assign(pending_.begin() + static_cast<std::ptrdiff_t>(start), pending_.end());
            else
                WriteBlock(out, pending_.data() + start, end - start);
            start = end;
        }
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(start));
    }
}

}  // namespace kevra::tool
