// The host's form of the fast decoder's inner parts: block headers read
// with the 64-bit bit reader, decode tables built straight from a block's
// code lengths (the reference's tables are not built), and the symbol loop
// over them. What the reference does observably stays as it does it: the
// header's fields are read with its 16-bit look-ahead, so the next input
// block is read and a zero byte past the data is fed at its moments; its
// checks come in its order; and every code gives the symbol its canonical
// code gives.
#if __SIZEOF_POINTER__ == 8

#include "engine/window_decoder_386.h"

namespace fast386 {
namespace {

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

// ---- A block's codes ----
//
// Each of a block's three codes gets a direct table built straight from its
// lengths: one aligned run of entries for each code no longer than the
// table's index bits, the shorter codes first (canonical codes, assigned in
// symbol order within a length), and behind them one entry per index that
// starts a longer code, marked so. A longer code is decoded from the
// canonical code's limits (rare: it is at most 1 in 2^index bits of the
// codes read). In a small block a table has as many index bits as the
// code's longest length (at least one, at most its array allows), in a
// large one all of them (see WholeTableSymbols).
//
// Only complete codes are built (the sum of 2^(16 - length) is exactly
// 65,536, the reference's test, made before anything is written); the
// single-symbol form of a count of 0 fills every entry with its symbol.
struct CodeShape {
    uint8_t indexBits;
    uint32_t start[MaxCodeLength + 2];  // the first code of each length, 16 bits left-aligned; [17] = 65,536
    uint16_t first[MaxCodeLength + 1];  // where each longer length's symbols begin in `longSymbols`
    uint16_t longSymbols[NumSymbols];   // the symbols of the longer codes, by length and then symbol
};

// A code's lengths counted as the header gives them: how many codes each
// length has, and the symbols that have a code, in increasing order (a
// block's codes are read in symbol order). The table is built from these
// alone, without passing over the whole alphabet again.
struct LengthTally {
    uint16_t count[MaxCodeLength + 1];
    uint16_t coded;
    uint16_t symbols[NumSymbols];

