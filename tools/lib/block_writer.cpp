#include "lib/block_writer.h"

#include <array>
#include <stdexcept>

#include "lib/huffman_lengths.h"

namespace kevra::tool {

namespace {

constexpr size_t LongestShortRun = ShortZeroRunBase + (1u << ShortZeroRunBits) - 1;  // 18
constexpr size_t LongestLongRun = LongZeroRunBase + (1u << LongZeroRunBits) - 1;     // 531

// One symbol of the code-length coding and its extra bits.
struct LengthCodeItem {
    uint8_t symbol;
    uint8_t extraBits;
    uint16_t extra;
};

// Counts bits instead of writing them, so that one routine serves both the
// writer and the cost estimate.
class BitCounter {
public:
    void Put(uint32_t, int count) { bits_ += static_cast<uint64_t>(count); }
    uint64_t BitCount() const { return bits_; }

private:
    uint64_t bits_ = 0;
};

// The literal/length code lengths as code-length symbols: zero runs as
// 0 (one zero), 1 (3-18 zeros, 4 extra bits) and 2 (20-531 zeros, 9 extra
// bits), lengths 1-16 as symbols 3-18. Trailing zeros are left out. Returns
// the item count (at most one item per length).
size_t RunLengthCode(const uint8_t* lengths, size_t n, LengthCodeItem* items) {
    size_t count = 0;
    size_t i = 0;
    while (i < n) {
        if (lengths[i] != 0) {
            items[count++] = {static_cast<uint8_t>(lengths[i] + LengthCodeBias), 0, 0};
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2) {
                items[count++] = {0, 0, 0};
                run -= 1;
            } else if (run <= LongestShortRun) {
                items[count++] = {1, ShortZeroRunBits, static_cast<uint16_t>(run - ShortZeroRunBase)};
                run = 0;
            } else if (run == LongestShortRun + 1) {  // no single symbol covers 19
                items[count++] = {1, ShortZeroRunBits, LongestShortRun - ShortZeroRunBase};
                run = 1;
            } else {
                size_t take = run < LongestLongRun ? run : LongestLongRun;
                items[count++] = {2, LongZeroRunBits, static_cast<uint16_t>(take - LongZeroRunBase)};
                run -= take;
            }
        }
    }
    return count;
}

size_t UsedCount(const uint8_t* lengths, size_t n) {
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// How many symbols are used, and one of them (the only one when just one).
struct Usage {
    int used = 0;
    int symbol = 0;
};

Usage UsageOf(const uint32_t* frequencies, size_t n) {
    Usage u;
    for (size_t s = 0; s < n; ++s)
        if (frequencies[s] != 0) {
            ++u.used;
            u.symbol = static_cast<int>(s);
        }
    return u;
}

// A small set's length: 0-6 in three bits, 7 and more as 111, one 1 per
// unit above 7, and a closing 0.
template <class Out>
void PutSmallLength(Out& out, int length) {
    if (length < SmallLengthEscape) {
        out.Put(static_cast<uint32_t>(length), SmallLengthBits);
        return;
    }
    out.Put(SmallLengthEscape, SmallLengthBits);
    for (int k = SmallLengthEscape; k < length; ++k) out.Put(1, 1);
    out.Put(0, 1);
}

// A small set (length-code code or distance code). With one symbol or none
// used it takes the single-value form: count 0, then the value.
template <class Out>
void PutSmallSet(Out& out, const uint8_t* lengths, size_t size, Usage usage, int countBits, int specialPosition) {
    if (usage.used < 2) {
        out.Put(0, countBits);
        out.Put(static_cast<uint32_t>(usage.symbol), countBits);
        return;
    }
    size_t n = UsedCount(lengths, size);
    out.Put(static_cast<uint32_t>(n), countBits);
    size_t i = 0;
    while (i < n) {
        PutSmallLength(out, lengths[i]);
        ++i;
        if (static_cast<int>(i) == specialPosition) {
            int zeros = 0;
            constexpr int MostZeros = (1 << LengthCodeZerosBits) - 1;
            while (zeros < MostZeros && i + zeros < size && lengths[i + zeros] == 0) ++zeros;
            out.Put(static_cast<uint32_t>(zeros), LengthCodeZerosBits);
            i += static_cast<size_t>(zeros);
        }
    }
}

// A block's three codes, built from its counts without allocating: the
// block splitter builds them for every chunk it weighs.
struct BlockCodes {
    std::array<uint8_t, NumSymbols> symbolLengths;
    std::array<uint8_t, NumDistanceCodes> distanceLengths;
    std::array<uint8_t, NumLengthCodes> lengthCodeLengths;
    std::array<uint32_t, NumLengthCodes> lengthCodeFrequencies{};
    std::array<LengthCodeItem, NumSymbols> lengthItems;
    size_t lengthItemCount = 0;
    Usage symbols, distances, lengthCodes;
};

void MakeCodes(const TokenCounts& counts, BlockCodes& c) {
    c.symbols = UsageOf(counts.symbols.data(), NumSymbols);
    c.distances = UsageOf(counts.distances.data(), NumDistanceCodes);
    LimitedCodeLengths(counts.symbols.data(), NumSymbols, MaxCodeLength, c.symbolLengths.data());
    LimitedCodeLengths(counts.distances.data(), NumDistanceCodes, MaxCodeLength, c.distanceLengths.data());
    c.lengthItemCount = 0;
    c.lengthCodeFrequencies.fill(0);
    if (c.symbols.used >= 2) {
        c.lengthItemCount = RunLengthCode(c.symbolLengths.data(), UsedCount(c.symbolLengths.data(), NumSymbols),
                                          c.lengthItems.data());
        for (size_t i = 0; i < c.lengthItemCount; ++i) ++c.lengthCodeFrequencies[c.lengthItems[i].symbol];
    }
    c.lengthCodes = UsageOf(c.lengthCodeFrequencies.data(), NumLengthCodes);
    LimitedCodeLengths(c.lengthCodeFrequencies.data(), NumLengthCodes, MaxCodeLength, c.lengthCodeLengths.data());
}

template <class Out>
void PutHeader(Out& out, const BlockCodes& c, size_t count) {
    // The count field's 0 stands for 65,536, which the writer never uses.
    out.Put(static_cast<uint32_t>(count), BlockSymbolCountBits);
    PutSmallSet(out, c.lengthCodeLengths.data(), NumLengthCodes, c.lengthCodes, LengthCodeCountBits,
                LengthCodeZerosPosition);
    if (c.symbols.used < 2) {
        out.Put(0, SymbolCountBits);
        out.Put(static_cast<uint32_t>(c.symbols.symbol), SymbolCountBits);
    } else {
        uint16_t codes[NumLengthCodes];
        CanonicalCodes(c.lengthCodeLengths.data(), NumLengthCodes, codes);
        out.Put(static_cast<uint32_t>(UsedCount(c.symbolLengths.data(), NumSymbols)), SymbolCountBits);
        for (size_t i = 0; i < c.lengthItemCount; ++i) {
            const LengthCodeItem& item = c.lengthItems[i];
            out.Put(codes[item.symbol], c.lengthCodeLengths[item.symbol]);
            out.Put(item.extra, item.extraBits);
        }
    }
    PutSmallSet(out, c.distanceLengths.data(), NumDistanceCodes, c.distances, DistanceCountBits, -1);
}

}  // namespace

void TokenCounts::Add(const Token* tokens, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        ++symbols[tokens[i].symbol];
        if (tokens[i].distance != 0) ++distances[ClassifyDistance(tokens[i].distance).cls];
    }
    total += count;
}

