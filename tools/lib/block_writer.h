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

// How a block's codes are made: Huffman codes, the least bits for the
// tokens; or codes that weigh the header's record of their lengths too,
// smaller in all and slower to find, in full (blocks are written with them)
// or with their quicker half, for weighing where blocks are cut.
enum class CodeChoice { Huffman, PricedQuickly, Priced };

// Exact size in bits of the counted tokens written as one block.
uint64_t BlockCost(const TokenCounts& counts, CodeChoice choice = CodeChoice::Huffman);

// Writes tokens (1..MaxBlockSymbols of them) as one block, with priced codes.
void WriteBlock(BitWriter& out, const Token* tokens, size_t count);

// How a stream's last block is written. Some decoders look a code up by
// peeking at as many bits as the code's longest, and fail when those reach
// past the stream's last byte, though the code itself ends inside it; and
// some refuse a whole byte behind the last code, so the stream cannot be
// padded. So the last block is written in the form that takes fewest bytes
// among those whose every lookup stays inside the last byte: as it is;
// with zero lengths added at the end of the length-code set or the distance
// set (three bits each, moving where the stream ends within its byte); or
// with its last token in a block of its own, which needs no lookup at all.
struct Ending {
    int lengthCodePadding = 0;  // zero lengths added to the length-code set
    int distancePadding = 0;    // and to the distance set
    bool lastTokenApart = false;
    uint64_t bits = 0;  // the bits this form takes
};

// The ending for `count` tokens written as the last block, `startBit` being
// the stream's bits before it.
Ending ChooseEnding(const Token* tokens, size_t count, uint64_t startBit);
void WriteEnding(BitWriter& out, const Token* tokens, size_t count, const Ending& ending);

}  // namespace kevra::tool
