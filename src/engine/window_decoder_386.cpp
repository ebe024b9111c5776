// DecodeStream386: the window decoder's fast form for 32-bit (and wider)
// processors. It decodes what DecodeStream decodes, bit for bit: the same
// block headers, the same bytes through the same Window, the same flushes
// at the same moments, the same reads of the archive at the same points,
// the same bad-data outcome. Only the way there differs:
//
// - the bits wait in one machine word (BitWord: 64 bits on the host, 32 in
//   real mode), refilled several bytes at a time while the input block holds
//   plenty, instead of a 16-bit buffer refilled a byte at a time;
// - real mode reads a block header with the reference's code and repacks
//   its direct tables in place, so that one look-up gives a symbol and its
//   code length together; the host reads the header with its own bit reader
//   and builds tables of its own (window_decoder_host.cpp), which give two
//   literals per look-up where both codes fit the index bits;
// - the literal/length decode and the refill are written out in the loop;
// - on the host, matches that cross neither end of the window are copied
//   in 16-byte chunks where source and destination lie a chunk or more
//   apart, the bytes behind the match written back.
//
// Reads of the archive are what the caller and the service interface can
// see (the file position, CompressedLeft, the un-garble calls), so they
// follow the reference exactly: DecodeStream keeps a 16-bit look-ahead and
// reads the next block when that look-ahead first needs a byte behind the
// current one. Here bytes are taken freely from the block in hand, but the
// next block is read only when fewer than 16 bits are left (the same
// moment), and zero bytes past the data are fed one at a time through the
// same FetchByte.
#if __SIZEOF_POINTER__ != 8

#include "engine/window_decoder_386.h"

