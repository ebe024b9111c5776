// The Huffman half of the encoder: writes blocks of tokens, each with its
// block header (symbol count, length-code code, literal/length code,
// distance code) in the form the decoder reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/bit_writer.h"
#include "lib/lz_parser.h"

namespace kevra::tool {

constexpr size_t MaxBlockSymbols = 65535;  // the count field's 0 would mean 65,536

// Exact size in bits of tokens[begin, end) written as one block.
uint64_t BlockCost(const Token* tokens, size_t count);

// Writes tokens (1..MaxBlockSymbols of them) as one block.
void WriteBlock(BitWriter& out, const Token* tokens, size_t count);

}  // namespace kevra::tool
