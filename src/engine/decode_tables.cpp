// Block headers and decode tables: the code lengths of a block's three static
// Huffman codes, turned into canonical codes with direct look-up tables and
// overflow trees.
//
// Nothing here writes outside its arrays, by construction:
// - every length is checked to be 0..16 before it is stored or counted;
// - a run of zero lengths is checked to end by the 510th entry before it is
//   written, and a single length is written only below the set's count,
//   which is itself checked against the alphabet;
// - a table is built only from a code whose lengths sum to exactly one
//   (the sum of 2^(16 - length) is 65,536). Then the canonical codes fill
//   the direct table exactly, the overflow trees need at most
//   alphabetSize - 1 nodes (nodes alphabetSize .. 2 * alphabetSize - 2, all
//   inside TreeLeft/TreeRight), and every table slot and tree link on a
//   decoding path holds a symbol or a node of this build. The test is made
//   before anything is written, so a rejected set leaves the old table whole.
// - the single value of a count-0 set must be a symbol of the alphabet.
#include "engine/engine.h"
#include "engine/engine_state.h"

void TakeBadDataPath() {
    // Only a file of this stream is ever closed here: callers set NoHandle
    // whenever none is open (the Loader's module, a member only tested).
    if (Shared.OutputHandle != NoHandle) {
        dos::Close(Shared.OutputHandle);
        Shared.OutputHandle = NoHandle;
    }
    if (Hooks.CrcErrorExit) Hooks.CrcErrorExit();
    dos::Terminate(1);  // the hook never returns; nor does this path without one
}

namespace {

void FillTable(uint16_t* table, uint16_t entries, uint16_t value) {
    for (uint16_t i = 0; i < entries; ++i) table[i] = value;
}

// A short code's run of direct-table entries. The run is a power of two
// and aligned to it; the host fills runs of four and more a 64-bit word at a
// time (real mode keeps the small loop).
inline void FillRun(uint16_t* table, uint16_t from, uint16_t to, uint16_t value) {
#if __SIZEOF_POINTER__ == 8
    if (to - from >= 4) {
        uint64_t four = value * 0x0001000100010001ull;
        for (uint16_t i = from; i < to; i += 4) __builtin_memcpy(table + i, &four, sizeof four);
        return;
    }
#endif
    for (uint16_t i = from; i < to; ++i) table[i] = value;
}

void ClearLengths(uint8_t* lengths, uint16_t from, uint16_t to) {
    while (from < to) lengths[from++] = 0;
}

// The count of lengths that opens a set, `width` bits. A count of 0 is
// followed by the one symbol of the code: every decode yields it and
// consumes no bits; the set is then complete and 0 is returned.
// Inlined: as a call it costs the real-mode build more than it saves.
__attribute__((always_inline)) inline uint16_t ReadLengthCount(uint8_t width, uint16_t alphabetSize, uint8_t* lengths,
                                                               uint16_t* table, uint16_t tableEntries) {
    uint16_t n = TakeBits(width);
    if (n == 0) {
        uint16_t only = TakeBits(width);
        if (only >= alphabetSize) TakeBadDataPath();
        ClearLengths(lengths, 0, alphabetSize);
        FillTable(table, tableEntries, only);
        return 0;
    }
    if (n > alphabetSize) TakeBadDataPath();
    return n;
}

}  // namespace

void BuildDecodeTable(uint16_t alphabetSize, const uint8_t* lengths, uint8_t tableBits, uint16_t* table) {
    uint16_t count[MaxCodeLength + 1] = {};
    uint16_t weight[MaxCodeLength + 1];
    uint16_t start[MaxCodeLength + 2];
    for (uint16_t s = 0; s < alphabetSize; ++s) ++count[lengths[s]];

    // Code values are 16 bits left-aligned; a complete code ends exactly at
    // 65,536. The sum is kept in 32 bits so that over-full and empty sets
    // (which wrap to 0 in 16 bits) are told apart from complete ones.
    uint32_t total = 0;
    start[1] = 0;
    for (uint8_t len = 1; len <= MaxCodeLength; ++len) {
        uint32_t span = static_cast<uint32_t>(count[len]) << (MaxCodeLength - len);
        total += span;
        start[len + 1] = static_cast<uint16_t>(start[len] + span);
    }
    if (total != 0x10000u) TakeBadDataPath();

    uint8_t jut = 16 - tableBits;
    for (uint8_t len = 1; len <= tableBits; ++len) {
        start[len] >>= jut;
        weight[len] = 1u << (tableBits - len);
    }
    for (uint8_t len = tableBits + 1; len <= MaxCodeLength; ++len) weight[len] = 1u << (16 - len);

    // The slots behind the last short code hold the roots of the overflow
    // trees; 0 there means "no node yet". With no long codes the short codes
    // end at 65,536, which reads 0 here, and nothing is cleared.
    uint16_t tableSize = 1u << tableBits;
    uint16_t firstRoot = start[tableBits + 1] >> jut;
    if (firstRoot != 0) FillTable(table + firstRoot, tableSize - firstRoot, 0);

    Engine.NextFreeNode = alphabetSize;
    uint16_t branchBit = 1u << (15 - tableBits);
    for (uint16_t s = 0; s < alphabetSize; ++s) {
        uint8_t len = lengths[s];
        if (len == 0) continue;
        uint16_t k = start[len];
        uint16_t next = k + weight[len];
        if (len <= tableBits) {
            FillRun(table, k, next, s);
        } else {
            uint16_t* slot = &table[k >> jut];
            for (uint8_t depth = len - tableBits; depth != 0; --depth) {
                if (*slot == 0) {
                    uint16_t node = Engine.NextFreeNode++;
                    Engine.TreeLeft[node] = 0;
                    Engine.TreeRight[node] = 0;
                    *slot = node;
                }
                slot = (k & branchBit) ? &Engine.TreeRight[*slot] : &Engine.TreeLeft[*slot];
                k <<= 1;
            }
            *slot = s;
        }
        start[len] = next;
    }
}

