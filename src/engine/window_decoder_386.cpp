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
// - after each block header the two direct tables are repacked in place
//   (real mode) or turned into tables of the host's own, so that one look-up
//   gives a symbol and its code length together, on the host two literals
//   where both codes fit the index bits;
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
// sizeof(BitWord) bytes left in it. Only real mode's symbol loop refills
// this way; the host's loop has its own.
[[maybe_unused]] __attribute__((always_inline)) inline void Refill(Bits& b) {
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

// The reference's own direct tables are repacked in place in real mode;
// the host keeps them as they are (its symbol loop has tables of its own,
// FastSymbols and FastDistances below) and looks a code's length up beside
// its symbol.
constexpr bool PackedTables = WordBits < 64;

#if __SIZEOF_POINTER__ == 8
void BuildFastTables();  // the host's own tables, below
#else
// Turns a direct table built by BuildDecodeTable into packed entries. Only
// this decoder reads the tables until the next block header rebuilds them.
void PackTable(uint16_t* table, uint16_t entries, const uint8_t* lengths, uint16_t alphabetSize) {
    for (uint16_t i = 0; i < entries; ++i) {
        uint16_t v = table[i];
        table[i] = v < alphabetSize ? static_cast<uint16_t>(v << SymbolShift | lengths[v]) : (v | NodeFlag);
    }
}
#endif

void ReadPackedBlockHeader(Bits& b) {
    ToReference(b);
    ReadBlockHeader();
    FromReference(b);
#if __SIZEOF_POINTER__ == 8
    BuildFastTables();
#else
    PackTable(Engine.SymbolTable, 1u << SymbolTableBits, Engine.SymbolLengths, NumSymbols);
    PackTable(Engine.AuxTable, 1u << AuxTableBits, Engine.AuxLengths, NumDistanceCodes);
#endif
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

// A code through one of the reference's tables.
__attribute__((always_inline)) inline uint16_t DecodePacked(Bits& b, const uint16_t* table, uint8_t tableBits, uint16_t alphabetSize,
                             const uint8_t* lengths) {
    uint16_t e = table[Peek(b, tableBits)];
    uint16_t v;
    if constexpr (PackedTables) {
        if (!(e & NodeFlag)) {
            Drop(b, static_cast<uint8_t>(e & LengthMask));
            return e >> SymbolShift;
        }
        v = WalkTree(b.word, e & ~NodeFlag, tableBits, alphabetSize);
    } else {
        v = e < alphabetSize ? e : WalkTree(b.word, e, tableBits, alphabetSize);
    }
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

#if __SIZEOF_POINTER__ == 8

// Copies a match that crosses neither end of the window, as the reference's
// forward copy, byte after byte, does. In chunks wherever that gives the same
// bytes: source and destination at least a chunk apart (behind, every byte a
// chunk reads is final; ahead, none it reads has been written yet); the last,
// overlapping chunk re-writes bytes with their own values.
template <unsigned Chunk>
__attribute__((always_inline)) inline void CopyChunks(uint8_t* to, const uint8_t* from, uint32_t length) {
    uint8_t c[Chunk];
    for (uint32_t i = 0; i + Chunk <= length; i += Chunk) {
        __builtin_memcpy(c, from + i, Chunk);
        __builtin_memcpy(to + i, c, Chunk);
    }
    __builtin_memcpy(c, from + length - Chunk, Chunk);
    __builtin_memcpy(to + length - Chunk, c, Chunk);
}

// Fewer bytes than a chunk, source and destination apart by more: two
// overlapping halves, both read before either is written.
template <unsigned Half>
__attribute__((always_inline)) inline void CopyHalves(uint8_t* to, const uint8_t* from, uint32_t length) {
    uint8_t head[Half], tail[Half];
    __builtin_memcpy(head, from, Half);
    __builtin_memcpy(tail, from + length - Half, Half);
    __builtin_memcpy(to, head, Half);
    __builtin_memcpy(to + length - Half, tail, Half);
}

__attribute__((noinline)) void CopyMatch(uint8_t* to, const uint8_t* from, uint16_t length) {
    size_t gap = to > from ? static_cast<size_t>(to - from) : static_cast<size_t>(from - to);
    if (gap >= length || gap >= 8) {
        if (length >= 16 && gap >= 16) return CopyChunks<16>(to, from, length);
        if (length >= 8) return CopyChunks<8>(to, from, length);
        if (length >= 4) return CopyHalves<4>(to, from, length);
        uint8_t a = from[0], b = from[1], c = from[2];  // 3 bytes, the shortest match
        to[0] = a, to[1] = b, to[2] = c;
        return;
    }
    if (gap == 0) return;  // distance 26,624: every byte onto itself
    if (gap == 1 && from < to) {
        __builtin_memset(to, *from, length);  // a run of the byte before
        return;
    }
    do *to++ = *from++;
    while (--length != 0);
}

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

#if __SIZEOF_POINTER__ == 8

// ---- The host's symbol loop ----
//
// Its own direct tables, built from the reference's after each block header
// (which stay as they are for the precise turns), give in one look-up what a
// code means and how many bits it takes.
//
// FastSymbols, 32-bit entries, 12 index bits:
//   bits 0-5    the bits to consume
//   bits 8-15   a literal byte; bits 8-16 a match length
//   bits 16-23  the second literal of two
//   bits 24-25  the literals given: 2 when the code behind the first lies
//               whole within the index bits and is a literal too
//   bit 30      a longer code: bits 8-17 the tree node below the slot
//   bit 31      literal(s)
// FastDistances: for each 8-bit index, the class's code with its extra bits
// (the tree node below the slot for a longer code).
struct DistanceCode {
    uint32_t smallest;  // the class's smallest distance minus 1
    uint32_t mask;      // of the extra bits
    uint8_t bits;       // to consume: the code and its extra bits
    uint8_t shift;      // that brings those bits to the bottom of the word
    uint16_t node;      // nonzero: a longer code, walked from this node
};
constexpr uint32_t LiteralEntry = 1u << 31;
constexpr uint32_t TreeEntry = 1u << 30;
constexpr uint8_t LiteralCountShift = 24;
constexpr uint8_t EntryBits = 63;
constexpr uint16_t SymbolIndexes = 1u << SymbolTableBits;

uint32_t FastSymbols[SymbolIndexes];
DistanceCode FastDistances[1u << AuxTableBits];

// What follows a literal code of each length in the rest of the index: a
// second literal, or none. The row of length n has SymbolIndexes >> n
// entries and starts there (the rows of 1 to 12 bits fill the array without
// overlapping); a literal's entries are its row with the literal put in.
uint32_t LiteralRows[SymbolIndexes];

inline uint32_t SymbolEntry(uint16_t symbol) {
    uint32_t bits = Engine.SymbolLengths[symbol];
    if (symbol < FirstMatchSymbol) return LiteralEntry | 1u << LiteralCountShift | bits | symbol << 8;
    return bits | static_cast<uint32_t>(symbol - MatchLengthBias) << 8;
}

inline DistanceCode DistanceEntry(uint16_t distanceClass) {
    uint8_t extraBits = distanceClass < 2 ? 0 : static_cast<uint8_t>(distanceClass - 1);
    uint32_t smallest = distanceClass == 0 ? 0 : 1u << (distanceClass - 1);
    uint8_t bits = static_cast<uint8_t>(Engine.AuxLengths[distanceClass] + extraBits);
    uint8_t shift = bits ? 64 - bits : 63;  // with no bits the mask is 0 anyway
    return {smallest, (1u << extraBits) - 1, bits, shift, 0};
}

const uint32_t* LiteralRow(uint8_t length, uint16_t& rowsBuilt) {
    uint32_t* row = LiteralRows + (SymbolIndexes >> length);
    if (rowsBuilt & (1u << length)) return row;
    rowsBuilt |= 1u << length;
    for (uint16_t rest = 0; rest < (SymbolIndexes >> length); ++rest) {
        uint16_t second = Engine.SymbolTable[rest << length];
        uint32_t bits = length + (second < FirstMatchSymbol ? Engine.SymbolLengths[second] : SymbolTableBits);
        row[rest] = bits <= SymbolTableBits ? LiteralEntry | 2u << LiteralCountShift | bits | second << 16
                                            : LiteralEntry | 1u << LiteralCountShift | length;
    }
    return row;
}

// A run of entries: `row` with `add` put in, or `add` alone. Runs are powers
// of two, those of four and more filled four entries a store.
using EntryQuad = uint32_t __attribute__((vector_size(16)));
inline void FillRun(uint32_t* to, const uint32_t* row, uint32_t add, uint32_t run) {
    if (run < 4) {
        for (uint32_t k = 0; k < run; ++k) to[k] = (row ? row[k] : 0) | add;
        return;
    }
    EntryQuad quad = {0, 0, 0, 0};
    for (uint32_t k = 0; k < run; k += 4) {
        if (row) __builtin_memcpy(&quad, row + k, sizeof quad);
        quad |= add;
        __builtin_memcpy(to + k, &quad, sizeof quad);
    }
}

// The reference's direct tables hold each code of up to their index bits
// as one aligned run of entries (2^(index bits - length) of them), the
// shorter codes first, and the roots of the overflow trees one entry each
// behind them: the host's tables are built run by run.
void BuildFastTables() {
    uint16_t rowsBuilt = 0;
    for (uint32_t i = 0; i < SymbolIndexes;) {
        uint16_t v = Engine.SymbolTable[i];
        if (v >= NumSymbols) {
            FastSymbols[i++] = TreeEntry | static_cast<uint32_t>(v) << 8;
            continue;
        }
        uint8_t length = Engine.SymbolLengths[v];
        // (A code longer than the index bits is never a direct entry.)
        uint32_t run = length <= SymbolTableBits ? SymbolIndexes >> length : 1;
        uint32_t* to = FastSymbols + i;
        if (v < FirstMatchSymbol && length != 0 && length < SymbolTableBits) {
            FillRun(to, LiteralRow(length, rowsBuilt), v << 8, run);
        } else {
            // A code of no bits is the block's only symbol: a literal then
            // comes twice per look-up.
            uint32_t e = v < FirstMatchSymbol && length == 0 ? LiteralEntry | 2u << LiteralCountShift | v << 8 | v << 16
                                                              : SymbolEntry(v);
            FillRun(to, nullptr, e, run);
        }
        i += run;
    }
    for (uint32_t i = 0; i < (1u << AuxTableBits);) {
        uint16_t v = Engine.AuxTable[i];
        if (v >= NumDistanceCodes) {
            FastDistances[i++] = {0, 0, 0, 0, v};
            continue;
        }
        uint8_t length = Engine.AuxLengths[v];
        uint32_t run = length <= AuxTableBits ? (1u << AuxTableBits) >> length : 1;
        DistanceCode e = DistanceEntry(v);
        for (uint32_t k = 0; k < run; ++k) FastDistances[i + k] = e;
        i += run;
    }
}

// The loop needs two loads of input in the block (a turn refills twice, the
// first taking up to 7 bytes), and two bytes of room both in the window and
// in the stream (a look-up may give two literals).
constexpr uint16_t FastInputMargin64 = 2 * sizeof(uint64_t) - 1;
static_assert((FastInputMargin64 - 7) * 8 >= MaxTurnBits + LookAheadBits);

// A match copied in chunks of this size may write up to a chunk beyond its
// end, and puts those bytes back.
constexpr uint8_t CopyOverrun = 16;

bool FastTurnsMayStart(const Decoder& d, uint16_t blockSymbolsLeft, uint32_t originalSize) {
    return d.b.left >= FastInputMargin64 && blockSymbolsLeft != 0 && originalSize - d.produced >= 2 &&
           d.write <= WindowSize - 2;
}

// What the symbol loop needs only at its ends and on its rare paths, kept
// in memory so that the registers hold the loop's own state.
struct FastRun {
    Decoder& d;
    const uint8_t* inputEnd;
    uint32_t originalSize;
    uint32_t start;     // produced = start + the write position, while the window does not wrap
    uint32_t heldBack;  // symbols of the block not yet released to the loop
};

// The block's symbols the loop may decode, this turn's first among them:
// it goes on while two are left (a look-up may give two). Each turn refills
// once, taking up to 7 bytes, and each refill needs 8 in the block: the
// symbols beyond the turns the input surely allows are held back, and
// released as the input turns out to last.
__attribute__((noinline)) uint32_t Release(FastRun& r, const uint8_t* next, uint32_t symbols) {
    // The refills before this point may have left fewer than 8 bytes.
    ptrdiff_t spare = r.inputEnd - next - static_cast<ptrdiff_t>(sizeof(uint64_t));
    uint32_t turns = spare > 0 ? static_cast<uint32_t>(spare) / 7 : 0;
    uint32_t all = symbols + r.heldBack;
    symbols = all < turns + 1 ? all : turns + 1;
    r.heldBack = all - symbols;
    return symbols;
}

// The last write position (as an address) from which two more bytes fit
// both the window and the stream.
uintptr_t OutLimit(const FastRun& r) {
    int64_t streamRoom = static_cast<int64_t>(r.originalSize) - r.start - 2;
    return reinterpret_cast<uintptr_t>(Shared.Window) + (streamRoom < WindowSize - 2 ? streamRoom : WindowSize - 2);
}

// Symbols in a row while nothing but decoding can happen (FastTurnsMayStart
// for each). `d` has counted the first symbol in its block already; the
// state is held in locals (registers) and goes back to `d` around every call
// out: a match across an end of the window, bad data.
//
// The next symbol's entry is looked up as soon as the bits before it are
// consumed, before the refill and before a match is copied, so that the
// look-up's latency overlaps that work.
__attribute__((noinline)) void FastTurns(Decoder& d, uint16_t& blockSymbolsLeft, uint32_t originalSize) {
    uint8_t* const windowStart = Shared.Window;
    uint8_t* const windowEnd = windowStart + WindowSize;
    FastRun r{d, d.b.next + d.b.left, originalSize, d.produced - d.write, blockSymbolsLeft + 1u};
    uint64_t word = d.b.word;
    uint32_t count = d.b.count;
    const uint8_t* next = d.b.next;
    uint8_t* out = windowStart + d.write;
    uintptr_t outLimit = OutLimit(r);
    uint32_t symbols = Release(r, next, 0);

    auto save = [&] {
        d.b.word = word;
        d.b.count = static_cast<uint8_t>(count);
        d.b.next = next;
        d.b.left = static_cast<uint16_t>(r.inputEnd - next);
        d.write = static_cast<uint16_t>(out - windowStart);
        d.produced = r.start + d.write;
    };
    auto restore = [&] {
        word = d.b.word;
        count = d.b.count;
        next = d.b.next;
        out = windowStart + d.write;
        r.start = d.produced - d.write;
        outLimit = OutLimit(r);
    };
    // Up to 63 bits in hand, whole bytes taken from the block: enough for a
    // turn's at most 47.
    auto refill = [&] {
        word |= LoadBigEndian(next) >> count;
        next += (63 - count) >> 3;
        count |= 56;
    };
    auto lookUp = [&] { return FastSymbols[word >> (64 - SymbolTableBits)]; };

    refill();
    uint32_t e = lookUp();
    for (;;) {
        if (__builtin_expect(e & TreeEntry, 0))
            e = SymbolEntry(WalkTree(word, static_cast<uint16_t>(e >> 8), SymbolTableBits, NumSymbols));
        word <<= e & EntryBits;
        count -= e & EntryBits;
        if (e & LiteralEntry) {
            // A single literal's second store is overwritten by its first.
            uint32_t literals = (e >> LiteralCountShift) & 3;
            out[literals - 1] = static_cast<uint8_t>(e >> 16);
            out[0] = static_cast<uint8_t>(e >> 8);
            out += literals;
            symbols -= literals;
            if (reinterpret_cast<uintptr_t>(out) > outLimit || (symbols < 2 && (symbols = Release(r, next, symbols)) < 2))
                break;
            e = lookUp();  // at least 40 bits still in hand
            refill();
            continue;
        }

        uint32_t length = (e >> 8) & 0x1FF;
        DistanceCode dc = FastDistances[word >> (64 - AuxTableBits)];
        if (__builtin_expect(dc.node != 0, 0))
            dc = DistanceEntry(WalkTree(word, dc.node, AuxTableBits, NumDistanceCodes));
        size_t back = dc.smallest + (static_cast<uint32_t>(word >> dc.shift) & dc.mask);
        word <<= dc.bits;
        count -= dc.bits;
        refill();
        e = lookUp();
        symbols -= 1;
        if (__builtin_expect(back >= WindowSize, 0)) {
            save();
            d.BadData();
        }
        const uint8_t* from = out - back - 1;
        if (from < windowStart) from += WindowSize;
        const uint8_t* furthest = (from > out ? from : out) + length;
        if (__builtin_expect(static_cast<size_t>(out - from) >= CopyOverrun && furthest + CopyOverrun <= windowEnd, 1)) {
            // Chunks up to the length's next multiple, and the bytes behind
            // the match written back. A chunk reads only final bytes when
            // the source lies a chunk or more behind, and only bytes not yet
            // written when it lies ahead (the difference, unsigned, is then
            // beyond any chunk).
            uint8_t chunk[CopyOverrun], behind[CopyOverrun];
            __builtin_memcpy(behind, out + length, CopyOverrun);
            __builtin_memcpy(chunk, from, CopyOverrun);
            __builtin_memcpy(out, chunk, CopyOverrun);
            for (uint32_t i = CopyOverrun; i < length; i += CopyOverrun) {
                __builtin_memcpy(chunk, from + i, CopyOverrun);
                __builtin_memcpy(out + i, chunk, CopyOverrun);
            }
            __builtin_memcpy(out + length, behind, CopyOverrun);
            out += length;
        } else if (furthest <= windowEnd) {
            CopyMatch(out, from, static_cast<uint16_t>(length));
            out += length;
        } else {
            r.start += length;  // counted in full, before the copy
            save();
            d.CopyMatchInWindow(static_cast<uint16_t>(back), static_cast<uint16_t>(length));
            restore();
        }
        if (reinterpret_cast<uintptr_t>(out) > outLimit || (symbols < 2 && (symbols = Release(r, next, symbols)) < 2))
            break;
    }
    save();
    if (out == windowEnd) {  // the window just filled
        d.Flush(WindowSize);
        d.write = 0;
    }
    blockSymbolsLeft = static_cast<uint16_t>(symbols + r.heldBack);
}

#else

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

#endif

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
