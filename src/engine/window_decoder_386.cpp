// DecodeStream386: the window decoder's fast form for 32-bit (and wider)
// processors. It decodes what DecodeStream decodes, bit for bit: the same
// block headers (read by the same code), the same bytes through the same
// Window, the same flushes at the same moments, the same reads of the
// archive at the same points, the same bad-data outcome. Only the way there
// differs:
//
// - the bits wait in one machine word (BitWord: 64 bits on the host, 32 in
//   real mode), refilled several bytes at a time while the input block holds
//   plenty, instead of a 16-bit buffer refilled a byte at a time;
// - after each block header the two direct tables are repacked in place so
//   that one look-up gives a symbol and its code length together;
// - the literal/length decode and the refill are written out in the loop;
// - matches that cross neither end of the window are copied a word at a
//   time where source and destination lie a word or more apart.
//
// Reads of the archive are what the caller and the service interface can
// see (the file position, CompressedLeft, the un-garble calls), so they
// follow the reference exactly: DecodeStream keeps a 16-bit look-ahead and
// reads the next block when that look-ahead first needs a byte behind the
// current one. Here bytes are taken freely from the block in hand, but the
// next block is read only when fewer than 16 bits are left (the same
// moment), and zero bytes past the data are fed one at a time through the
// same FetchByte.
#include "engine/engine.h"
#include "engine/engine_state.h"

