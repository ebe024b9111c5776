// The parsers' two match finders over an InputWindow. Hash chains serve the
// greedy and lazy parsers, which want the longest match at a position and
// skip most positions; the binary tree serves the optimal parser, which
// wants, at every position, the nearest match of every length, and which a
// chain could give only by walking hundreds of candidates.
//
// Positions are 32-bit: a stream (one member, at most 4 GB) starts at 0.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "lib/lz_parser.h"

namespace kevra::tool {

struct Match {
    int length = 0;
    uint32_t distance = 0;
};

namespace match_detail {

constexpr int HashBits = 16;
constexpr uint32_t NoPosition = 0xFFFFFFFFu;
// Per-position links live in slots of a ring larger than the window, so a
// position's slot is never reused while matches may still reach it.
constexpr uint32_t SlotCount = 32768;
static_assert(SlotCount >= WindowSize && (SlotCount & (SlotCount - 1)) == 0, "slots outlive the window");

inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
    return (v * 2654435761u) >> (32 - HashBits);
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// How many bytes from `from` on agree, up to `limit`; reads nothing at or
// past `limit` in either string.
inline int CommonLength(const uint8_t* a, const uint8_t* b, int from, int limit) {
    int n = from;
    while (n + 8 <= limit) {
        const uint64_t diff = Load64(a + n) ^ Load64(b + n);
        if (diff != 0) return n + std::countr_zero(diff) / 8;
        n += 8;
    }
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

static_assert(std::endian::native == std::endian::little, "CommonLength counts the differing byte from the low end");

}  // namespace match_detail

class HashChains {
public:
    explicit HashChains(const InputWindow& input)
        : input_(input), head_(size_t{1} << match_detail::HashBits, match_detail::NoPosition),
          previous_(match_detail::SlotCount, match_detail::NoPosition) {}

    // Adds `pos` to its chain (it needs three bytes from it).
    void Insert(size_t pos) {
        if (pos + MinMatchLength > input_.End()) return;
        const uint32_t h = match_detail::Hash3(input_.At(pos));
        previous_[pos & (match_detail::SlotCount - 1)] = head_[h];
        head_[h] = static_cast<uint32_t>(pos);
    }

    // The longest match at `pos` (not yet inserted) longer than `atLeast`,
    // the nearest on equal length, looking at `maxChain` candidates at most
    // and stopping at one of `niceLength`.
    Match Longest(size_t pos, int atLeast, int maxChain, int niceLength) const {
        using namespace match_detail;
        Match best;
        const size_t end = input_.End();
        if (pos + MinMatchLength > end) return best;
        const int limit = static_cast<int>(std::min<size_t>(MaxMatchLength, end - pos));
        int bestLength = std::max(atLeast, MinMatchLength - 1);
        if (bestLength >= limit) return best;
        const uint8_t* here = input_.At(pos);
        uint32_t candidate = head_[Hash3(here)];
        while (candidate != NoPosition && maxChain-- > 0) {
            const uint32_t distance = static_cast<uint32_t>(pos - candidate);
            if (distance > WindowSize) break;
            const uint8_t* there = input_.At(candidate);
            // The byte that would make a longer match first: most
            // candidates fail there.
            if (there[bestLength] == here[bestLength] && there[0] == here[0] && there[1] == here[1]) {
                const int length = CommonLength(here, there, 2, limit);
                if (length > bestLength) {
                    bestLength = length;
                    best = {length, distance};
                    if (length >= niceLength || length == limit) break;
                }
            }
            const uint32_t next = previous_[candidate & (SlotCount - 1)];
            if (next >= candidate) break;  // slot reused: the chain ends here
            candidate = next;
        }
        return best;
    }

private:
    const InputWindow& input_;
    std::vector<uint32_t> head_;
    std::vector<uint32_t> previous_;
};

// A binary search tree per hash bucket of the positions in the window,
// ordered by the bytes that follow them, the newest at the root. Searching
// for a position and inserting it is one walk: every candidate on the walk
// is the nearest one to share a longer prefix with it than those above.
class MatchTree {
public:
    explicit MatchTree(const InputWindow& input)
        : input_(input), root_(size_t{1} << match_detail::HashBits, match_detail::NoPosition),
          children_(2 * size_t{match_detail::SlotCount}, match_detail::NoPosition) {}

    // Inserts `pos` and appends to `out` (when given) every match that is
    // longer than all nearer ones, shortest first. The walk looks at
    // `maxDepth` candidates at most and ends at a match of `niceLength`.
    void Insert(size_t pos, int maxDepth, int niceLength, std::vector<Match>* out) {
        using namespace match_detail;
        const size_t end = input_.End();
        if (pos + MinMatchLength > end) return;
        const int limit = static_cast<int>(std::min<size_t>(MaxMatchLength, end - pos));
        const uint8_t* here = input_.At(pos);
        uint32_t& rootSlot = root_[Hash3(here)];
        uint32_t candidate = rootSlot;
        rootSlot = static_cast<uint32_t>(pos);
        uint32_t* pendingSmaller = &Smaller(pos);  // where the next smaller node goes
        uint32_t* pendingLarger = &Larger(pos);
        int smallerLength = 0, largerLength = 0;  // prefix shared with the bounds
        int bestLength = MinMatchLength - 1;
        const int orderedBefore = orderedTo_;
        orderedTo_ = std::min({orderedTo_, niceLength, limit});
        while (candidate != NoPosition && maxDepth-- > 0) {
            const uint32_t distance = static_cast<uint32_t>(pos - candidate);
            if (distance > WindowSize) break;
            const uint8_t* there = input_.At(candidate);
            // Every node between the two bounds shares their common prefix
            // with us, as far as the tree is ordered.
            const int known = std::min({smallerLength, largerLength, orderedBefore});
            const int length = CommonLength(here, there, known, limit);
            if (length > bestLength) {
                bestLength = length;
                if (out) out->push_back({length, distance});
            }
            if (length >= niceLength || length == limit) {
                // Equal as far as we look: the candidate's place and
                // subtrees become ours.
                *pendingSmaller = Smaller(candidate);
                *pendingLarger = Larger(candidate);
                return;
            }
            if (there[length] < here[length]) {
                *pendingSmaller = candidate;
                pendingSmaller = &Larger(candidate);
                candidate = *pendingSmaller;
                smallerLength = length;
            } else {
                *pendingLarger = candidate;
                pendingLarger = &Smaller(candidate);
                candidate = *pendingLarger;
                largerLength = length;
            }
        }
        *pendingSmaller = NoPosition;
        *pendingLarger = NoPosition;
    }

private:
    uint32_t& Smaller(size_t pos) { return children_[2 * (pos & (match_detail::SlotCount - 1))]; }
    uint32_t& Larger(size_t pos) { return children_[2 * (pos & (match_detail::SlotCount - 1)) + 1]; }

    const InputWindow& input_;
    std::vector<uint32_t> root_;
    std::vector<uint32_t> children_;
    // The tree orders positions by this many bytes at least: a walk that
    // stops at a match of n bytes (nice length, or the stream's end) puts
    // its position in place of one it agrees with only that far.
    int orderedTo_ = MaxMatchLength;
};

}  // namespace kevra::tool