void TokenCounts::Add(const TokenCounts& other) {
    for (size_t s = 0; s < symbols.size(); ++s) symbols[s] += other.symbols[s];
    for (size_t k = 0; k < distances.size(); ++k) distances[k] += other.distances[k];
    total += other.total;
}

uint64_t BlockCost(const TokenCounts& counts) {
    BlockCodes c;
    MakeCodes(counts, c);
    BitCounter counter;
    PutHeader(counter, c, counts.total);
    uint64_t bits = counter.BitCount();
    for (int s = 0; s < NumSymbols; ++s) bits += uint64_t{counts.symbols[s]} * c.symbolLengths[s];
    for (int k = 0; k < NumDistanceCodes; ++k)
        bits += uint64_t{counts.distances[k]} * (c.distanceLengths[k] + (k == 0 ? 0 : k - 1));
    return bits;
}

void WriteBlock(BitWriter& out, const Token* tokens, size_t count) {
    if (count == 0 || count > MaxBlockSymbols) throw std::logic_error("block symbol count out of range");
    TokenCounts counts;
    counts.Add(tokens, count);
    BlockCodes c;
    MakeCodes(counts, c);
    PutHeader(out, c, count);
    uint16_t symbolCodes[NumSymbols], distanceCodes[NumDistanceCodes];
    CanonicalCodes(c.symbolLengths.data(), NumSymbols, symbolCodes);
    CanonicalCodes(c.distanceLengths.data(), NumDistanceCodes, distanceCodes);
    for (size_t i = 0; i < count; ++i) {
        const Token& t = tokens[i];
        out.Put(symbolCodes[t.symbol], c.symbolLengths[t.symbol]);
        if (t.distance != 0) {
            DistanceCode d = ClassifyDistance(t.distance);
            out.Put(distanceCodes[d.cls], c.distanceLengths[d.cls]);
            out.Put(d.extra, d.extraBits);
        }
    }
}

}  // namespace kevra::tool
