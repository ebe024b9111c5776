#include "lib/lz_parser.h"

#include <algorithm>
#include <bit>

namespace kevra::tool {

namespace {

constexpr int HashBits = 16;
constexpr uint32_t ChainSize = 32768;  // a power of two above the window
static_assert(ChainSize >= MaxDistance, "chain slots must outlive the window");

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
        if (pos + MinMatch > size_) return;
        uint32_t h = Hash3(data_ + pos);
        chain_[pos & (ChainSize - 1)] = head_[h];
        head_[h] = static_cast<uint32_t>(pos);
    }

    // The longest match at `pos` against earlier positions (nearest first on
    // equal length); `pos` must not be inserted yet.
    Match Find(size_t pos, int atLeast) const {
        Match best;
        if (pos + MinMatch > size_) return best;
        const int limit = static_cast<int>(std::min<size_t>(MaxMatch, size_ - pos));
        const uint8_t* here = data_ + pos;
        int bestLength = std::max(atLeast, MinMatch - 1);
        if (bestLength >= limit) return best;
        uint32_t candidate = head_[Hash3(here)];
        int chain = effort_.maxChain;
        while (candidate != NoPosition && chain-- > 0) {
            uint32_t distance = static_cast<uint32_t>(pos - candidate);
            if (distance > MaxDistance) break;
            const uint8_t* there = data_ + candidate;
            if (there[bestLength] == here[bestLength] && there[0] == here[0] && there[1] == here[1]) {
                int length = 2;
                while (length < limit && there[length] == here[length]) ++length;
                if (length > bestLength) {
                    bestLength = length;
                    best = {length, distance};
                    if (length >= effort_.niceLength || length == limit) break;
                }
            }
            uint32_t next = chain_[candidate & (ChainSize - 1)];
            if (next >= candidate) break;  // slot reused: the chain ends here
            candidate = next;
        }
        return best;
    }

private:
    static constexpr uint32_t NoPosition = 0xFFFFFFFFu;
    const uint8_t* data_;
    size_t size_;
    ParseEffort effort_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> chain_;
};

// A three-byte match far back costs more than three literals.
inline bool WorthIt(const Match& m) { return m.length > MinMatch || (m.length == MinMatch && m.distance <= 4096); }

inline Token Literal(uint8_t b) { return {b, 0}; }
inline Token MatchToken(const Match& m) {
    return {static_cast<uint16_t>(m.length + FirstLengthSymbol - MinMatch), static_cast<uint16_t>(m.distance)};
}

}  // namespace

ParseEffort EffortForMethod(int method) {
    switch (method) {
        case 1: return {4096, 256, true, 256};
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

}  // namespace kevra::tool
