// Code lengths for the encoder's static Huffman codes.
#pragma once

#include <cstdint>
#include <vector>

namespace kevra::tool {

// Optimal code lengths no longer than `maxLength` for the given symbol
// frequencies (package-merge). Unused symbols get 0. With two or more used
// symbols the code is complete (Kraft sum exactly 1), which the decoder's
// table builder insists on; with fewer than two every length is 0 and the
// caller writes the set in its single-value form.
std::vector<uint8_t> LimitedCodeLengths(const std::vector<uint32_t>& frequencies, int maxLength);

// Canonical code values for a set of lengths: shorter codes first, within a
// length in symbol order (the order the decoder's table builder assigns).
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& lengths);

}  // namespace kevra::tool
