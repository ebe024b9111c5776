// The Huffman half of the encoder: writes blocks of tokens, each with its
// block header (symbol count, length-code code, literal/length code,
// distance code) in the form the decoder reads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/bit_writer.h"
#include "lib/lz_parser.h"

namespace kevra::tool {

constexpr size_t MaxBlockSymbols = 65535;  // the count field's 0 would mean 65,536

// How often each symbol and distance class occurs in a run of tokens: all
// that a block's codes and size depend on.
struct TokenCounts {
    std::array<uint32_t, NumSymbols> symbols{};
    std::array<uint32_t, NumDistanceCodes> distances{};
    size_t total = 0;

    void Add(const Token* tokens, size_t count);
    void Add(const TokenCounts& other);
};

// Exact size in bits of the counted tokens written as one block.
uint64_t BlockCost(const TokenCounts& counts);

// Writes tokens (1..MaxBlockSymbols of them) as one block.
void WriteBlock(BitWriter& out, const Token* tokens, size_t count);

}  // namespace kevra::tool
