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
    Matcher(const uint8_t* data, size_t size, const ParseEffort& effort)
        : data_(data), size_(size), effort_(effort), head_(size_t{1} << HashBits, NoPosition), chain_(ChainSize, NoPosition) {}

    // Adds position `pos` to the hash chains (needs three bytes from it).
    void Insert(size_t pos) {
        if (pos + MinMatchLength > size_) return;
        uint32_t h = Hash3(data_ + pos);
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
        if (pos + MinMatchLength > size_) return;
        const int limit = static_cast<int>(std::min<size_t>(MaxMatchLength, size_ - pos));
        const uint8_t* here = data_ + pos;
        int bestLength = std::max(atLeast, MinMatchLength - 1);
        if (bestLength >= limit) return;
        uint32_t candidate = head_[Hash3(here)];
        int chain = effort_.maxChain;
        while (candidate != NoPosition && chain-- > 0) {
            uint32_t distance = static_cast<uint32_t>(pos - candidate);
            if (distance > WindowSize) break;
            const uint8_t* there = data_ + candidate;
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
    const uint8_t* data_;
    size_t size_;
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

std::vector<Token> ParseLz77(const uint8_t* data, size_t size, const ParseEffort& effort) {
    std::vector<Token> tokens;
    tokens.reserve(size / 3 + 16);
    Matcher matcher(data, size, effort);
    size_t pos = 0;
    if (!effort.lazy) {
        while (pos < size) {
            Match m = matcher.Find(pos, 0);
            if (WorthIt(m)) {
                tokens.push_back(MatchToken(m));
                for (int i = 0; i < m.length; ++i) matcher.Insert(pos + i);
                pos += m.length;
            } else {
                tokens.push_back(Literal(data[pos]));
                matcher.Insert(pos++);
            }
        }
        return tokens;
    }
    // Lazy matching: a match found at pos is taken only if the match at
    // pos + 1 is not longer; otherwise pos becomes a literal.
    Match current = matcher.Find(pos, 0);
    while (pos < size) {
        if (!WorthIt(current)) {
            tokens.push_back(Literal(data[pos]));
            matcher.Insert(pos++);
            current = matcher.Find(pos, 0);
            continue;
        }
        matcher.Insert(pos);
        Match next;
        if (current.length < effort.lazyGoodEnough) next = matcher.Find(pos + 1, current.length);
        if (next.length > current.length && WorthIt(next)) {
            tokens.push_back(Literal(data[pos]));
            ++pos;
            current = next;
            continue;
        }
        tokens.push_back(MatchToken(current));
        for (int i = 1; i < current.length; ++i) matcher.Insert(pos + i);
        pos += current.length;
        current = matcher.Find(pos, 0);
    }
    return tokens;
}

namespace {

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

}  // namespace

std::vector<Token> ParseOptimal(const uint8_t* data, size_t size, const ParseEffort& effort) {
    // A quick lazy parse gives the first prices; each segment is then parsed
    // twice, the second time with the prices of its own first parse.
    std::vector<Token> first = ParseLz77(data, size, EffortForMethod(2));
    size_t firstCursor = 0, firstPosition = 0;
    Matcher matcher(data, size, effort);
    std::vector<Token> tokens;
    std::vector<uint32_t> offsets;
    std::vector<Match> matches, found;
    for (size_t start = 0; start < size; start += OptimalSegment) {
        const size_t n = std::min(OptimalSegment, size - start);
        offsets.assign(n + 1, 0);
        matches.clear();
        size_t skipUntil = 0;
        for (size_t i = 0; i < n; ++i) {
            offsets[i] = static_cast<uint32_t>(matches.size());
            if (start + i >= skipUntil) {
                matcher.FindAll(start + i, found);
                matches.insert(matches.end(), found.begin(), found.end());
                // Inside a long match other choices hardly matter: skip the
                // search there (the positions still enter the chains).
                if (!found.empty() && found.back().length >= effort.niceLength) skipUntil = start + i + found.back().length;
            }
            matcher.Insert(start + i);
        }
        offsets[n] = static_cast<uint32_t>(matches.size());

        size_t firstBegin = firstCursor;
        while (firstCursor < first.size() && firstPosition < start + n) {
            firstPosition += first[firstCursor].distance == 0 ? 1 : static_cast<size_t>(MatchLength(first[firstCursor]));
            ++firstCursor;
        }
        Prices prices = PricesFor(first.data() + firstBegin, firstCursor - firstBegin);
        std::vector<Token> path = CheapestPath(data + start, n, offsets, matches, prices);
        prices = PricesFor(path.data(), path.size());
        path = CheapestPath(data + start, n, offsets, matches, prices);
        tokens.insert(tokens.end(), path.begin(), path.end());
    }
    return tokens;
}

}  // namespace kevra::tool
