#include "lib/lz_parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include "lib/huffman_lengths.h"

namespace kevra::tool {

namespace {

constexpr int HashBits = 16;
constexpr uint32_t ChainSize = 32768;  // a power of two above the window
static_assert(ChainSize >= WindowSize, "chain slots must outlive the window");

inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - HashBits);
}

struct Match {
    int length = 0;
    uint32_t distance = 0;
};

class Matcher {
public:
    Matcher(const InputWindow& input, const ParseEffort& effort)
        : input_(input), effort_(effort), head_(size_t{1} << HashBits, NoPosition), chain_(ChainSize, NoPosition) {}

    // Adds position `pos` to the hash chains (needs three bytes from it).
    void Insert(size_t pos) {
        if (pos + MinMatchLength > input_.End()) return;
        uint32_t h = Hash3(input_.At(pos));
        chain_[pos & (ChainSize - 1)] = head_[h];
        head_[h] = static_cast<uint32_t>(pos);
    }

    // The longest match at `pos` against earlier positions (nearest first on
    // equal length); `pos` must not be inserted yet.
    Match Find(size_t pos, int atLeast) const {
        Match best;
        WalkChain(pos, atLeast, [&](const Match& m) { best = m; });
        return best;
    }

    // Every match length that beats the nearer candidates' lengths, each
    // with the nearest distance that reaches it, shortest first.
    void FindAll(size_t pos, std::vector<Match>& out) const {
        out.clear();
        WalkChain(pos, 0, [&](const Match& m) { out.push_back(m); });
    }

private:
    // Walks the hash chain of `pos`, nearest candidate first, and hands
    // `longer` every match longer than `atLeast` and than all nearer ones.
    template <typename Longer>
    void WalkChain(size_t pos, int atLeast, Longer&& longer) const {
        const size_t end = input_.End();
        if (pos + MinMatchLength > end) return;
        const int limit = static_cast<int>(std::min<size_t>(MaxMatchLength, end - pos));
        const uint8_t* here = input_.At(pos);
        int bestLength = std::max(atLeast, MinMatchLength - 1);
        if (bestLength >= limit) return;
        uint32_t candidate = head_[Hash3(here)];
        int chain = effort_.maxChain;
        while (candidate != NoPosition && chain-- > 0) {
            uint32_t distance = static_cast<uint32_t>(pos - candidate);
            if (distance > WindowSize) break;
            const uint8_t* there = input_.At(candidate);
            if (there[bestLength] == here[bestLength] && there[0] == here[0] && there[1] == here[1]) {
                int length = 2;
                while (length < limit && there[length] == here[length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    longer(Match{length, distance});
                    if (length >= effort_.niceLength || length == limit) break;
                }
            }
            uint32_t next = chain_[candidate & (ChainSize - 1)];
            if (next >= candidate) break;  // slot reused: the chain ends here
            candidate = next;
        }
    }

    static constexpr uint32_t NoPosition = 0xFFFFFFFFu;
    const InputWindow& input_;
    ParseEffort effort_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> chain_;
};

// A three-byte match far back costs more than three literals.
inline bool WorthIt(const Match& m) { return m.length > MinMatchLength || (m.length == MinMatchLength && m.distance <= 4096); }

inline Token Literal(uint8_t b) { return {b, 0}; }
inline Token MatchToken(const Match& m) {
    return {static_cast<uint16_t>(m.length + MatchLengthBias), static_cast<uint16_t>(m.distance)};
}

}  // namespace

ParseEffort EffortForMethod(int method) {
    switch (method) {
        case 1: return {256, 128, true, 128, true};
        case 2: return {256, 128, true, 64};
        default: return {16, 32, false, 0};
    }
}

DistanceCode ClassifyDistance(uint32_t distance) {
    uint32_t value = distance - 1;
    if (value == 0) return {0, 0, 0};
    int cls = std::bit_width(value);  // value in [2^(cls-1), 2^cls)
    return {cls, cls - 1, value - (1u << (cls - 1))};
}

