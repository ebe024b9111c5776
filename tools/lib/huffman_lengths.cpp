#include "lib/huffman_lengths.h"

#include <algorithm>
#include <numeric>
#include <stdexcept>

namespace kevra::tool {

namespace {

struct Item {
    uint64_t weight;
    int symbol;  // a leaf when >= 0
    int left, right;
};

}  // namespace

std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& frequencies, int maxLength) {
    std::vector<uint8_t> lengths(frequencies.size(), 0);
    std::vector<int> used;
    for (size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) used.push_back(static_cast<int>(s));
    const size_t n = used.size();
    if (n < 2) return lengths;
    if (maxLength < 1 || maxLength > 30 || n > (size_t{1} << maxLength))
        throw std::invalid_argument("code length limit too small for the alphabet");
    std::stable_sort(used.begin(), used.end(), [&](int a, int b) { return frequencies[a] < frequencies[b]; });

    // Package-merge: each level's list merges the leaves with the pairs
    // ("packages") of the level below; the first 2n-2 items of the top list
    // select how often each leaf sits in the code, which is its length.
    std::vector<Item> pool;
    pool.reserve(n * 2 * static_cast<size_t>(maxLength) + n);
    for (int s : used) pool.push_back({frequencies[s], s, -1, -1});
    std::vector<int> previous;
    for (int level = 0; level < maxLength; ++level) {
        std::vector<int> packages;
        for (size_t i = 0; i + 1 < previous.size(); i += 2) {
            pool.push_back({pool[previous[i]].weight + pool[previous[i + 1]].weight, -1, previous[i], previous[i + 1]});
            packages.push_back(static_cast<int>(pool.size() - 1));
        }
        std::vector<int> current;
        current.reserve(n + packages.size());
        size_t leaf = 0, package = 0;
        while (leaf < n || package < packages.size()) {
            if (package == packages.size() ||
                (leaf < n && pool[leaf].weight <= pool[packages[package]].weight))
                current.push_back(static_cast<int>(leaf++));
            else
                current.push_back(packages[package++]);
        }
        previous = std::move(current);
    }
    std::vector<int> stack(previous.begin(), previous.begin() + static_cast<long>(2 * n - 2));
    while (!stack.empty()) {
        const Item& item = pool[stack.back()];
        stack.pop_back();
        if (item.symbol >= 0) {
            ++lengths[item.symbol];
        } else {
            stack.push_back(item.left);
            stack.push_back(item.right);
        }
    }
    return lengths;
}

std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint16_t count[18] = {};
    for (uint8_t l : lengths) ++count[l];
    count[0] = 0;
    uint16_t next[18] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        code = (code + count[len - 1]) << 1;
        next[len] = static_cast<uint16_t>(code);
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t s = 0; s < lengths.size(); ++s)
        if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
    return codes;
}

}  // namespace kevra::tool
