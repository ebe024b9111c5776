// DecodeStream386's shared parts: its bit reader, the decoder's state with
// the steps every form of its loop takes (flush, bad data, a match across an
// end of the window), and the loop around the blocks. Each build includes
// this in one file: window_decoder_386.cpp in real mode,
// window_decoder_host.cpp on the host, which add their block headers,
// tables and symbol loops. All of it has internal linkage, so that the
// compiler knows every callee's register use (real mode's code stays small).
#pragma once

#include "engine/engine.h"
#include "engine/engine_state.h"

namespace fast386 {
namespace {

// The widest register: 64 bits on the host, 32 in real mode (g++ -m16).
using BitWord = uintptr_t;
constexpr uint8_t WordBits = sizeof(BitWord) * 8;
static_assert(WordBits >= 32);

// The reference keeps this much look-ahead behind the bits consumed.
constexpr uint8_t LookAheadBits = 16;

// The most bits one loop turn consumes: a symbol, a distance class and its
// extra bits (class 16 has 15).
constexpr uint8_t MaxTurnBits = MaxCodeLength + MaxCodeLength + 15;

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
// sizeof(BitWord) bytes left in it. The host's symbol loop has a refill of
// its own that keeps its state in registers.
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

__attribute__((always_inline)) inline uint16_t Peek(const Bits& b, uint8_t n) {
    return static_cast<uint16_t>(b.word >> (WordBits - n));
}

__attribute__((always_inline)) inline void Drop(Bits& b, uint8_t n) {
    b.word <<= n;
    b.count -= n;
}

#if __SIZEOF_POINTER__ == 8
// Copies a match that crosses neither end of the window, with the bytes
// the reference's forward copy, byte after byte, gives.
void CopyMatch(uint8_t* to, const uint8_t* from, uint16_t length);
#else
// Copies a match that crosses neither end of the window, forward and byte
// after byte as the reference does. In real mode the tests a wider copy
// needs cost more than they save on the short matches most streams hold
// (measured under DOSBox), and they would double the loop's code.
__attribute__((always_inline)) inline void CopyMatch(uint8_t* to, const uint8_t* from, uint16_t length) {
    do *to++ = *from++;
    while (--length != 0);
}
#endif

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
    void PreciseTurn();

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

// Each build's own forms.
//
// A block header read with the reference's reads and outcomes, and the
// block's tables built; Engine.BlockSymbolsLeft is the block's symbols
// after its first.
void ReadBlockHeaderFast(Bits& b);
// One code each, the reference's look-ahead kept after every code.
uint16_t PreciseSymbol(Bits& b);
uint16_t PreciseDistance(Bits& b);  // the distance minus 1
// Symbols in a row while nothing but decoding can happen, and whether the
// stream's state allows the row to start.
bool FastTurnsMayStart(const Decoder& d, uint16_t blockSymbolsLeft, uint32_t originalSize);
void FastTurns(Decoder& d, uint16_t& blockSymbolsLeft, uint32_t originalSize);

// The reference's bit state (after StartBitInput, and around a block header
// in real mode) taken over, and handed back. The reference holds 16 bits
// plus the unused low bits of its last byte; bytes beyond that go back to
// the block (they were all taken from it: a block is read only with fewer
// than 16 bits in hand, so at most one byte less than was taken from it is
// ever surplus).
void FromReference(Bits& b) {
    uint8_t held = Engine.HeldBitCount;
    b.word = static_cast<BitWord>(Engine.BitBuffer) << (WordBits - LookAheadBits) |
             static_cast<BitWord>(Engine.HeldByte & ((1u << held) - 1)) << (WordBits - LookAheadBits - held);
    b.count = static_cast<uint8_t>(LookAheadBits + held);
    LoadInput(b);
}

inline void Decoder::PreciseTurn() {
    uint8_t* const window = Shared.Window;
    TopUp(b);  // a fast turn before may have left fewer bits in hand
    uint16_t symbol = PreciseSymbol(b);
    TopUp(b);
    if (symbol < FirstMatchSymbol) {
        window[write] = static_cast<uint8_t>(symbol);
        ++produced;
        AdvanceWrite();
        return;
    }
    uint16_t length = symbol - MatchLengthBias;
    produced += length;  // counted in full, before the copy
    uint16_t back = PreciseDistance(b);
    if (back >= WindowSize) BadData();
    CopyMatchInWindow(back, length);
}

inline void DecodeBlocks() {
    StartBitInput();
    Decoder d;
    FromReference(d.b);
    d.produced = 0;
    d.write = 0;
    uint16_t blockLeft = 0;
    const uint32_t originalSize = OriginalSize();

    while (d.produced < originalSize) {
        if (blockLeft == 0) {
            ReadBlockHeaderFast(d.b);
            blockLeft = Engine.BlockSymbolsLeft;
        } else {
            --blockLeft;
        }
        if (FastTurnsMayStart(d, blockLeft, originalSize))
            FastTurns(d, blockLeft, originalSize);
        else
            d.PreciseTurn();
    }
    Engine.BlockSymbolsLeft = blockLeft;
    Engine.WritePosition = d.write;
    Shared.BytesProduced = d.produced;
    d.Flush(d.write);
}

}  // namespace
}  // namespace fast386
