// Code lengths for the encoder's static Huffman codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kevra::tool {

// The largest alphabet the routines below take (the symbol alphabet's 510
// fits).
constexpr size_t MaxAlphabetSize = 512;

// Optimal code lengths no longer than `maxLength` for `count` symbol
// frequencies, written to `lengths`. Unused symbols get 0. With two or more
// used symbols the code is complete (Kraft sum exactly 1), which the
// decoder's table builder insists on; with fewer than two every length is 0
// and the caller writes the set in its single-value form. Allocates nothing
// unless the limit binds, and then once for its thread.
void LimitedCodeLengths(const uint32_t* frequencies, size_t count, int maxLength, uint8_t* lengths);

inline std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& frequencies, int maxLength) {
    std::vector<uint8_t> lengths(frequencies.size());
    LimitedCodeLengths(frequencies.data(), frequencies.size(), maxLength, lengths.data());
    return lengths;
}

// Code lengths no longer than `maxLength` (at most 16) that minimise what a
// block pays for the code: the coded symbols plus the header's record of
// each length, that is the sum over the used symbols of frequency × length
// + lengthPrice[length] (lengthPrice holds maxLength + 1 entries, the first
// unused). A Huffman code pays least for the symbols alone; lengths that are
// fewer and more alike can cost less in all. Never dearer by that measure
// than LimitedCodeLengths, whose result it returns when nothing beats it.
// Complete with two or more used symbols, all 0 with fewer, as there.
void PricedCodeLengths(const uint32_t* frequencies, size_t count, const uint32_t* lengthPrice, int maxLength,
                       uint8_t* lengths);

// Canonical code values for a set of lengths: shorter codes first, within a
// length in symbol order (the order the decoder's table builder assigns).
void CanonicalCodes(const uint8_t* lengths, size_t count, uint16_t* codes);

inline std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    std::vector<uint16_t> codes(lengths.size());
    CanonicalCodes(lengths.data(), lengths.size(), codes.data());
    return codes;
}

}  // namespace kevra::tool