void ReadAuxLengths(uint16_t alphabetSize, uint16_t specialPosition) {
    // The length code's and the distance code's counts have the same width.
    static_assert(LengthCodeCountBits == DistanceCountBits);
    uint16_t n = ReadLengthCount(LengthCodeCountBits, alphabetSize, Engine.AuxLengths, Engine.AuxTable,
                                 1u << AuxTableBits);
    if (n == 0) return;

    uint16_t i = 0;
    while (i < n) {
        // 000-110 are lengths 0-6; 111 is followed by one 1 bit per unit
        // above 7 and a closing 0.
        uint8_t length = Engine.BitBuffer >> (16 - SmallLengthBits);
        if (length == SmallLengthEscape) {
            for (uint16_t bit = 1u << (15 - SmallLengthBits); bit != 0 && (Engine.BitBuffer & bit); bit >>= 1)
                ++length;
        }
        if (length > MaxCodeLength) TakeBadDataPath();
        // The escape's bits: three, the ones above 7 and the closing 0.
        FillBits(length < SmallLengthEscape ? SmallLengthBits : length - (SmallLengthEscape - SmallLengthBits - 1));
        Engine.AuxLengths[i++] = length;
        if (i == specialPosition) {
            // Up to three zero lengths right behind the third length.
            uint16_t zeros = TakeBits(LengthCodeZerosBits);
            ClearLengths(Engine.AuxLengths, i, i + zeros);
            i += zeros;
        }
    }
    ClearLengths(Engine.AuxLengths, i, alphabetSize);
    BuildDecodeTable(alphabetSize, Engine.AuxLengths, AuxTableBits, Engine.AuxTable);
}

void ReadSymbolLengths() {
    uint16_t n = ReadLengthCount(SymbolCountBits, NumSymbols, Engine.SymbolLengths, Engine.SymbolTable,
                                 1u << SymbolTableBits);
    if (n == 0) return;

    uint16_t i = 0;
    while (i < n) {
        uint16_t code = DecodeWithTable(Engine.AuxTable, AuxTableBits, NumLengthCodes, Engine.AuxLengths);
        if (code > LengthCodeBias) {
            Engine.SymbolLengths[i++] = static_cast<uint8_t>(code - LengthCodeBias);
            continue;
        }
        // Zero runs: 1, 3-18 or 20-531 entries. A run may pass n, but not
        // the end of the alphabet.
        uint16_t run = code == 0   ? 1
                       : code == 1 ? TakeBits(ShortZeroRunBits) + ShortZeroRunBase
                                   : TakeBits(LongZeroRunBits) + LongZeroRunBase;
        if (run > NumSymbols - i) TakeBadDataPath();
        ClearLengths(Engine.SymbolLengths, i, i + run);
        i += run;
    }
    ClearLengths(Engine.SymbolLengths, i, NumSymbols);
    BuildDecodeTable(NumSymbols, Engine.SymbolLengths, SymbolTableBits, Engine.SymbolTable);
}

void ReadBlockHeader() {
    // The symbol that starts the block is its first; 0 stands for 65,536.
    Engine.BlockSymbolsLeft = TakeBits(BlockSymbolCountBits) - 1;
    ReadAuxLengths(NumLengthCodes, LengthCodeZerosPosition);
    ReadSymbolLengths();
    ReadAuxLengths(NumDistanceCodes, NoSpecialPosition);
}
