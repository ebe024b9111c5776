#include "lib/lz_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <cmath>

#include "lib/block_splitter.h"
#include "lib/block_writer.h"
#include "lib/match_finder.h"

namespace kevra::tool {

namespace {

// A three-byte match far back costs more than three literals.
inline bool WorthIt(const Match& m) { return m.length > MinMatchLength || (m.length == MinMatchLength && m.distance <= 4096); }

inline Token Literal(uint8_t b) { return {b, 0}; }
inline Token MatchToken(const Match& m) {
    return {static_cast<uint16_t>(m.length + MatchLengthBias), static_cast<uint16_t>(m.distance)};
}

}  // namespace

ParseEffort EffortForMethod(int method) {
    //                   kind          chain nice lazyUpTo good passes blockPasses splitChunk
    switch (method) {
        case 1: return {ParseKind::Optimal, 32, 128, 0, 0, 1, 3, 8};
        case 2: return {ParseKind::Lazy, 512, 256, 256, 64, 0, 0, 128};
        default: return {ParseKind::Lazy, 64, 128, 16, 8, 0, 0, 512};
    }
}

namespace {

// Greedy or lazy matching, one token per step.
class Lz77Parser : public Parser {
public:
    Lz77Parser(const InputWindow& input, const ParseEffort& effort) : input_(input), effort_(effort), chains_(input) {}

    void Parse(std::vector<Token>& out, std::vector<size_t>&) override {
        while (input_.Ready(position_)) {
            if (effort_.kind == ParseKind::Lazy)
                LazyStep(out);
            else
                GreedyStep(out);
        }
    }
    size_t OldestNeeded() const override { return position_; }
    void Prime(size_t start) override {
        for (; position_ < start; ++position_) chains_.Insert(position_);
    }

private:
    Match Longest(size_t pos, int atLeast, int chain) const {
        return chains_.Longest(pos, atLeast, chain, effort_.niceLength);
    }

    void GreedyStep(std::vector<Token>& out) {
        Match m = Longest(position_, 0, effort_.maxChain);
        if (WorthIt(m)) {
            out.push_back(MatchToken(m));
            for (int i = 0; i < m.length; ++i) chains_.Insert(position_ + i);
            position_ += m.length;
        } else {
            out.push_back(Literal(*input_.At(position_)));
            chains_.Insert(position_++);
        }
    }

    // A match found at a position is taken only if the match at the next
    // position is not longer; otherwise the position becomes a literal.
    void LazyStep(std::vector<Token>& out) {
        if (!haveCurrent_) current_ = Longest(position_, 0, effort_.maxChain);
        haveCurrent_ = false;
        if (!WorthIt(current_)) {
            out.push_back(Literal(*input_.At(position_)));
            chains_.Insert(position_++);
            return;
        }
        chains_.Insert(position_);
        Match next;
        if (current_.length < effort_.lazyUpTo) {
            // A good match already: look less hard for a better one.
            const int chain = current_.length >= effort_.goodLength ? effort_.maxChain / 4 : effort_.maxChain;
            next = Longest(position_ + 1, current_.length, chain);
        }
        if (next.length > current_.length && WorthIt(next)) {
            out.push_back(Literal(*input_.At(position_)));
            ++position_;
            current_ = next;
            haveCurrent_ = true;
            return;
        }
        out.push_back(MatchToken(current_));
        for (int i = 1; i < current_.length; ++i) chains_.Insert(position_ + i);
        position_ += current_.length;
    }