    void Clear() {
        for (uint16_t& n : count) n = 0;
        coded = 0;
    }
    void Add(uint16_t symbol, uint8_t length) {
        if (length == 0) return;
        ++count[length];
        symbols[coded++] = symbol;
    }
};

// Whether the lengths form a complete code; if so `c` gets its shape, with
// as many index bits as its longest code has, within fewest..most.
bool ShapeCode(const LengthTally& tally, uint8_t fewestBits, uint8_t mostBits, CodeShape& c) {
    const uint16_t* count = tally.count;
    uint32_t total = 0;
    uint8_t longest = 0;
    for (uint8_t len = 1; len <= MaxCodeLength; ++len) {
        c.start[len] = total;
        total += static_cast<uint32_t>(count[len]) << (MaxCodeLength - len);
        if (count[len] != 0) longest = len;
    }
    c.start[MaxCodeLength + 1] = total;
    if (total != 0x10000u) return false;
    c.indexBits = longest < fewestBits ? fewestBits : longest > mostBits ? mostBits : longest;
    uint16_t k = 0;
    for (uint8_t len = c.indexBits + 1; len <= MaxCodeLength; ++len) {
        c.first[len] = k;
        k += count[len];
    }
    return true;
}

// The symbol of a code longer than the table's index bits, from the next
// 16 bits of the stream.
inline uint16_t LongSymbol(const CodeShape& c, uint32_t next16) {
    uint8_t len = c.indexBits + 1;
    while (next16 >= c.start[len + 1]) ++len;
    return c.longSymbols[c.first[len] + ((next16 - c.start[len]) >> (MaxCodeLength - len))];
}

// A code's run of entries: a power of two of them, aligned to it; runs of
// four 32-bit entries and more four a store.
using EntryQuad = uint32_t __attribute__((vector_size(16)));
template <typename Entry>
inline void FillEntries(Entry* to, Entry e, uint32_t run) {
    if constexpr (sizeof(Entry) == sizeof(uint32_t)) {
        if (run >= 4) {
            EntryQuad quad = {e, e, e, e};
            for (uint32_t k = 0; k < run; k += 4) __builtin_memcpy(to + k, &quad, sizeof quad);
            return;
        }
    }
    for (uint32_t k = 0; k < run; ++k) to[k] = e;
}

// Fills `table` for a complete code: `entry(symbol)` in each short code's
// run, `longEntry` where a longer code starts.
template <typename Entry, typename MakeEntry>
void FillTable(const uint8_t* lengths, const LengthTally& tally, CodeShape& c, Entry* table, MakeEntry entry,
               Entry longEntry) {
    uint8_t bits = c.indexBits;
    uint8_t jut = MaxCodeLength - bits;
    uint32_t next[MaxCodeLength + 1];
    uint16_t at[MaxCodeLength + 1];
    for (uint8_t len = 1; len <= MaxCodeLength; ++len) next[len] = c.start[len];
    for (uint8_t len = bits + 1; len <= MaxCodeLength; ++len) at[len] = c.first[len];
    for (uint16_t i = 0; i < tally.coded; ++i) {
        uint16_t s = tally.symbols[i];
        uint8_t len = lengths[s];
        if (len <= bits) {
            FillEntries(table + (next[len] >> jut), entry(s), 1u << (bits - len));
        } else {
            c.longSymbols[at[len]++] = s;
        }
        next[len] += 1u << (MaxCodeLength - len);
    }
    for (uint32_t i = c.start[bits + 1] >> jut; i < (1u << bits); ++i) table[i] = longEntry;
}

template <typename Entry>
void FillSingle(CodeShape& c, uint8_t indexBits, Entry* table, Entry only) {
    c.indexBits = indexBits;
    for (uint32_t i = 0; i < (1u << indexBits); ++i) table[i] = only;
}

// The length code's table (for the symbol code's lengths): the symbol
// above LengthSymbolShift, the code's length below.
constexpr uint8_t LengthSymbolShift = 5;
constexpr uint16_t LongLengthCode = 0x8000;
uint8_t LengthCodeLengths[NumLengthCodes];
CodeShape LengthCodeShape;
uint16_t LengthCodeTable[1u << AuxTableBits];

// FastSymbols, 32-bit entries, up to 12 index bits:
//   bits 0-5    the bits to consume
//   bits 8-15   a literal byte; bits 8-16 a match length
//   bits 16-23  the second literal of two
//   bits 24-25  the literals given: 2 when the code behind the first lies
//               whole within the index bits and is a literal too
//   bit 30      a longer code
//   bit 31      literal(s)
// FastDistances: for each index, the class's code with its extra bits.
struct DistanceCode {
    uint32_t smallest;  // the class's smallest distance minus 1
    uint32_t mask;      // of the extra bits
    uint8_t bits;       // to consume: the code and its extra bits
    uint8_t shift;      // that brings those bits to the bottom of the word
    uint8_t distanceClass;
    bool isLong;  // a longer code: the rest is not filled in
};
constexpr uint32_t LiteralEntry = 1u << 31;
constexpr uint32_t LongEntry = 1u << 30;
constexpr uint8_t LiteralCountShift = 24;
constexpr uint8_t EntryBits = 63;
constexpr uint16_t SymbolIndexes = 1u << SymbolTableBits;

// A block of at least WholeTableSymbols symbols gets whole tables (all their
// index bits) for its symbol and distance codes, and literal pairs; a
// smaller one tables only as wide as its longest codes, and single
// literals. Measured on members of 100-3,000 bytes and on 100 MB of mixed
// files: narrow tables are quicker to fill, and pairs cost more to make
// than they save in a small block; in a large one whole tables and pairs
// win, and the symbol loop shifts by a constant.
constexpr uint16_t WholeTableSymbols = 4096;
bool FastTablesWhole;

uint8_t SymbolLengths[NumSymbols];
CodeShape SymbolShape;
uint32_t FastSymbols[SymbolIndexes];
uint8_t DistanceLengths[NumDistanceCodes];
CodeShape DistanceShape;
DistanceCode FastDistances[1u << AuxTableBits];

// What follows a literal code of each length in the rest of the index: a
// second literal, or none. The row of length n has 2^(index bits - n)
// entries and starts there (the rows of 1 to 11 bits fill the array without
// overlapping); a literal's entries are its row with the literal put in.
uint32_t LiteralRows[SymbolIndexes];

inline uint32_t SymbolEntry(uint16_t symbol) {
    uint32_t bits = SymbolLengths[symbol];
    if (symbol < FirstMatchSymbol) return LiteralEntry | 1u << LiteralCountShift | bits | symbol << 8;
    return bits | static_cast<uint32_t>(symbol - MatchLengthBias) << 8;
}

inline DistanceCode DistanceEntry(uint16_t distanceClass) {
    uint8_t extraBits = distanceClass < 2 ? 0 : static_cast<uint8_t>(distanceClass - 1);
    uint32_t smallest = distanceClass == 0 ? 0 : 1u << (distanceClass - 1);
    uint8_t bits = static_cast<uint8_t>(DistanceLengths[distanceClass] + extraBits);
    uint8_t shift = bits ? 64 - bits : 63;  // with no bits the mask is 0 anyway
    return {smallest, (1u << extraBits) - 1, bits, shift, static_cast<uint8_t>(distanceClass), false};
}

// A literal's run of entries again, each with what follows the literal in
// the rest of the index (`row`); runs of four and more four entries a store.
inline void FillLiteralRun(uint32_t* to, const uint32_t* row, uint32_t literal, uint32_t run) {
    if (run < 4) {
        for (uint32_t k = 0; k < run; ++k) to[k] = row[k] | literal;
        return;
    }
    for (uint32_t k = 0; k < run; k += 4) {
        EntryQuad quad;
        __builtin_memcpy(&quad, row + k, sizeof quad);
        quad |= literal;
        __builtin_memcpy(to + k, &quad, sizeof quad);
    }
}

// Turns the entries of literals whose code leaves room in the index for a
// whole second code into pairs where that code is a literal too. The rows
// are made from the single entries before any of them changes.
void PairLiterals(const LengthTally& tally) {
    uint8_t bits = SymbolShape.indexBits;
    uint32_t lengthsUsed = 0;
    uint16_t literals = 0;  // the symbols come in order, the literals first
    for (; literals < tally.coded && tally.symbols[literals] < FirstMatchSymbol; ++literals)
        lengthsUsed |= 1u << SymbolLengths[tally.symbols[literals]];
    for (uint8_t len = 1; len < bits; ++len) {
        if (!(lengthsUsed & (1u << len))) continue;
        uint32_t* row = LiteralRows + ((1u << bits) >> len);
        for (uint32_t rest = 0; rest < ((1u << bits) >> len); ++rest) {
            uint32_t second = FastSymbols[rest << len];
            uint32_t both = len + (second & EntryBits);
            row[rest] = (second & LiteralEntry) && both <= bits
                            ? LiteralEntry | 2u << LiteralCountShift | both | (second & 0xFF00) << 8
                            : LiteralEntry | 1u << LiteralCountShift | len;
        }
    }
    uint8_t jut = MaxCodeLength - bits;
    uint32_t next[MaxCodeLength + 1];
    for (uint8_t len = 1; len <= MaxCodeLength; ++len) next[len] = SymbolShape.start[len];
    for (uint16_t i = 0; i < literals; ++i) {
        uint16_t s = tally.symbols[i];
        uint8_t len = SymbolLengths[s];
        if (len < bits)
            FillLiteralRun(FastSymbols + (next[len] >> jut), LiteralRows + ((1u << bits) >> len), s << 8,
                           (1u << bits) >> len);
        next[len] += 1u << (MaxCodeLength - len);
    }
}

// ---- The block header ----
//
// Read as the reference reads it: at least 16 bits in hand after every
// field, taken freely from the block while it holds a whole word and byte
// by byte (PullByte, which reads the next block at the reference's moment)
// near its end; the same checks at the same points.

// The header is read on a copy of the bit state that never leaves the
// registers: the calls out (near the block's end, and on bad data) take it
// by value.
__attribute__((noinline)) Bits ToppedUp(Bits b) {
    TopUp(b);
    return b;
}

inline void KeepLookAhead(Bits& b) {
    if (b.count >= LookAheadBits) return;
    if (b.left >= sizeof(BitWord))
        Refill(b);
    else
        b = ToppedUp(b);
}

inline void Consume(Bits& b, uint8_t n) {
    Drop(b, n);
    KeepLookAhead(b);
}

inline uint16_t Take(Bits& b, uint8_t n) {
    uint16_t v = n == 0 ? 0 : Peek(b, n);
    Consume(b, n);
    return v;
}

[[noreturn]] __attribute__((noinline)) void HeaderBadData(Bits b) {
    SaveInput(b);
    TakeBadDataPath();
}

// The lengths of the length code or of the distance code. Returns their
// count; 0 is the single-symbol form, whose symbol goes to `only`.
//
// Here and for the symbol code, a length is stored only for a symbol that
// has a code (and 0 for a single symbol): the tables give no other symbol,
// so the others are never looked at and may hold a former block's.
__attribute__((always_inline)) inline uint16_t ReadSmallLengths(Bits& b, uint16_t alphabetSize,
                                                                uint16_t specialPosition, uint8_t* lengths,
                                                                LengthTally& tally, uint16_t& only) {
    static_assert(LengthCodeCountBits == DistanceCountBits);
    uint16_t n = Take(b, LengthCodeCountBits);
    if (n == 0) {
        only = Take(b, LengthCodeCountBits);
        if (only >= alphabetSize) HeaderBadData(b);
        lengths[only] = 0;
        return 0;
    }
    if (n > alphabetSize) HeaderBadData(b);
    tally.Clear();
    uint16_t i = 0;
    while (i < n) {
        // 000-110 are lengths 0-6; 111 is followed by one 1 bit per unit
        // above 7 and a closing 0, all within the 16 bits in hand.
        uint16_t next16 = Peek(b, LookAheadBits);
        uint8_t length = next16 >> (LookAheadBits - SmallLengthBits);
        if (length == SmallLengthEscape) {
            for (uint16_t bit = 1u << (15 - SmallLengthBits); bit != 0 && (next16 & bit); bit >>= 1) ++length;
        }
        if (length > MaxCodeLength) HeaderBadData(b);
        Consume(b, length < SmallLengthEscape ? SmallLengthBits : length - (SmallLengthEscape - SmallLengthBits - 1));
        tally.Add(i, length);
        lengths[i++] = length;
        if (i == specialPosition) {
            // Up to three zero lengths right behind the third length.
            i += Take(b, LengthCodeZerosBits);
        }
    }
    return n;
}

__attribute__((always_inline)) inline void ReadLengthCode(Bits& b) {
    uint16_t only;
    LengthTally tally;
    if (ReadSmallLengths(b, NumLengthCodes, LengthCodeZerosPosition, LengthCodeLengths, tally, only) == 0) {
        FillSingle(LengthCodeShape, 1, LengthCodeTable, static_cast<uint16_t>(only << LengthSymbolShift));
        return;
    }
    if (!ShapeCode(tally, 1, AuxTableBits, LengthCodeShape)) HeaderBadData(b);
    FillTable(
        LengthCodeLengths, tally, LengthCodeShape, LengthCodeTable,
        [](uint16_t s) { return static_cast<uint16_t>(s << LengthSymbolShift | LengthCodeLengths[s]); },
        LongLengthCode);
}

__attribute__((always_inline)) inline uint16_t ReadLengthSymbol(Bits& b) {
    uint16_t e = LengthCodeTable[Peek(b, LengthCodeShape.indexBits)];
    if (e & LongLengthCode) {
        uint16_t code = LongSymbol(LengthCodeShape, Peek(b, LookAheadBits));
        Consume(b, LengthCodeLengths[code]);
        return code;
    }
    Consume(b, e & ((1u << LengthSymbolShift) - 1));
    return e >> LengthSymbolShift;
}

__attribute__((always_inline)) inline void ReadSymbolCode(Bits& b) {
    uint16_t n = Take(b, SymbolCountBits);
    if (n == 0) {
        uint16_t only = Take(b, SymbolCountBits);
        if (only >= NumSymbols) HeaderBadData(b);
        SymbolLengths[only] = 0;
        // A literal of no bits comes twice per look-up.
        FillSingle(SymbolShape, FastTablesWhole ? SymbolTableBits : 1, FastSymbols,
                   only < FirstMatchSymbol ? LiteralEntry | 2u << LiteralCountShift | only << 8 | only << 16
                                           : SymbolEntry(only));
        return;
    }
    if (n > NumSymbols) HeaderBadData(b);
    LengthTally tally;
    tally.Clear();
    uint16_t i = 0;
    while (i < n) {
        uint16_t code = ReadLengthSymbol(b);
        if (code > LengthCodeBias) {
            tally.Add(i, static_cast<uint8_t>(code - LengthCodeBias));
            SymbolLengths[i++] = static_cast<uint8_t>(code - LengthCodeBias);
            continue;
        }
        // Zero runs: 1, 3-18 or 20-531 entries. A run may pass n, but not
        // the end of the alphabet.
        uint16_t run = code == 0   ? 1
                       : code == 1 ? Take(b, ShortZeroRunBits) + ShortZeroRunBase
                                   : Take(b, LongZeroRunBits) + LongZeroRunBase;
        if (run > NumSymbols - i) HeaderBadData(b);
        i += run;
    }
    uint8_t fewestBits = FastTablesWhole ? SymbolTableBits : 1;
    if (!ShapeCode(tally, fewestBits, SymbolTableBits, SymbolShape)) HeaderBadData(b);
    FillTable(SymbolLengths, tally, SymbolShape, FastSymbols, SymbolEntry, LongEntry);
    if (FastTablesWhole) PairLiterals(tally);
}

__attribute__((always_inline)) inline void ReadDistanceCode(Bits& b) {
    uint16_t only;
    LengthTally tally;
    if (ReadSmallLengths(b, NumDistanceCodes, NoSpecialPosition, DistanceLengths, tally, only) == 0) {
        FillSingle(DistanceShape, FastTablesWhole ? AuxTableBits : 1, FastDistances, DistanceEntry(only));
        return;
    }
    if (!ShapeCode(tally, FastTablesWhole ? AuxTableBits : 1, AuxTableBits, DistanceShape)) HeaderBadData(b);
    FillTable(DistanceLengths, tally, DistanceShape, FastDistances, DistanceEntry, DistanceCode{0, 0, 0, 0, 0, true});
}

void ReadBlockHeaderFast(Bits& bits) {
    Bits b = bits;
    KeepLookAhead(b);
    // The symbol that starts the block is its first; 0 stands for 65,536.
    uint16_t symbolsLeft = static_cast<uint16_t>(Take(b, BlockSymbolCountBits) - 1);
    ReadLengthCode(b);
    FastTablesWhole = symbolsLeft >= WholeTableSymbols;
    ReadSymbolCode(b);
    ReadDistanceCode(b);
    Engine.BlockSymbolsLeft = symbolsLeft;
    bits = b;
}

uint16_t PreciseSymbol(Bits& b) {
    uint32_t e = FastSymbols[b.word >> (64 - SymbolShape.indexBits)];
    uint16_t symbol = e & LongEntry      ? LongSymbol(SymbolShape, Peek(b, LookAheadBits))
                      : e & LiteralEntry ? (e >> 8) & 0xFF
                                         : ((e >> 8) & 0x1FF) + MatchLengthBias;
    Drop(b, SymbolLengths[symbol]);
    return symbol;
}

uint16_t PreciseDistance(Bits& b) {
    TopUp(b);
    DistanceCode dc = FastDistances[b.word >> (64 - DistanceShape.indexBits)];
    uint16_t distanceClass = dc.isLong ? LongSymbol(DistanceShape, Peek(b, LookAheadBits)) : dc.distanceClass;
    Drop(b, DistanceLengths[distanceClass]);
    TopUp(b);
    if (distanceClass <= 1) return distanceClass;
    // Class k covers 2^(k-1) + 1 .. 2^k; class 1 reads no extra bits.
    uint8_t extraBits = static_cast<uint8_t>(distanceClass - 1);
    uint16_t back = static_cast<uint16_t>((1u << extraBits) + Peek(b, extraBits));
    Drop(b, extraBits);
    TopUp(b);
    return back;
}

// ---- The symbol loop ----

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
template <bool Whole>
__attribute__((noinline)) void FastTurnsWith(Decoder& d, uint16_t& blockSymbolsLeft, uint32_t originalSize) {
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
    const uint8_t symbolShift = 64 - (Whole ? SymbolTableBits : SymbolShape.indexBits);
    const uint8_t distanceShift = 64 - (Whole ? AuxTableBits : DistanceShape.indexBits);
    auto lookUp = [&] { return FastSymbols[word >> symbolShift]; };

    refill();
    uint32_t e = lookUp();
    for (;;) {
        if (__builtin_expect(e & LongEntry, 0)) e = SymbolEntry(LongSymbol(SymbolShape, word >> 48));
        word <<= e & EntryBits;
        count -= e & EntryBits;
        if (e & LiteralEntry) {
            // A single literal's second store is overwritten by its first.
            uint32_t literals = (e >> LiteralCountShift) & 3;
            out[literals - 1] = static_cast<uint8_t>(e >> 16);
            out[0] = static_cast<uint8_t>(e >> 8);
            out += literals;
            symbols -= literals;
            if (reinterpret_cast<uintptr_t>(out) > outLimit ||
                (symbols < 2 && (symbols = Release(r, next, symbols)) < 2))
                break;
            e = lookUp();  // at least 40 bits still in hand
            refill();
            continue;
        }

        uint32_t length = (e >> 8) & 0x1FF;
        DistanceCode dc = FastDistances[word >> distanceShift];
        if (__builtin_expect(dc.isLong, 0)) dc = DistanceEntry(LongSymbol(DistanceShape, word >> 48));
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
        if (__builtin_expect(static_cast<size_t>(out - from) >= CopyOverrun && furthest + CopyOverrun <= windowEnd,
                             1)) {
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

void FastTurns(Decoder& d, uint16_t& blockSymbolsLeft, uint32_t originalSize) {
    if (FastTablesWhole)
        FastTurnsWith<true>(d, blockSymbolsLeft, originalSize);
    else
        FastTurnsWith<false>(d, blockSymbolsLeft, originalSize);
}

}  // namespace
}  // namespace fast386

void DecodeStream386() { fast386::DecodeBlocks(); }

#endif
