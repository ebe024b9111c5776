#include "lib/block_writer.h"

#include <algorithm>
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
// writer and the cost estimate. It also notes how far a decoder that looks
// a code up by peeking at as many bits as the code's longest may read.
class BitCounter {
public:
    void Put(uint32_t, int count) { bits_ += static_cast<uint64_t>(count); }
    void Lookup(int longest) { reach_ = std::max(reach_, bits_ + static_cast<uint64_t>(longest)); }
    uint64_t BitCount() const { return bits_; }
    uint64_t Reach() const { return reach_; }

private:
    uint64_t bits_ = 0;
    uint64_t reach_ = 0;
};

// A prefix code's value: a decoder may peek at `longest` bits to look it up.
template <class Out>
void PutCode(Out& out, uint32_t code, int length, int longest) {
    if constexpr (requires { out.Lookup(longest); }) out.Lookup(longest);
    out.Put(code, length);
}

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
// used it takes the single-value form: count 0, then the value. Otherwise
// `padding` zero lengths may follow the last used one (at most up to the
// set's size): they change no code, only the number of bits.
template <class Out>
void PutSmallSet(Out& out, const uint8_t* lengths, size_t size, Usage usage, int countBits, int specialPosition,
                 int padding = 0) {
    if (usage.used < 2) {
        out.Put(0, countBits);
        out.Put(static_cast<uint32_t>(usage.symbol), countBits);
        return;
    }
    size_t n = std::min(size, UsedCount(lengths, size) + static_cast<size_t>(padding));
    out.Put(static_cast<uint32_t>(n), countBits);
    size_t i = 0;
    while (i < n) {
        PutSmallLength(out, lengths[i]);
        ++i;
        if (static_cast<int>(i) == specialPosition) {
            int zeros = 0;
            constexpr int MostZeros = (1 << LengthCodeZerosBits) - 1;
            while (zeros < MostZeros && i + zeros < n && lengths[i + zeros] == 0) ++zeros;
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
    int longestSymbol = 0, longestDistance = 0, longestLengthCode = 0;  // 0 for a single-value set
};

int Longest(const uint8_t* lengths, size_t n, Usage usage) {
    return usage.used < 2 ? 0 : *std::max_element(lengths, lengths + n);
}

// What a length of a small set (length-code or distance code) takes in the
// header, by length.
constexpr std::array<uint32_t, MaxCodeLength + 1> SmallLengthPrices = [] {
    std::array<uint32_t, MaxCodeLength + 1> prices{};
    for (int l = 0; l <= MaxCodeLength; ++l) prices[l] = l < SmallLengthEscape ? SmallLengthBits : l - SmallLengthEscape + SmallLengthBits + 1;
    return prices;
}();

// The price of a symbol length that the length-code code has no code for:
// taking it changes that code, at about this much.
constexpr uint32_t UnknownLengthPrice = 8;

// Writes the symbol lengths as length-code items and makes the
// length-code code for them.
void CodeSymbolLengths(BlockCodes& c, CodeChoice choice) {
    c.lengthItemCount = 0;
    c.lengthCodeFrequencies.fill(0);
    if (c.symbols.used >= 2) {
        c.lengthItemCount = RunLengthCode(c.symbolLengths.data(), UsedCount(c.symbolLengths.data(), NumSymbols),
                                          c.lengthItems.data());
        for (size_t i = 0; i < c.lengthItemCount; ++i) ++c.lengthCodeFrequencies[c.lengthItems[i].symbol];
    }
    c.lengthCodes = UsageOf(c.lengthCodeFrequencies.data(), NumLengthCodes);
    if (choice != CodeChoice::Huffman)
        PricedCodeLengths(c.lengthCodeFrequencies.data(), NumLengthCodes, SmallLengthPrices.data(), MaxCodeLength,
                          c.lengthCodeLengths.data());
    else
        LimitedCodeLengths(c.lengthCodeFrequencies.data(), NumLengthCodes, MaxCodeLength, c.lengthCodeLengths.data());
}


// The literal/length code's lengths, coded with the length-code code.
template <class Out>
void PutSymbolSet(Out& out, const BlockCodes& c) {
    if (c.symbols.used < 2) {
        out.Put(0, SymbolCountBits);
        out.Put(static_cast<uint32_t>(c.symbols.symbol), SymbolCountBits);
        return;
    }
    uint16_t codes[NumLengthCodes];
    CanonicalCodes(c.lengthCodeLengths.data(), NumLengthCodes, codes);
    out.Put(static_cast<uint32_t>(UsedCount(c.symbolLengths.data(), NumSymbols)), SymbolCountBits);
    for (size_t i = 0; i < c.lengthItemCount; ++i) {
        const LengthCodeItem& item = c.lengthItems[i];
        PutCode(out, codes[item.symbol], c.lengthCodeLengths[item.symbol], c.longestLengthCode);
        out.Put(item.extra, item.extraBits);
    }
}

template <class Out>
void PutLengthCodeSet(Out& out, const BlockCodes& c, int padding) {
    PutSmallSet(out, c.lengthCodeLengths.data(), NumLengthCodes, c.lengthCodes, LengthCodeCountBits,
                LengthCodeZerosPosition, padding);
}

template <class Out>
void PutDistanceSet(Out& out, const BlockCodes& c, int padding) {
    PutSmallSet(out, c.distanceLengths.data(), NumDistanceCodes, c.distances, DistanceCountBits, -1, padding);
}

template <class Out>
void PutHeader(Out& out, const BlockCodes& c, size_t count, const Ending& padding = {}) {
    // The count field's 0 stands for 65,536, which the writer never uses.
    out.Put(static_cast<uint32_t>(count), BlockSymbolCountBits);
    PutLengthCodeSet(out, c, padding.lengthCodePadding);
    PutSymbolSet(out, c);
    PutDistanceSet(out, c, padding.distancePadding);
}

// The block's bits but those of the distances.
uint64_t HeaderAndSymbolBits(const TokenCounts& counts, const BlockCodes& c) {
    BitCounter counter;
    PutHeader(counter, c, counts.total);
    uint64_t bits = counter.BitCount();
    for (int s = 0; s < NumSymbols; ++s) bits += uint64_t{counts.symbols[s]} * c.symbolLengths[s];
    return bits;
}

void ChooseCodes(const TokenCounts& counts, BlockCodes& c, CodeChoice choice) {
    c.symbols = UsageOf(counts.symbols.data(), NumSymbols);
    c.distances = UsageOf(counts.distances.data(), NumDistanceCodes);
    LimitedCodeLengths(counts.symbols.data(), NumSymbols, MaxCodeLength, c.symbolLengths.data());
    if (choice != CodeChoice::Huffman)
        PricedCodeLengths(counts.distances.data(), NumDistanceCodes, SmallLengthPrices.data(), MaxCodeLength,
                          c.distanceLengths.data());
    else
        LimitedCodeLengths(counts.distances.data(), NumDistanceCodes, MaxCodeLength, c.distanceLengths.data());
    CodeSymbolLengths(c, choice);
    if (choice == CodeChoice::Huffman || c.symbols.used < 3) return;

    // The symbol lengths are priced by the length-code code, which they
    // decide in turn. Prices taken from one code cannot show what gathering
    // many lengths on one value would save, so first the longest length is
    // lowered, one at a time, while the block gets smaller: the rarest
    // symbols then share that length, and its length code is short.
    uint64_t best = HeaderAndSymbolBits(counts, c);
    BlockCodes trial = c;
    // Takes the trial's symbol lengths if they make the block smaller.
    auto smaller = [&] {
        CodeSymbolLengths(trial, choice);
        const uint64_t bits = HeaderAndSymbolBits(counts, trial);
        if (bits >= best) return false;
        best = bits;
        c = trial;
        return true;
    };
    int longest = 0;
    for (const uint8_t l : c.symbolLengths) longest = std::max<int>(longest, l);
    for (int limit = longest - 1; limit >= 1 && (1 << limit) >= c.symbols.used; --limit) {
        LimitedCodeLengths(counts.symbols.data(), NumSymbols, limit, trial.symbolLengths.data());
        if (!smaller()) break;
    }
    // Then a few rounds of lengths chosen under the prices of the code
    // before, as long as the block gets smaller.
    const int rounds = choice == CodeChoice::Priced ? 3 : 0;
    for (int round = 0; round < rounds; ++round) {
        std::array<uint32_t, MaxCodeLength + 1> prices{};
        for (int l = 1; l <= MaxCodeLength; ++l) {
            const uint8_t itemLength = c.lengthCodeLengths[l + LengthCodeBias];
            prices[l] = itemLength != 0 ? itemLength : UnknownLengthPrice;
        }
        PricedCodeLengths(counts.symbols.data(), NumSymbols, prices.data(), MaxCodeLength, trial.symbolLengths.data());
        if (!smaller()) break;
    }
}

void MakeCodes(const TokenCounts& counts, BlockCodes& c, CodeChoice choice) {
    ChooseCodes(counts, c, choice);
    c.longestSymbol = Longest(c.symbolLengths.data(), NumSymbols, c.symbols);
    c.longestDistance = Longest(c.distanceLengths.data(), NumDistanceCodes, c.distances);
    c.longestLengthCode = Longest(c.lengthCodeLengths.data(), NumLengthCodes, c.lengthCodes);
}

template <class Out>
void PutTokens(Out& out, const BlockCodes& c, const Token* tokens, size_t count) {
    uint16_t symbolCodes[NumSymbols], distanceCodes[NumDistanceCodes];
    CanonicalCodes(c.symbolLengths.data(), NumSymbols, symbolCodes);
    CanonicalCodes(c.distanceLengths.data(), NumDistanceCodes, distanceCodes);
    for (size_t i = 0; i < count; ++i) {
        const Token& t = tokens[i];
        PutCode(out, symbolCodes[t.symbol], c.symbolLengths[t.symbol], c.longestSymbol);
        if (t.distance != 0) {
            DistanceCode d = ClassifyDistance(t.distance);
            PutCode(out, distanceCodes[d.cls], c.distanceLengths[d.cls], c.longestDistance);
            out.Put(d.extra, d.extraBits);
        }
    }
}

void MakeCodes(const Token* tokens, size_t count, BlockCodes& c) {
    if (count == 0 || count > MaxBlockSymbols) throw std::logic_error("block symbol count out of range");
    TokenCounts counts;
    counts.Add(tokens, count);
    MakeCodes(counts, c, CodeChoice::Priced);
}

template <class Out>
void PutBlock(Out& out, const Token* tokens, size_t count, const Ending& padding = {}) {
    BlockCodes c;
    MakeCodes(tokens, count, c);
    PutHeader(out, c, count, padding);
    PutTokens(out, c, tokens, count);
}

// Zero lengths a small set may take behind its last used one: none in the
// single-value form; seven give every residue of three bits per entry.
int PaddingRoom(const uint8_t* lengths, size_t size, Usage usage) {
    if (usage.used < 2) return 0;
    return static_cast<int>(std::min<size_t>(7, size - UsedCount(lengths, size)));
}

// Whether a stream whose last block begins `start` bits into a byte ends
// with every lookup's bits inside its last byte, and the bytes it then takes.
struct EndCheck {
    bool safe;
    uint64_t bytes;
};

EndCheck CheckEnd(unsigned start, uint64_t bits, uint64_t reach) {
    const uint64_t end = (start + bits + 7) / 8 * 8;
    return {start + reach <= end, end / 8};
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

uint64_t BlockCost(const TokenCounts& counts, CodeChoice choice) {
    BlockCodes c;
    MakeCodes(counts, c, choice);
    BitCounter counter;
    PutHeader(counter, c, counts.total);
    uint64_t bits = counter.BitCount();
    for (int s = 0; s < NumSymbols; ++s) bits += uint64_t{counts.symbols[s]} * c.symbolLengths[s];
    for (int k = 0; k < NumDistanceCodes; ++k)
        bits += uint64_t{counts.distances[k]} * (c.distanceLengths[k] + (k == 0 ? 0 : k - 1));
    return bits;
}

void WriteBlock(BitWriter& out, const Token* tokens, size_t count) { PutBlock(out, tokens, count); }

Ending ChooseEnding(const Token* tokens, size_t count, uint64_t startBit) {
    const unsigned start = static_cast<unsigned>(startBit % 8);
    BlockCodes c;
    MakeCodes(tokens, count, c);
    // What padding leaves alone is counted once: the symbol set (behind the
    // length-code set) and the tokens (behind the distance set).
    BitCounter symbolSet, body;
    PutSymbolSet(symbolSet, c);
    PutTokens(body, c, tokens, count);
    Ending best;
    uint64_t bestBytes = UINT64_MAX;
    const int lengthRoom = PaddingRoom(c.lengthCodeLengths.data(), NumLengthCodes, c.lengthCodes);
    const int distanceRoom = PaddingRoom(c.distanceLengths.data(), NumDistanceCodes, c.distances);
    for (int l = 0; l <= lengthRoom; ++l) {
        BitCounter lengthSet;
        PutLengthCodeSet(lengthSet, c, l);
        const uint64_t symbolsAt = BlockSymbolCountBits + lengthSet.BitCount();
        for (int d = 0; d <= distanceRoom; ++d) {
            BitCounter distanceSet;
            PutDistanceSet(distanceSet, c, d);
            const uint64_t tokensAt = symbolsAt + symbolSet.BitCount() + distanceSet.BitCount();
            const uint64_t bits = tokensAt + body.BitCount();
            const EndCheck check = CheckEnd(start, bits, std::max(symbolsAt + symbolSet.Reach(), tokensAt + body.Reach()));
            if (check.safe && (check.bytes < bestBytes || (check.bytes == bestBytes && bits < best.bits))) {
                best = {l, d, false, bits};
                bestBytes = check.bytes;
            }
        }
    }
    if (bestBytes != UINT64_MAX) return best;
    // The last token in a block of its own needs no lookup: that block's
    // sets all take the single-value form, and the block before it ends
    // more than a longest code ahead of the stream's end.
    // (A single token needs none in the first place.)
    if (count < 2) throw std::logic_error("no safe ending for the stream");
    BitCounter apart;
    PutBlock(apart, tokens, count - 1);
    PutBlock(apart, tokens + count - 1, 1);
    if (!CheckEnd(start, apart.BitCount(), apart.Reach()).safe) throw std::logic_error("no safe ending for the stream");
    return {0, 0, true, apart.BitCount()};
}

void WriteEnding(BitWriter& out, const Token* tokens, size_t count, const Ending& ending) {
    if (ending.lastTokenApart) {
        PutBlock(out, tokens, count - 1);
        PutBlock(out, tokens + count - 1, 1);
    } else {
        PutBlock(out, tokens, count, ending);
    }
}

}  // namespace kevra::tool