    const InputWindow& input_;
    ParseEffort effort_;
    HashChains chains_;
    size_t position_ = 0;
    Match current_;  // the match at position_, found by the last lazy look
    bool haveCurrent_ = false;
};

// What each symbol and distance class (with its extra bits) costs, in
// sixteenths of a bit: its information content in the counted tokens,
// between 1 and 16 bits as a code of the block would give it. Fractions
// steer the parse better than the whole bits of an actual code. Every
// symbol gets a price, unseen ones a high one, so the parse may still
// pick them.
constexpr uint32_t PriceUnit = 16;

struct Prices {
    std::array<uint32_t, NumSymbols> symbol;
    std::array<uint32_t, NumDistanceCodes> distance;
};

template <size_t N>
void PriceShares(const std::array<uint32_t, N>& counts, std::array<uint32_t, N>& prices) {
    auto weight = [](uint32_t count) { return 1 + 8 * double(count); };
    double total = 0;
    for (uint32_t c : counts) total += weight(c);
    for (size_t i = 0; i < N; ++i) {
        const double bits = std::clamp(std::log2(total / weight(counts[i])), 1.0, double(MaxCodeLength));
        prices[i] = static_cast<uint32_t>(bits * PriceUnit + 0.5);
    }
}

Prices PricesFor(const TokenCounts& counts) {
    Prices p;
    PriceShares(counts.symbols, p.symbol);
    PriceShares(counts.distances, p.distance);
    for (int k = 1; k < NumDistanceCodes; ++k) p.distance[k] += PriceUnit * (k - 1);
    return p;
}

// As large as the encoder's segments: a segment is parsed, and cut into
// blocks, as a whole.
constexpr size_t OptimalSegment = 1 << 18;

// Method 1: each segment is parsed for the least coded size, several
// times: first under the prices of the greedy parse of its matches, then
// under the prices of the parse before; then, round by round, the parse is
// cut into blocks and each block parsed again under its own prices. The
// last round's blocks are the ones written.
class OptimalParser : public Parser {
public:
    OptimalParser(const InputWindow& input, const ParseEffort& effort) : input_(input), effort_(effort), tree_(input) {}

    void Parse(std::vector<Token>& out, std::vector<size_t>& blockEnds) override {
        while (input_.Ready(start_, OptimalSegment)) {
            const size_t n = std::min(OptimalSegment, input_.End() - start_);
            ParseSegment(n, out, blockEnds);
            start_ += n;
        }
    }
    size_t OldestNeeded() const override { return start_; }
    void Prime(size_t start) override {
        for (; start_ < start; ++start_) tree_.Insert(start_, effort_.maxChain, effort_.niceLength, nullptr);
    }

private:
    void ParseSegment(size_t n, std::vector<Token>& out, std::vector<size_t>& blockEnds) {
        FindMatches(n);
        const uint8_t* data = input_.At(start_);
        TokenCounts counts = GreedyCounts(data, n);
        for (int pass = 0; pass < effort_.passes; ++pass) {
            path_.clear();
            CheapestPath(data, 0, n, PricesFor(counts), path_);
            counts = TokenCounts();
            counts.Add(path_.data(), path_.size());
        }
        const SplitRule rule = SplitRuleFor(effort_);
        ends_ = SplitIntoBlocks(path_.data(), path_.size(), rule);
        for (int pass = 0; pass < effort_.blockPasses; ++pass) {
            if (pass > 0) ends_ = SplitIntoBlocks(path_.data(), path_.size(), rule);
            ReparseBlocks(data);
        }
        // A block parsed again may have grown past a block's most tokens.
        const size_t first = out.size();
        for (size_t i = 0, start = 0; i < ends_.size(); start = ends_[i++]) {
            if (ends_[i] - start > MaxBlockSymbols)
                for (const size_t end : SplitIntoBlocks(path_.data() + start, ends_[i] - start, rule))
                    blockEnds.push_back(first + start + end);
            else
                blockEnds.push_back(first + ends_[i]);
        }
        out.insert(out.end(), path_.begin(), path_.end());
    }

    // The blocks differ in their statistics: each is parsed again under
    // its own prices, and ends_ follows the new tokens.
    void ReparseBlocks(const uint8_t* data) {
        reparsed_.clear();
        size_t token = 0, byte = 0;
        for (size_t& end : ends_) {
            TokenCounts block;
            block.Add(path_.data() + token, end - token);
            size_t bytes = 0;
            for (; token < end; ++token) bytes += path_[token].distance == 0 ? 1 : static_cast<size_t>(MatchLength(path_[token]));
            CheapestPath(data, byte, byte + bytes, PricesFor(block), reparsed_);
            byte += bytes;
            end = reparsed_.size();
        }
        path_.swap(reparsed_);
    }