namespace fast386 {
namespace {

// The reference's bit state handed over for a block header (and taken back
// with FromReference).
void ToReference(Bits& b) {
    TopUp(b);
    uint8_t surplus = static_cast<uint8_t>((b.count - LookAheadBits) >> 3);
    b.next -= surplus;
    b.left += surplus;
    b.count -= surplus * 8;
    uint8_t held = static_cast<uint8_t>(b.count - LookAheadBits);
    Engine.BitBuffer = static_cast<uint16_t>(b.word >> (WordBits - LookAheadBits));
    Engine.HeldBitCount = held;
    Engine.HeldByte = static_cast<uint8_t>((b.word >> (WordBits - LookAheadBits - held)) & ((1u << held) - 1));
    SaveInput(b);
}

// Packed table entries: a code length (bits 0-5) and its symbol (bits 6-14),
// or, with bit 15 set, the tree node to walk from.
constexpr uint16_t NodeFlag = 0x8000;
constexpr uint8_t SymbolShift = 6;
constexpr uint16_t LengthMask = (1u << SymbolShift) - 1;
static_assert(MaxCodeLength <= LengthMask && (NumSymbols << SymbolShift) < NodeFlag);

// A loop turn may refill three times; each refill loads a whole BitWord from
// the block and takes at most sizeof(BitWord) - 1 bytes of it. With this many
// bytes left in the block at the turn's start every load stays inside the
// block's data, and at the turn's end more than LookAheadBits are still
// buffered or in the block, so the reference reads no block during the turn.
constexpr uint16_t FastInputMargin = sizeof(BitWord) + 2 * (sizeof(BitWord) - 1);
static_assert(FastInputMargin * 8 >= MaxTurnBits + LookAheadBits);

// Turns a direct table built by BuildDecodeTable into packed entries. Only
// this decoder reads the tables until the next block header rebuilds them.
void PackTable(uint16_t* table, uint16_t entries, const uint8_t* lengths, uint16_t alphabetSize) {
    for (uint16_t i = 0; i < entries; ++i) {
        uint16_t v = table[i];
        table[i] = v < alphabetSize ? static_cast<uint16_t>(v << SymbolShift | lengths[v]) : (v | NodeFlag);
    }
}

void ReadBlockHeaderFast(Bits& b) {
    ToReference(b);
    ReadBlockHeader();
    FromReference(b);
    PackTable(Engine.SymbolTable, 1u << SymbolTableBits, Engine.SymbolLengths, NumSymbols);
    PackTable(Engine.AuxTable, 1u << AuxTableBits, Engine.AuxLengths, NumDistanceCodes);
}

// The overflow tree below a direct-table slot, one bit at a time below the
// table's index bits (a complete code ends within 16 bits, so the walk stays
// inside the look-ahead).
__attribute__((always_inline)) inline uint16_t WalkTree(BitWord word, uint16_t node, uint8_t tableBits,
                                                        uint16_t alphabetSize) {
    BitWord bit = static_cast<BitWord>(1) << (WordBits - 1 - tableBits);
    do {
        node = (word & bit) ? Engine.TreeRight[node] : Engine.TreeLeft[node];
        bit >>= 1;
    } while (node >= alphabetSize);
    return node;
}

// A code through one of the packed tables.
__attribute__((always_inline)) inline uint16_t DecodePacked(Bits& b, const uint16_t* table, uint8_t tableBits,
                                                            uint16_t alphabetSize, const uint8_t* lengths) {
    uint16_t e = table[Peek(b, tableBits)];
    if (!(e & NodeFlag)) {
        Drop(b, static_cast<uint8_t>(e & LengthMask));
        return e >> SymbolShift;
    }
    uint16_t v = WalkTree(b.word, e & ~NodeFlag, tableBits, alphabetSize);
    Drop(b, lengths[v]);
    return v;
}

// Precise: the reference's look-ahead is restored after every code, so that
// blocks and zero bytes are read at its moments. Otherwise `bits` are made
// sure of (a turn starts with FastInputMargin bytes in the block).
template <bool Precise>
__attribute__((always_inline)) inline void Need(Bits& b, uint8_t bits) {
    if constexpr (Precise) {
        (void)bits;
        TopUp(b);
    } else {
        if (b.count < bits) Refill(b);
    }
}

template <bool Precise>
__attribute__((always_inline)) inline uint16_t DecodeDistance(Bits& b) {
    Need<Precise>(b, MaxCodeLength);
    uint16_t distanceClass = DecodePacked(b, Engine.AuxTable, AuxTableBits, NumDistanceCodes, Engine.AuxLengths);
    if (distanceClass <= 1) {
        Need<Precise>(b, 0);
        return distanceClass;
    }
    uint8_t extraBits = static_cast<uint8_t>(distanceClass - 1);
    Need<Precise>(b, extraBits);
    uint16_t back = static_cast<uint16_t>((1u << extraBits) + Peek(b, extraBits));
    Drop(b, extraBits);
    if constexpr (Precise) TopUp(b);
    return back;
}

__attribute__((always_inline)) inline uint16_t PreciseSymbol(Bits& b) {
    return DecodePacked(b, Engine.SymbolTable, SymbolTableBits, NumSymbols, Engine.SymbolLengths);
}

__attribute__((always_inline)) inline uint16_t PreciseDistance(Bits& b) { return DecodeDistance<true>(b); }

bool FastTurnsMayStart(const Decoder& d, uint16_t, uint32_t) { return d.b.left >= FastInputMargin; }

// Symbols in a row while nothing but decoding can happen: the input block
// holds FastInputMargin bytes, the block header has symbols left and the
// stream wants bytes. `d` has decoded the first symbol's count already. The
// loop works on `d` itself: real mode has too few registers to hold its
// state, which lives on the stack either way, and copies of it around every
// call out would only cost code.
void FastTurns(Decoder& d, uint16_t& blockLeft, uint32_t originalSize) {
    Bits& b = d.b;
    uint32_t& produced = d.produced;
    uint16_t& write = d.write;
    uint8_t* const window = Shared.Window;
    for (;;) {
        Need<false>(b, MaxCodeLength);  // 32 bits hold one code's, refilled per code
        uint16_t symbol = DecodePacked(b, Engine.SymbolTable, SymbolTableBits, NumSymbols, Engine.SymbolLengths);
        if (symbol < FirstMatchSymbol) {
            window[write] = static_cast<uint8_t>(symbol);
            ++produced;
            if (++write == WindowSize) {
                d.Flush(WindowSize);
                write = 0;
            }
        } else {
            uint16_t length = symbol - MatchLengthBias;
            produced += length;  // counted in full, before the copy
            uint16_t back = DecodeDistance<false>(b);
            if (back >= WindowSize) d.BadData();
            uint16_t source = back < write ? write - back - 1 : write + (WindowSize - 1) - back;
            if (write < WindowSize - length && source + length <= WindowSize) {
                CopyMatch(window + write, window + source, length);
                write += length;
            } else {
                d.CopyMatchInWindow(back, length);
            }
        }
        if (produced >= originalSize || blockLeft == 0 || b.left < FastInputMargin) break;
        --blockLeft;
    }
}

}  // namespace
}  // namespace fast386

void DecodeStream386() { fast386::DecodeBlocks(); }

#endif