namespace {

// Greedy (method 3) or lazy (method 2, and the first pass of method 1)
// matching, one token per step.
class Lz77Parser : public Parser {
public:
    Lz77Parser(const InputWindow& input, const ParseEffort& effort) : input_(input), effort_(effort), matcher_(input, effort) {}

    void Parse(std::vector<Token>& out) override { ParseUntil(std::numeric_limits<size_t>::max(), out); }
    void Prime(size_t start) override {
        for (; position_ < start; ++position_) matcher_.Insert(position_);
    }
    size_t OldestNeeded() const override { return position_; }

    // Parses the positions before `until` that can be decided now.
    void ParseUntil(size_t until, std::vector<Token>& out) {
        while (position_ < until && input_.Ready(position_)) {
            if (effort_.lazy)
                LazyStep(out);
            else
                GreedyStep(out);
        }
    }

private:
    void GreedyStep(std::vector<Token>& out) {
        Match m = matcher_.Find(position_, 0);
        if (WorthIt(m)) {
            out.push_back(MatchToken(m));
            for (int i = 0; i < m.length; ++i) matcher_.Insert(position_ + i);
            position_ += m.length;
        } else {
            out.push_back(Literal(*input_.At(position_)));
            matcher_.Insert(position_++);
        }
    }

    // A match found at a position is taken only if the match at the next
    // position is not longer; otherwise the position becomes a literal.
    void LazyStep(std::vector<Token>& out) {
        if (!haveCurrent_) current_ = matcher_.Find(position_, 0);
        haveCurrent_ = false;
        if (!WorthIt(current_)) {
            out.push_back(Literal(*input_.At(position_)));
            matcher_.Insert(position_++);
            return;
        }
        matcher_.Insert(position_);
        Match next;
        if (current_.length < effort_.lazyGoodEnough) next = matcher_.Find(position_ + 1, current_.length);
        if (next.length > current_.length && WorthIt(next)) {
            out.push_back(Literal(*input_.At(position_)));
            ++position_;
            current_ = next;
            haveCurrent_ = true;
            return;
        }
        out.push_back(MatchToken(current_));
        for (int i = 1; i < current_.length; ++i) matcher_.Insert(position_ + i);
        position_ += current_.length;
    }