namespace {

// The widest register: 64 bits on the host, 32 in real mode (g++ -m16).
using BitWord = uintptr_t;
constexpr uint8_t WordBits = sizeof(BitWord) * 8;
static_assert(WordBits >= 32);

// The reference keeps this much look-ahead behind the bits consumed.
constexpr uint8_t LookAheadBits = 16;

// Packed table entries: a code length (bits 0-5) and its symbol (bits 6-14),
// or, with bit 15 set, the tree node to walk from. The length in the low
// bits is what a shift by the whole entry uses on the host's processor.
constexpr uint16_t NodeFlag = 0x8000;
constexpr uint8_t SymbolShift = 6;
constexpr uint16_t LengthMask = (1u << SymbolShift) - 1;
static_assert(MaxCodeLength <= LengthMask && (NumSymbols << SymbolShift) < NodeFlag);

// The most bits one loop turn consumes: a symbol, a distance class and its
// extra bits (class 16 has 15).
constexpr uint8_t MaxTurnBits = MaxCodeLength + MaxCodeLength + 15;
// A loop turn may refill three times; each refill loads a whole BitWord from
// the block and takes at most sizeof(BitWord) - 1 bytes of it. With this many
// bytes left in the block at the turn's start every load stays inside the
// block's data, and at the turn's end more than LookAheadBits are still
// buffered or in the block, so the reference reads no block during the turn.
constexpr uint16_t FastInputMargin = sizeof(BitWord) + 2 * (sizeof(BitWord) - 1);
static_assert(FastInputMargin * 8 >= MaxTurnBits + LookAheadBits);

// The bit reader. Its hot operations below are inlined whatever the build
// optimises for: a call would put it in memory (real mode is built for
// size). `word` holds `count` unconsumed bits, left-aligned; the bits
// below them are zero or the true bits of the block's next bytes, so that
// ORing a byte in again changes nothing (as the reference's HeldByte does).
struct Bits {
    BitWord word;
    uint8_t count;
    const uint8_t* next;  // the next byte of InputBuffer not yet in `word`
    uint16_t left;        // bytes of InputBuffer not yet in `word`
};

inline void LoadInput(Bits& b) {
    b.next = Engine.InputBuffer + Engine.InputPointer;
    b.left = static_cast<uint16_t>(Engine.InputCountdown - 1);
}

inline void SaveInput(const Bits& b) {
    Engine.InputPointer = static_cast<uint16_t>(b.next - Engine.InputBuffer);
    Engine.InputCountdown = static_cast<uint16_t>(b.left + 1);
}

// One load and a byte swap on the host; byte by byte in real mode, where
// the 80386 has no byte-swap instruction.
__attribute__((always_inline)) inline BitWord LoadBigEndian(const uint8_t* p) {
#if __SIZEOF_POINTER__ == 8
    BitWord v;
    __builtin_memcpy(&v, p, sizeof v);
    return __builtin_bswap64(v);
#else
    return static_cast<BitWord>(p[0]) << 24 | static_cast<BitWord>(p[1]) << 16 | static_cast<BitWord>(p[2]) << 8 | p[3];
#endif
}

// Fills `word` to at least WordBits - 7 bits from the block; needs
// sizeof(BitWord) bytes left in it.
__attribute__((always_inline)) inline void Refill(Bits& b) {
    b.word |= LoadBigEndian(b.next) >> b.count;
    uint8_t take = static_cast<uint8_t>((WordBits - 1 - b.count) >> 3);
    b.next += take;
    b.left -= take;
    b.count += take * 8;
}

// One byte in, as the reference fetches it: from the block while it lasts,
// then the next block is read, then zero bytes (each a read of its own).
__attribute__((noinline)) void PullByte(Bits& b) {
    uint8_t byte;
    if (b.left != 0) {
        byte = *b.next++;
        --b.left;
    } else {
        SaveInput(b);
        byte = FetchByte();
        LoadInput(b);
    }
    b.word |= static_cast<BitWord>(byte) << (WordBits - 8 - b.count);
    b.count += 8;
}

// The reference's look-ahead restored: afterwards exactly the blocks are
// read that DecodeStream has read at this point.
__attribute__((always_inline)) inline void TopUp(Bits& b) {
    while (b.count < LookAheadBits) PullByte(b);
}

__attribute__((always_inline)) inline uint16_t Peek(const Bits& b, uint8_t n) { return static_cast<uint16_t>(b.word >> (WordBits - n)); }

__attribute__((always_inline)) inline void Drop(Bits& b, uint8_t n) {
    b.word <<= n;
    b.count -= n;
}

// Hands the bit state to the reference's FillBits/TakeBits (for a block
// header) and takes it back. The reference holds 16 bits plus the unused
// low bits of its last byte; bytes beyond that go back to the block (they
// were all taken from it: a block is read only with fewer than 16 bits in
// hand, so at most one byte less than was taken from it is ever surplus).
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

void FromReference(Bits& b) {
    uint8_t held = Engine.HeldBitCount;
    b.word = static_cast<BitWord>(Engine.BitBuffer) << (WordBits - LookAheadBits) |
             static_cast<BitWord>(Engine.HeldByte & ((1u << held) - 1)) << (WordBits - LookAheadBits - held);
    b.count = static_cast<uint8_t>(LookAheadBits + held);
    LoadInput(b);
}

// Turns a direct table built by BuildDecodeTable into packed entries. Only
// this decoder reads the tables until the next block header rebuilds them.
void PackTable(uint16_t* table, uint16_t entries, const uint8_t* lengths, uint16_t alphabetSize) {
    for (uint16_t i = 0; i < entries; ++i) {
        uint16_t v = table[i];
        table[i] = v < alphabetSize ? static_cast<uint16_t>(v << SymbolShift | lengths[v]) : (v | NodeFlag);
    }
}

void ReadPackedBlockHeader(Bits& b) {
    ToReference(b);
    ReadBlockHeader();
    FromReference(b);
    PackTable(Engine.SymbolTable, 1u << SymbolTableBits, Engine.SymbolLengths, NumSymbols);
    PackTable(Engine.AuxTable, 1u << AuxTableBits, Engine.AuxLengths, NumDistanceCodes);
}

// A code through a packed table: the direct entry, or the overflow tree
// below it one bit at a time (bits below the table's index bits; a complete
// code ends within 16 bits, so the walk stays inside the look-ahead).
__attribute__((always_inline)) inline uint16_t DecodePacked(Bits& b, const uint16_t* table, uint8_t tableBits, uint16_t alphabetSize,
                             const uint8_t* lengths) {
    uint16_t e = table[Peek(b, tableBits)];
    if (!(e & NodeFlag)) {
        Drop(b, static_cast<uint8_t>(e & LengthMask));
        return e >> SymbolShift;
    }
    uint16_t v = e & ~NodeFlag;
    BitWord bit = static_cast<BitWord>(1) << (WordBits - 1 - tableBits);
    do {
        v = (b.word & bit) ? Engine.TreeRight[v] : Engine.TreeLeft[v];
        bit >>= 1;
    } while (v >= alphabetSize);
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

// Copies a match that crosses neither end of the window. The reference
// copies byte after byte, each read after the write before it; a word at a
// time gives the same bytes whenever source and destination lie a word or
// more apart: behind, every byte a word reads is already final; ahead, none
// it reads has been written yet. The last, overlapping word re-writes bytes
// with their own values.
__attribute__((always_inline)) inline void CopyMatch(uint8_t* to, const uint8_t* from, uint16_t length) {
    uint16_t gap = static_cast<uint16_t>(to > from ? to - from : from - to);
    constexpr uint16_t Word = sizeof(BitWord);
    if (gap >= Word) {
        if (length >= Word) {
            BitWord w;
            for (uint16_t i = 0; i + Word <= length; i += Word) {
                __builtin_memcpy(&w, from + i, Word);
                __builtin_memcpy(to + i, &w, Word);
            }
            __builtin_memcpy(&w, from + length - Word, Word);
            __builtin_memcpy(to + length - Word, &w, Word);
        } else if (length >= 4) {  // 4-7 bytes on the host: two overlapping halves
            uint32_t head, tail;
            __builtin_memcpy(&head, from, 4);
            __builtin_memcpy(&tail, from + length - 4, 4);
            __builtin_memcpy(to, &head, 4);
            __builtin_memcpy(to + length - 4, &tail, 4);
        } else {  // the shortest match, 3 bytes
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
        return;
    }
    if (gap == 1 && from < to) {
        // A run of the byte before: every byte the same.
        uint8_t value = *from;
        do *to++ = value;
        while (--length != 0);
        return;
    }
    do *to++ = *from++;
    while (--length != 0);
}

struct Decoder {
    Bits b;
    uint32_t produced;
    uint16_t write;

    // FlushOutput at the reference's moment, with its reads done and its
    // count stored.
    void Flush(uint16_t length) {
        TopUp(b);
        SaveInput(b);
        FlushOutput(Shared.Window, length);
    }

    void AdvanceWrite() {
        if (++write == WindowSize) {
            Flush(WindowSize);
            write = 0;
        }
    }

    [[noreturn]] void BadData() {
        TopUp(b);
        SaveInput(b);
        TakeBadDataPath();
    }

    // One symbol near the end of the input block, or past the data, with
    // the reference's look-ahead kept after every code.
    void PreciseTurn() {
        uint8_t* const window = Shared.Window;
        TopUp(b);  // a fast turn before may have left fewer bits in hand
        uint16_t symbol = DecodePacked(b, Engine.SymbolTable, SymbolTableBits, NumSymbols, Engine.SymbolLengths);
        TopUp(b);
        if (symbol < FirstMatchSymbol) {
            window[write] = static_cast<uint8_t>(symbol);
            ++produced;
            AdvanceWrite();
            return;
        }
        uint16_t length = symbol - MatchLengthBias;
        produced += length;  // counted in full, before the copy
        uint16_t back = DecodeDistance<true>(b);
        if (back >= WindowSize) BadData();
        CopyMatchInWindow(back, length);
    }

    void CopyMatchInWindow(uint16_t back, uint16_t length) {
        uint8_t* const window = Shared.Window;
        uint16_t source = back < write ? write - back - 1 : write + (WindowSize - 1) - back;
        if (write + length <= WindowSize && source + length <= WindowSize) {
            CopyMatch(window + write, window + source, length);
            write += length;
            if (write == WindowSize) {
                Flush(WindowSize);
                write = 0;
            }
            return;
        }
        // Across an end of the window: byte after byte, flushing when full.
        do {
            window[write] = window[source];
            AdvanceWrite();
            if (++source == WindowSize) source = 0;
        } while (--length != 0);
    }
};

// Symbols in a row while nothing but decoding can happen: the input block
// holds FastInputMargin bytes, the block header has symbols left and the
// stream wants bytes. `d` has decoded the first symbol's count already; the
// state is held in locals (registers) and goes back to `d` around every call
// out, which happens once a window at most.
void FastTurns(Decoder& d, uint16_t& blockSymbolsLeft, uint32_t originalSize) {
    Bits b = d.b;
    uint32_t produced = d.produced;
    uint16_t write = d.write;
    uint16_t blockLeft = blockSymbolsLeft;
    uint8_t* const window = Shared.Window;
    auto callOut = [&](auto&& call) {
        d.b = b;
        d.produced = produced;
        d.write = write;
        call();
        b = d.b;
        write = d.write;
    };
    for (;;) {
        // A 64-bit word refilled holds a whole turn's bits, so it is refilled
        // only when it might not; a 32-bit one is refilled per code.
        Need<false>(b, WordBits >= 64 ? MaxTurnBits : MaxCodeLength);
        uint16_t symbol = DecodePacked(b, Engine.SymbolTable, SymbolTableBits, NumSymbols, Engine.SymbolLengths);
        if (symbol < FirstMatchSymbol) {
            window[write] = static_cast<uint8_t>(symbol);
            ++produced;
            if (++write == WindowSize) callOut([&] { d.Flush(WindowSize), d.write = 0; });
        } else {
            uint16_t length = symbol - MatchLengthBias;
            produced += length;  // counted in full, before the copy
            uint16_t back = DecodeDistance<false>(b);
            if (back >= WindowSize) callOut([&] { d.BadData(); });
            uint16_t source = back < write ? write - back - 1 : write + (WindowSize - 1) - back;
            if (write < WindowSize - length && source + length <= WindowSize) {
                CopyMatch(window + write, window + source, length);
                write += length;
            } else {
                callOut([&] { d.CopyMatchInWindow(back, length); });
            }
        }
        if (produced >= originalSize || blockLeft == 0 || b.left < FastInputMargin) break;
        --blockLeft;
    }
    d.b = b;
    d.produced = produced;
    d.write = write;
    blockSymbolsLeft = blockLeft;
}

}  // namespace

void DecodeStream386() {
    StartBitInput();
    Decoder d;
    FromReference(d.b);
    d.produced = 0;
    d.write = 0;
    uint16_t blockLeft = 0;
    const uint32_t originalSize = OriginalSize();

    while (d.produced < originalSize) {
        if (blockLeft == 0) {
            ReadPackedBlockHeader(d.b);
            blockLeft = Engine.BlockSymbolsLeft;
        } else {
            --blockLeft;
        }
        if (d.b.left >= FastInputMargin)
            FastTurns(d, blockLeft, originalSize);
        else
            d.PreciseTurn();
    }
    Engine.BlockSymbolsLeft = blockLeft;
    Engine.WritePosition = d.write;
    Shared.BytesProduced = d.produced;
    d.Flush(d.write);
}
