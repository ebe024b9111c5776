#include "lib/block_writer.h"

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
// bits), lengths 1-16 as symbols 3-18. Trailing zeros are left out.
std::vector<LengthCodeItem> RunLengthCode(const std::vector<uint8_t>& lengths, size_t n) {
    std::vector<LengthCodeItem> items;
    size_t i = 0;
    while (i < n) {
        if (lengths[i] != 0) {
            items.push_back({static_cast<uint8_t>(lengths[i] + LengthCodeBias), 0, 0});
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        while (run > 0) {
            if (run <= 2) {
                items.push_back({0, 0, 0});
                run -= 1;
            } else if (run <= LongestShortRun) {
                items.push_back({1, ShortZeroRunBits, static_cast<uint16_t>(run - ShortZeroRunBase)});
                run = 0;
            } else if (run == LongestShortRun + 1) {  // no single symbol covers 19
                items.push_back({1, ShortZeroRunBits, LongestShortRun - ShortZeroRunBase});
                run = 1;
            } else {
                size_t take = run < LongestLongRun ? run : LongestLongRun;
                items.push_back({2, LongZeroRunBits, static_cast<uint16_t>(take - LongZeroRunBase)});
                run -= take;
            }
        }
    }
    return items;
}

size_t UsedCount(const std::vector<uint8_t>& lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

int SingleSymbol(const std::vector<uint32_t>& frequencies, int* usedSymbols) {
    int used = 0, symbol = 0;
    for (size_t s = 0; s < frequencies.size(); ++s)
        if (frequencies[s] != 0) {
            ++used;
            symbol = static_cast<int>(s);
        }
    *usedSymbols = used;
    return symbol;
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
void PutSmallSet(Out& out, const std::vector<uint8_t>& lengths, int usedSymbols, int single, int countBits,
                 int specialPosition) {
    if (usedSymbols < 2) {
        out.Put(0, countBits);
        out.Put(static_cast<uint32_t>(single), countBits);
        return;
    }
    size_t n = UsedCount(lengths);
    out.Put(static_cast<uint32_t>(n), countBits);
    size_t i = 0;
    while (i < n) {
        PutSmallLength(out, lengths[i]);
        ++i;
        if (static_cast<int>(i) == specialPosition) {
            int zeros = 0;
            constexpr int MostZeros = (1 << LengthCodeZerosBits) - 1;
            while (zeros < MostZeros && i + zeros < lengths.size() && lengths[i + zeros] == 0) ++zeros;
            out.Put(static_cast<uint32_t>(zeros), LengthCodeZerosBits);
            i += static_cast<size_t>(zeros);
        }
    }
}

struct BlockCodes {
    std::vector<uint32_t> symbolFrequencies = std::vector<uint32_t>(NumSymbols, 0);
    std::vector<uint32_t> distanceFrequencies = std::vector<uint32_t>(NumDistanceCodes, 0);
    std::vector<uint8_t> symbolLengths, distanceLengths, lengthCodeLengths;
    std::vector<uint32_t> lengthCodeFrequencies = std::vector<uint32_t>(NumLengthCodes, 0);
    std::vector<LengthCodeItem> lengthItems;
    int usedSymbols = 0, singleSymbol = 0;
    int usedDistances = 0, singleDistance = 0;
    int usedLengthCodes = 0, singleLengthCode = 0;
};

BlockCodes MakeCodes(const TokenCounts& counts) {
    BlockCodes c;
    c.symbolFrequencies.assign(counts.symbols.begin(), counts.symbols.end());
    c.distanceFrequencies.assign(counts.distances.begin(), counts.distances.end());
    c.singleSymbol = SingleSymbol(c.symbolFrequencies, &c.usedSymbols);
    c.singleDistance = SingleSymbol(c.distanceFrequencies, &c.usedDistances);
    c.symbolLengths = LimitedCodeLengths(c.symbolFrequencies, MaxCodeLength);
    c.distanceLengths = LimitedCodeLengths(c.distanceFrequencies, MaxCodeLength);
    if (c.usedSymbols >= 2) {
        c.lengthItems = RunLengthCode(c.symbolLengths, UsedCount(c.symbolLengths));
        for (const LengthCodeItem& item : c.lengthItems) ++c.lengthCodeFrequencies[item.symbol];
    }
    c.singleLengthCode = SingleSymbol(c.lengthCodeFrequencies, &c.usedLengthCodes);
    c.lengthCodeLengths = LimitedCodeLengths(c.lengthCodeFrequencies, MaxCodeLength);
    return c;
}

template <class Out>
void PutHeader(Out& out, const BlockCodes& c, size_t count) {
    // The count field's 0 stands for 65,536, which the writer never uses.
    out.Put(static_cast<uint32_t>(count), BlockSymbolCountBits);
    PutSmallSet(out, c.lengthCodeLengths, c.usedLengthCodes, c.singleLengthCode, LengthCodeCountBits,
                LengthCodeZerosPosition);
    if (c.usedSymbols < 2) {
        out.Put(0, SymbolCountBits);
        out.Put(static_cast<uint32_t>(c.singleSymbol), SymbolCountBits);
    } else {
        std::vector<uint16_t> codes = CanonicalCodes(c.lengthCodeLengths);
        out.Put(static_cast<uint32_t>(UsedCount(c.symbolLengths)), SymbolCountBits);
        for (const LengthCodeItem& item : c.lengthItems) {
            out.Put(codes[item.symbol], c.lengthCodeLengths[item.symbol]);
            out.Put(item.extra, item.extraBits);
        }
    }
    PutSmallSet(out, c.distanceLengths, c.usedDistances, c.singleDistance, DistanceCountBits, -1);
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
    const size_t count = counts.total;
    BlockCodes c = MakeCodes(counts);
    BitCounter counter;
    PutHeader(counter, c, count);
    uint64_t bits = counter.BitCount();
    for (int s = 0; s < NumSymbols; ++s) bits += uint64_t{c.symbolFrequencies[s]} * c.symbolLengths[s];
    for (int k = 0; k < NumDistanceCodes; ++k)
        bits += uint64_t{c.distanceFrequencies[k]} * (c.distanceLengths[k] + (k == 0 ? 0 : k - 1));
    return bits;
}

void WriteBlock(BitWriter& out, const Token* tokens, size_t count) {
    if (count == 0 || count > MaxBlockSymbols) throw std::logic_error("block symbol count out of range");
    TokenCounts counts;
    counts.Add(tokens, count);
    BlockCodes c = MakeCodes(counts);
    PutHeader(out, c, count);
    std::vector<uint16_t> symbolCodes = CanonicalCodes(c.symbolLengths);
    std::vector<uint16_t> distanceCodes = CanonicalCodes(c.distanceLengths);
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