    const InputWindow& input_;
    ParseEffort effort_;
    Matcher matcher_;
    size_t position_ = 0;
    Match current_;  // the match at position_, found by the last lazy look
    bool haveCurrent_ = false;
};

// Bits each symbol and distance class costs (with its extra bits) under the
// code that the given tokens would get. Every symbol gets a price, unseen
// ones a high one, so the parse may still pick them.
struct Prices {
    std::array<uint32_t, NumSymbols> symbol;
    std::array<uint32_t, NumDistanceCodes> distance;
};

Prices PricesFor(const Token* tokens, size_t count) {
    std::vector<uint32_t> symbols(NumSymbols, 1), distances(NumDistanceCodes, 1);
    for (size_t i = 0; i < count; ++i) {
        symbols[tokens[i].symbol] += 8;
        if (tokens[i].distance != 0) distances[ClassifyDistance(tokens[i].distance).cls] += 8;
    }
    std::vector<uint8_t> symbolLengths = LimitedCodeLengths(symbols, MaxCodeLength);
    std::vector<uint8_t> distanceLengths = LimitedCodeLengths(distances, MaxCodeLength);
    Prices p;
    for (int s = 0; s < NumSymbols; ++s) p.symbol[s] = symbolLengths[s];
    for (int k = 0; k < NumDistanceCodes; ++k) p.distance[k] = distanceLengths[k] + (k == 0 ? 0 : k - 1);
    return p;
}

// The cheapest path through one segment: from each position a literal, or
// a match of any length up to each found length with that length's nearest
// distance.
std::vector<Token> CheapestPath(const uint8_t* data, size_t n, const std::vector<uint32_t>& offsets,
                                const std::vector<Match>& matches, const Prices& prices) {
    constexpr uint32_t Unreached = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> cost(n + 1, Unreached);
    std::vector<Token> step(n + 1, Token{0, 0});
    cost[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t here = cost[i];
        uint32_t literal = here + prices.symbol[data[i]];
        if (literal < cost[i + 1]) {
            cost[i + 1] = literal;
            step[i + 1] = Literal(data[i]);
        }
        int shorter = MinMatchLength - 1;
        for (uint32_t m = offsets[i]; m < offsets[i + 1]; ++m) {
            const Match& match = matches[m];
            const uint32_t base = here + prices.distance[ClassifyDistance(match.distance).cls];
            const int longest = static_cast<int>(std::min<size_t>(match.length, n - i));
            for (int length = shorter + 1; length <= longest; ++length) {
                uint32_t c = base + prices.symbol[length + MatchLengthBias];
                if (c < cost[i + length]) {
                    cost[i + length] = c;
                    step[i + length] = MatchToken({length, match.distance});
                }
            }
            shorter = std::max(shorter, longest);
        }
    }
    std::vector<Token> path;
    for (size_t at = n; at > 0;) {
        path.push_back(step[at]);
        at -= step[at].distance == 0 ? 1 : static_cast<size_t>(MatchLength(step[at]));
    }
    std::reverse(path.begin(), path.end());
    return path;
}

constexpr size_t OptimalSegment = 1 << 16;

// Method 1: each segment is parsed for the least coded size, twice: first
// under the prices of a quick lazy parse of it, then under the prices of
// its own first result.
class OptimalParser : public Parser {
public:
    OptimalParser(const InputWindow& input, const ParseEffort& effort)
        : input_(input), effort_(effort), first_(input, EffortForMethod(2)), matcher_(input, effort) {}

    void Parse(std::vector<Token>& out) override {
        while (input_.Ready(start_, OptimalSegment)) {
            const size_t n = std::min(OptimalSegment, input_.End() - start_);
            ParseSegment(n, out);
            start_ += n;
        }
    }
    void Prime(size_t start) override {
        first_.Prime(start);
        for (; start_ < start; ++start_) matcher_.Insert(start_);
    }
    size_t OldestNeeded() const override { return start_; }

private:
    void ParseSegment(size_t n, std::vector<Token>& out) {
        offsets_.assign(n + 1, 0);
        matches_.clear();
        size_t skipUntil = 0;
        for (size_t i = 0; i < n; ++i) {
            offsets_[i] = static_cast<uint32_t>(matches_.size());
            if (start_ + i >= skipUntil) {
                matcher_.FindAll(start_ + i, found_);
                matches_.insert(matches_.end(), found_.begin(), found_.end());
                // Inside a long match other choices hardly matter: skip the
                // search there (the positions still enter the chains).
                if (!found_.empty() && found_.back().length >= effort_.niceLength) skipUntil = start_ + i + found_.back().length;
            }
            matcher_.Insert(start_ + i);
        }
        offsets_[n] = static_cast<uint32_t>(matches_.size());

        firstTokens_.clear();
        first_.ParseUntil(start_ + n, firstTokens_);
        const uint8_t* data = input_.At(start_);
        Prices prices = PricesFor(firstTokens_.data(), firstTokens_.size());
        std::vector<Token> path = CheapestPath(data, n, offsets_, matches_, prices);
        prices = PricesFor(path.data(), path.size());
        path = CheapestPath(data, n, offsets_, matches_, prices);
        out.insert(out.end(), path.begin(), path.end());
    }

    const InputWindow& input_;
    ParseEffort effort_;
    Lz77Parser first_;
    Matcher matcher_;
    size_t start_ = 0;
    std::vector<Token> firstTokens_;
    std::vector<uint32_t> offsets_;
    std::vector<Match> matches_, found_;
};

}  // namespace

std::unique_ptr<Parser> MakeParser(const InputWindow& input, const ParseEffort& effort) {
    if (effort.optimal) return std::make_unique<OptimalParser>(input, effort);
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
