#include "lib/huffman_lengths.h"

#include <algorithm>
#include <stdexcept>

namespace kevra::tool {

namespace {

// A used symbol as one sortable number: frequency above, symbol below, so
// that equal frequencies keep symbol order and the result never depends on
// the sort's stability.
constexpr int SymbolBits = 16;
static_assert(MaxAlphabetSize <= (size_t{1} << SymbolBits));

inline uint32_t SymbolOf(uint64_t key) { return static_cast<uint32_t>(key & ((1u << SymbolBits) - 1)); }
inline uint64_t WeightOf(uint64_t key) { return key >> SymbolBits; }

// Huffman code lengths of n >= 2 weights in ascending order, computed in
// place (Moffat and Katajainen): on return a[i] is the length of the i-th
// weight, so a[0] is the longest.
void HuffmanLengthsInPlace(uint64_t* a, size_t n) {
    // Phase 1: build the tree; internal nodes are made in ascending weight
    // order, so the leaves and the nodes form two sorted queues. A node
    // taken as a child is overwritten with its parent's index.
    a[0] += a[1];
    size_t root = 0, leaf = 2;
    for (size_t next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = next;
        } else {
            a[next] += a[leaf++];
        }
    }
    // Phase 2: parent indices become node depths, from the root down.
    a[n - 2] = 0;
    for (size_t next = n - 2; next-- > 0;) a[next] = a[a[next]] + 1;
    // Phase 3: at each depth the slots not taken by internal nodes are
    // leaves; leaves are written from the heaviest (shortest) end.
    size_t available = 1, used = 0, depth = 0;
    ptrdiff_t node = static_cast<ptrdiff_t>(n) - 2;
    ptrdiff_t next = static_cast<ptrdiff_t>(n) - 1;
    while (available > 0) {
        while (node >= 0 && a[node] == depth) {
            ++used;
            --node;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

// Sorts the keys by frequency, a byte at a time from the lowest (stable,
// so equal frequencies stay in symbol order): the block splitter builds
// codes thousands of times, and this beats a comparison sort there.
void SortKeys(uint64_t* keys, size_t n, uint32_t mostFrequent) {
    // Keys are distinct (each holds its symbol), so any sort gives the same
    // order; a few are sorted faster by insertion than by buckets.
    if (n <= 32) {
        for (size_t i = 1; i < n; ++i) {
            const uint64_t key = keys[i];
            size_t j = i;
            for (; j > 0 && keys[j - 1] > key; --j) keys[j] = keys[j - 1];
            keys[j] = key;
        }
        return;
    }
    uint64_t scratch[MaxAlphabetSize];
    uint64_t* from = keys;
    uint64_t* to = scratch;
    for (int shift = SymbolBits; shift < SymbolBits + 32 && (mostFrequent >> (shift - SymbolBits)) != 0; shift += 8) {
        size_t start[257] = {};
        for (size_t i = 0; i < n; ++i) ++start[((from[i] >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b) start[b + 1] += start[b];
        for (size_t i = 0; i < n; ++i) to[start[(from[i] >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys) std::copy(from, from + n, keys);
}

struct Item {
    uint64_t weight;
    int leaf;  // index into the sorted keys when >= 0
    int left, right;
};

// Package-merge for the rare case in which the Huffman code is longer than
// the limit: each level's list merges the leaves with the pairs
// ("packages") of the level below; the first 2n-2 items of the top list
// select how often each leaf sits in the code, which is its length.
void PackageMerge(const uint64_t* keys, size_t n, int maxLength, uint8_t* lengths) {
    // The lists live on with their thread: the block writer's length
    // choices run this for every block, and allocating would dominate.
    thread_local std::vector<Item> pool;
    thread_local std::vector<int> previous, packages, current, stack;
    pool.clear();
    previous.clear();
    pool.reserve(n * 2 * static_cast<size_t>(maxLength) + n);
    for (size_t i = 0; i < n; ++i) pool.push_back({WeightOf(keys[i]), static_cast<int>(i), -1, -1});
    for (int level = 0; level < maxLength; ++level) {
        packages.clear();
        for (size_t i = 0; i + 1 < previous.size(); i += 2) {
            pool.push_back({pool[previous[i]].weight + pool[previous[i + 1]].weight, -1, previous[i], previous[i + 1]});
            packages.push_back(static_cast<int>(pool.size() - 1));
        }
        current.clear();
        size_t leaf = 0, package = 0;
        while (leaf < n || package < packages.size()) {
            if (package == packages.size() || (leaf < n && pool[leaf].weight <= pool[packages[package]].weight))
                current.push_back(static_cast<int>(leaf++));
            else
                current.push_back(packages[package++]);
        }
        std::swap(previous, current);
    }
    stack.assign(previous.begin(), previous.begin() + static_cast<long>(2 * n - 2));
    while (!stack.empty()) {
        const Item& item = pool[stack.back()];
        stack.pop_back();
        if (item.leaf >= 0) {
            ++lengths[SymbolOf(keys[item.leaf])];
        } else {
            stack.push_back(item.left);
            stack.push_back(item.right);
        }
    }
}

}  // namespace

void LimitedCodeLengths(const uint32_t* frequencies, size_t count, int maxLength, uint8_t* lengths) {
    if (count > MaxAlphabetSize) throw std::invalid_argument("alphabet too large for the code builder");
    uint64_t keys[MaxAlphabetSize];
    size_t n = 0;
    uint32_t most = 0;
    for (size_t s = 0; s < count; ++s) {
        lengths[s] = 0;
        if (frequencies[s] != 0) {
            keys[n++] = uint64_t{frequencies[s]} << SymbolBits | s;
            most = std::max(most, frequencies[s]);
        }
    }
    if (n < 2) return;
    if (maxLength < 1 || maxLength > 30 || n > (size_t{1} << maxLength))
        throw std::invalid_argument("code length limit too small for the alphabet");
    SortKeys(keys, n, most);

    uint64_t depths[MaxAlphabetSize];
    for (size_t i = 0; i < n; ++i) depths[i] = WeightOf(keys[i]);
    HuffmanLengthsInPlace(depths, n);
    if (depths[0] <= static_cast<uint64_t>(maxLength)) {
        for (size_t i = 0; i < n; ++i) lengths[SymbolOf(keys[i])] = static_cast<uint8_t>(depths[i]);
        return;
    }
    PackageMerge(keys, n, maxLength, lengths);
}

void PricedCodeLengths(const uint32_t* frequencies, size_t count, const uint32_t* lengthPrice, int maxLength,
                       uint8_t* lengths) {
    if (maxLength < 1 || maxLength > 16) throw std::invalid_argument("priced code lengths take limits of 1 to 16");
    LimitedCodeLengths(frequencies, count, maxLength, lengths);
    // Bounds under which the sums below are exact in 64 bits; a block's
    // counts and a header's prices lie far below them.
    constexpr uint32_t MostFrequency = 1u << 24, MostPrice = 1u << 16;
    for (int l = 1; l <= maxLength; ++l)
        if (lengthPrice[l] > MostPrice) return;
    // The used symbols, most frequent first, the lower symbol first among
    // equals.
    uint64_t keys[MaxAlphabetSize];
    size_t n = 0;
    for (size_t s = 0; s < count; ++s) {
        if (frequencies[s] > MostFrequency) return;
        if (frequencies[s] != 0) keys[n++] = uint64_t{frequencies[s]} << SymbolBits | (MaxAlphabetSize - 1 - s);
    }
    if (n < 3) return;  // one or two symbols: nothing to choose
    std::sort(keys, keys + n, std::greater<>());

    // Once every unit of the Kraft sum (2^-maxLength) is charged `rate`,
    // each symbol alone takes its cheapest length. In units of 2^-maxLength
    // bits a length l costs a symbol of frequency f
    //   (f * l + lengthPrice[l]) * full + rate * (full >> l),
    // a line in f that is steeper the longer l is: down the symbols the
    // cheapest length only grows, and one walk along the lines' lower
    // envelope chooses them all. The least rate at which the lengths fit
    // into a code is found by bisection.
    const int64_t full = int64_t{1} << maxLength;
    uint8_t chosen[MaxAlphabetSize];
    auto choose = [&](int64_t rate) {
        // The hull holds the lines that are cheapest somewhere, from the
        // flattest (cheapest for the most frequent symbols) on; among equal
        // costs the longer length wins.
        int64_t intercept[17];
        for (int l = 1; l <= maxLength; ++l) intercept[l] = int64_t{lengthPrice[l]} * full + rate * (full >> l);
        // Whether line c takes over from a at a frequency no lower than b
        // does (so that b is never the cheapest), for lengths a < b < c.
        auto hidden = [&](int a, int b, int c) {
            return (intercept[a] - intercept[c]) * (b - a) >= (intercept[a] - intercept[b]) * (c - a);
        };
        int hull[17];
        int top = 0;
        hull[0] = 1;
        for (int l = 2; l <= maxLength; ++l) {
            if (intercept[l] > intercept[hull[top]]) continue;  // dearer at every frequency
            while (top > 0 && hidden(hull[top - 1], hull[top], l)) --top;
            hull[++top] = l;
        }
        uint64_t kraft = 0;
        int at = 0;
        for (size_t i = 0; i < n; ++i) {
            const int64_t f = static_cast<int64_t>(WeightOf(keys[i]));
            // On to the next line while it costs no more at f.
            while (at < top && intercept[hull[at]] - intercept[hull[at + 1]] >= f * (hull[at + 1] - hull[at]) * full) ++at;
            chosen[i] = static_cast<uint8_t>(hull[at]);
            kraft += static_cast<uint64_t>(full >> hull[at]);
        }
        return kraft;
    };
    // At `high` every symbol takes maxLength: one step shorter saves it at
    // most its frequency and a price. Once the rate is known to 1/64 the
    // fix-up below does the rest as well.
    uint32_t dearest = 0;
    for (int l = 1; l <= maxLength; ++l) dearest = std::max(dearest, lengthPrice[l]);
    int64_t low = 0, high = (static_cast<int64_t>(WeightOf(keys[0])) + dearest + 1) * full;
    while (high - low > high / 64) {
        const int64_t mid = low + (high - low) / 2;
        if (choose(mid) <= static_cast<uint64_t>(full)) high = mid;
        else low = mid + 1;
    }
    int64_t slack = full - static_cast<int64_t>(choose(high));
    // What the bisection leaves of the Kraft sum goes to the symbols that
    // gain most by a shorter code and fit into it; one with the longest
    // length always fits, so the code comes out complete.
    while (slack > 0) {
        size_t pick = n;
        int64_t pickGain = 0;
        for (size_t i = 0; i < n; ++i) {
            const int l = chosen[i];
            if (l <= 1 || (full >> l) > slack) continue;
            const int64_t gain = static_cast<int64_t>(WeightOf(keys[i])) + int64_t{lengthPrice[l]} - int64_t{lengthPrice[l - 1]};
            if (pick == n || gain > pickGain) pick = i, pickGain = gain;
        }
        slack -= full >> chosen[pick];
        --chosen[pick];
    }
    auto cost = [&](const uint8_t* set) {
        uint64_t total = 0;
        for (size_t s = 0; s < count; ++s)
            if (set[s] != 0) total += uint64_t{frequencies[s]} * set[s] + lengthPrice[set[s]];
        return total;
    };
    uint8_t priced[MaxAlphabetSize] = {};
    for (size_t i = 0; i < n; ++i) priced[MaxAlphabetSize - 1 - SymbolOf(keys[i])] = chosen[i];
    if (cost(priced) < cost(lengths)) std::copy(priced, priced + count, lengths);
}

void CanonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes) {
    uint16_t perLength[18] = {};
    for (size_t s = 0; s < count; ++s) ++perLength[lengths[s]];
    perLength[0] = 0;
    uint16_t next[18] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        code = (code + perLength[len - 1]) << 1;
        next[len] = static_cast<uint16_t>(code);
    }
    for (size_t s = 0; s < count; ++s) codes[s] = lengths[s] != 0 ? next[lengths[s]]++ : 0;
}

}  // namespace kevra::tool