    // Every position's matches: offsets_[i] .. offsets_[i + 1] in matches_.
    void FindMatches(size_t n) {
        offsets_.assign(n + 1, 0);
        matches_.clear();
        size_t skipUntil = 0;
        for (size_t i = 0; i < n; ++i) {
            offsets_[i] = static_cast<uint32_t>(matches_.size());
            const size_t pos = start_ + i;
            // Inside a long match other choices hardly matter: the
            // position only enters the tree there.
            if (pos < skipUntil) {
                tree_.Insert(pos, effort_.maxChain, effort_.niceLength, nullptr);
                continue;
            }
            const size_t before = matches_.size();
            tree_.Insert(pos, effort_.maxChain, effort_.niceLength, &matches_);
            if (matches_.size() > before && matches_.back().length >= effort_.niceLength)
                skipUntil = pos + static_cast<size_t>(matches_.back().length);
        }
        offsets_[n] = static_cast<uint32_t>(matches_.size());
    }

    // What the longest match at each step would give: the first prices.
    TokenCounts GreedyCounts(const uint8_t* data, size_t n) const {
        TokenCounts counts;
        for (size_t i = 0; i < n;) {
            if (offsets_[i + 1] > offsets_[i]) {
                Match m = matches_[offsets_[i + 1] - 1];
                m.length = static_cast<int>(std::min<size_t>(m.length, n - i));
                if (m.length >= MinMatchLength && WorthIt(m)) {
                    const Token t = MatchToken(m);
                    counts.Add(&t, 1);
                    i += static_cast<size_t>(m.length);
                    continue;
                }
            }
            ++counts.symbols[data[i++]];
            ++counts.total;
        }
        return counts;
    }

    // The cheapest path through positions [begin, end) of the segment,
    // appended to `path`: from each position a literal, or a match of any
    // length up to each found length with that length's nearest distance.
    void CheapestPath(const uint8_t* data, size_t begin, size_t end, const Prices& prices, std::vector<Token>& path) {
        constexpr uint32_t Unreached = std::numeric_limits<uint32_t>::max();
        const size_t n = end - begin;
        cost_.assign(n + 1, Unreached);
        step_.resize(n + 1);
        cost_[0] = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t here = cost_[i];
            const uint8_t byte = data[begin + i];
            const uint32_t literal = here + prices.symbol[byte];
            if (literal < cost_[i + 1]) {
                cost_[i + 1] = literal;
                step_[i + 1] = Literal(byte);
            }
            int shorter = MinMatchLength - 1;
            for (uint32_t m = offsets_[begin + i]; m < offsets_[begin + i + 1]; ++m) {
                const Match& match = matches_[m];
                const uint32_t base = here + prices.distance[ClassifyDistance(match.distance).cls];
                const int longest = static_cast<int>(std::min<size_t>(match.length, n - i));
                for (int length = shorter + 1; length <= longest; ++length) {
                    const uint32_t c = base + prices.symbol[length + MatchLengthBias];
                    if (c < cost_[i + length]) {
                        cost_[i + length] = c;
                        step_[i + length] = MatchToken({length, match.distance});
                    }
                }
                shorter = std::max(shorter, longest);
            }
        }
        const size_t first = path.size();
        for (size_t at = n; at > 0;) {
            path.push_back(step_[at]);
            at -= step_[at].distance == 0 ? 1 : static_cast<size_t>(MatchLength(step_[at]));
        }
        std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
    }

    const InputWindow& input_;
    ParseEffort effort_;
    MatchTree tree_;
    size_t start_ = 0;
    std::vector<uint32_t> offsets_;
    std::vector<Match> matches_;
    std::vector<uint32_t> cost_;
    std::vector<Token> step_, path_, reparsed_;
    std::vector<size_t> ends_;  // of the blocks of path_
};

}  // namespace

std::unique_ptr<Parser> MakeParser(const InputWindow& input, const ParseEffort& effort) {
    if (effort.kind == ParseKind::Optimal) return std::make_unique<OptimalParser>(input, effort);
    return std::make_unique<Lz77Parser>(input, effort);
}

void InputWindow::Append(const uint8_t* data, size_t size) { bytes_.insert(bytes_.end(), data, data + size); }

void InputWindow::Release(size_t position) {
    const size_t keep = position > WindowSize ? position - WindowSize : 0;
    // Dropping in large steps keeps the moving of the rest rare.
    if (keep > base_ && keep - base_ >= (size_t{1} << 16)) {
        bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
        base_ = keep;
    }
}

}  // namespace kevra::tool
