// Decode tables and block headers: canonical codes through direct tables and
// overflow trees, the three length-set forms, and every header the engine
// must refuse through the bad-data path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "support/bit_writer.h"
#include "support/engine_harness.h"

namespace {

using testbits::BitWriter;
using testbits::CanonicalCodes;
using testbits::PutSmallLength;
using testengine::StartEngine;

constexpr uint16_t Marker = 0xBEEF;  // written behind a set: where its bits end

// Starts the bit input on `bits` followed by the marker and 32 bits of
// padding; returns with the stream's first 16 bits in BitBuffer.
void StartBits(BitWriter bits) {
    bits.Put(Marker, 16).Put(0, 32);
    StartEngine(bits.Bytes(), static_cast<uint32_t>(bits.Bytes().size()));
    StartBitInput();
}

// Runs `body` on the engine; true when it took the bad-data path.
bool TookBadDataPath(const std::function<void()>& body) {
    int code = memdos::Run(body);
    if (code == -1) return false;
    EXPECT_EQ(code, 1);
    EXPECT_EQ(memdos::Current().Console, "CRC Error\a");
    return true;
}

TEST(EngineTables, LengthsOneTwoThreeThreeFillAnEightBitTable) {
    StartEngine({}, 0);
    const uint8_t lengths[4] = {1, 2, 3, 3};
    uint16_t table[256];
    BuildDecodeTable(4, lengths, 8, table);
    for (int i = 0; i < 256; ++i) {
        int expected = i < 128 ? 0 : i < 192 ? 1 : i < 224 ? 2 : 3;  // codes 0, 10, 110, 111
        ASSERT_EQ(table[i], expected) << "entry " << i;
    }
    EXPECT_EQ(Engine.NextFreeNode, 4);  // no tree node
}

struct CodeCase {
    const char* name;
    std::vector<uint8_t> lengths;
    uint8_t tableBits;
    uint16_t nodesMade;
};

std::vector<uint8_t> Staircase(int longest, int symbols) {
    // Lengths 1, 2, ..., longest - 1, longest, longest (a complete code),
    // padded with unused symbols.
    std::vector<uint8_t> l(symbols, 0);
    for (int i = 0; i < longest; ++i) l[i] = static_cast<uint8_t>(i + 1);
    l[longest] = static_cast<uint8_t>(longest);
    return l;
}

// Every symbol's canonical code, written in turn, decodes back to the symbol
// and consumes exactly its bits.
TEST(EngineTables, EverySymbolDecodesFromItsCanonicalCode) {
    const CodeCase cases[] = {
        {"1,2,3,3", {1, 2, 3, 3}, 8, 0},
        {"all within 12 bits", testbits::BlockWriter::DefaultSymbolLengths(), 12, 0},
        {"one 13-bit pair: one node below a 12-bit slot", Staircase(13, 510), 12, 1},
        {"16-bit codes under a 12-bit table", Staircase(16, 510), 12, 4},
        {"16-bit codes under an 8-bit table", Staircase(16, 17), 8, 8},
        {"symbol 0 at the bottom of a tree", {16, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 8, 8},
    };
    for (const CodeCase& c : cases) {
        uint16_t size = static_cast<uint16_t>(c.lengths.size());
        std::vector<uint32_t> codes = CanonicalCodes(c.lengths);
        BitWriter bits;
        for (uint16_t s = 0; s < size; ++s)
            if (c.lengths[s]) bits.Put(codes[s], c.lengths[s]);
        StartBits(bits);
        std::vector<uint16_t> table(1u << c.tableBits);
        BuildDecodeTable(size, c.lengths.data(), c.tableBits, table.data());
        EXPECT_EQ(Engine.NextFreeNode, size + c.nodesMade) << c.name;
        for (uint16_t s = 0; s < size; ++s) {
            if (!c.lengths[s]) continue;
            ASSERT_EQ(DecodeWithTable(table.data(), c.tableBits, size, c.lengths.data()), s) << c.name;
        }
        EXPECT_EQ(Engine.BitBuffer, Marker) << c.name;
    }
}

// Sets whose Kraft sum is not exactly one are refused before the table is
// touched, also those whose sum wraps to 0 in 16 bits.
TEST(EngineTables, IncompleteEmptyAndOverfullSetsAreBadData) {
    const std::vector<uint8_t> sets[] = {
        {1, 2},           // lacks a leaf
        {1, 1, 2},        // one too many
        {0, 0, 0, 0},     // no code at all
        {1, 1, 1, 1},     // twice full: sums to 0 modulo 65,536
        {1},              // a lone code needs the count-0 form
        {16, 16},         // far from full
    };
    for (const auto& lengths : sets) {
        StartEngine({}, 0);
        std::vector<uint16_t> table(256, 0x1234);
        EXPECT_TRUE(TookBadDataPath(
            [&] { BuildDecodeTable(static_cast<uint16_t>(lengths.size()), lengths.data(), 8, table.data()); }));
        EXPECT_EQ(std::count(table.begin(), table.end(), 0x1234), 256);
    }
}

struct AuxCase {
    const char* name;
    uint16_t alphabet;  // 19 with the zero count at position 3, or 17
    std::function<void(BitWriter&)> write;
    std::vector<uint8_t> lengths;  // expected AuxLengths; empty: bad data
};

// Small-code sets: counts, the escape for long lengths, the 2-bit zero count
// and the count-0 form. The marker behind each set shows where its bits end.
TEST(EngineTables, SmallCodeSets) {
    const AuxCase cases[] = {
        {"n=2: no zero count", 19,
         [](BitWriter& w) {
             w.Put(2, 5);           // count
             w.Put(1, 3).Put(1, 3); // lengths 1, 1
         },
         {1, 1}},
        {"n=3: zero count read behind the third length", 19,
         [](BitWriter& w) {
             w.Put(3, 5);                      // count
             w.Put(1, 3).Put(2, 3).Put(2, 3);  // lengths 1, 2, 2
             w.Put(0, 2);                      // zero count: none
         },
         {1, 2, 2}},
        {"n=7: three zeros skip positions 3-5", 19,
         [](BitWriter& w) {
             w.Put(7, 5);                      // count
             w.Put(1, 3).Put(2, 3).Put(3, 3);  // lengths 1, 2, 3
             w.Put(3, 2);                      // zero count: positions 3, 4, 5
             w.Put(3, 3);                      // position 6: length 3
         },
         {1, 2, 3, 0, 0, 0, 3}},
        {"n=1 is never a complete code", 19,
         [](BitWriter& w) {
             w.Put(1, 5).Put(1, 3);  // count 1, length 1
         },
         {}},
        {"n=8: length 7 takes 4 bits", 17,
         [](BitWriter& w) {
             w.Put(8, 5);  // count
             for (int l = 1; l <= 6; ++l) w.Put(l, 3);
             w.Put(0b1110, 4).Put(0b1110, 4);  // 7, 7
         },
         {1, 2, 3, 4, 5, 6, 7, 7}},
        {"n=9: length 8 takes 5 bits", 17,
         [](BitWriter& w) {
             w.Put(9, 5);  // count
             for (int l = 1; l <= 6; ++l) w.Put(l, 3);
             w.Put(0b1110, 4);                   // 7
             w.Put(0b11110, 5).Put(0b11110, 5);  // 8, 8
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 8}},
        {"n=17: length 16 takes 13 bits", 17,
         [](BitWriter& w) {
             w.Put(17, 5);  // count: the whole distance alphabet
             for (int l = 1; l <= 15; ++l) PutSmallLength(w, l);
             w.Put(0b1111111111110, 13).Put(0b1111111111110, 13);  // 16, 16
         },
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}},
        {"escape to length 17", 17,
         [](BitWriter& w) {
             w.Put(2, 5);                       // count
             w.Put(0b11111111111110, 14);       // 17
         },
         {}},
        {"escape to length 20: thirteen 1 bits after 111", 17,
         [](BitWriter& w) {
             w.Put(2, 5);                       // count
             w.Put(0xFFFF, 16);                 // 20
         },
         {}},
        {"19 length codes accepted", 19,
         [](BitWriter& w) {
             w.Put(19, 5);  // count
             for (int i = 0; i < 19; ++i) {
                 w.Put(i < 13 ? 4 : 5, 3);  // 13 of 4 bits, 6 of 5
                 if (i == 2) w.Put(0, 2);   // zero count
             }
         },
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5}},
        {"20 length codes refused", 19, [](BitWriter& w) { w.Put(20, 5); }, {}},
        {"17 distance classes accepted", 17,
         [](BitWriter& w) {
             w.Put(17, 5);  // count
             for (int i = 0; i < 17; ++i) w.Put(i < 15 ? 4 : 5, 3);
         },
         {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5}},
        {"18 distance classes refused", 17, [](BitWriter& w) { w.Put(18, 5); }, {}},
    };
    for (const AuxCase& c : cases) {
        BitWriter bits;
        c.write(bits);
        StartBits(bits);
        bool bad = TookBadDataPath([&] {
            ReadAuxLengths(c.alphabet, c.alphabet == 19 ? 3 : NoSpecialPosition);
        });
        if (c.lengths.empty()) {
            EXPECT_TRUE(bad) << c.name;
            continue;
        }
        ASSERT_FALSE(bad) << c.name;
        EXPECT_EQ(Engine.BitBuffer, Marker) << c.name;
        std::vector<uint8_t> expected = c.lengths;
        expected.resize(c.alphabet, 0);
        EXPECT_EQ(std::vector<uint8_t>(Engine.AuxLengths, Engine.AuxLengths + c.alphabet), expected) << c.name;
    }
}

struct SingleCase {
    const char* name;
    bool symbols;    // the literal/length set (9-bit fields), else distances (5-bit)
    uint16_t value;  // the one symbol
    bool bad;
};

// A count of 0 names the only symbol: every decode yields it and consumes
// no bits. A value outside the alphabet is refused.
TEST(EngineTables, CountZeroFormNamesTheOnlySymbol) {
    const SingleCase cases[] = {
        {"literal byte 'A'", true, 'A', false},
        {"longest match symbol", true, 509, false},
        {"symbol 510 is outside", true, 510, true},
        {"distance class 0", false, 0, false},
        {"distance class 16", false, 16, false},
        {"distance class 17 is outside", false, 17, true},
        {"distance class 31", false, 31, true},
    };
    for (const SingleCase& c : cases) {
        int width = c.symbols ? 9 : 5;
        BitWriter bits;
        bits.Put(0, width).Put(c.value, width);  // count 0, the value
        StartBits(bits);
        Engine.SymbolLengths[0] = 5;  // stale lengths must not count
        Engine.AuxLengths[0] = 5;
        bool bad = TookBadDataPath([&] {
            if (c.symbols) ReadSymbolLengths();
            else ReadAuxLengths(NumDistanceCodes, NoSpecialPosition);
        });
        EXPECT_EQ(bad, c.bad) << c.name;
        if (bad) continue;
        for (int i = 0; i < 3; ++i) {
            uint16_t v = c.symbols ? DecodeWithTable(Engine.SymbolTable, 12, 510, Engine.SymbolLengths)
                                   : DecodeWithTable(Engine.AuxTable, 8, 17, Engine.AuxLengths);
            EXPECT_EQ(v, c.value) << c.name;
        }
        EXPECT_EQ(Engine.BitBuffer, Marker) << c.name;
    }
}

// The length-code code used below: length codes 0, 1, 2 and 3 (length 1),
// each of 2 bits: 00, 01, 10, 11.
void PutTwoBitLengthCodes(BitWriter& w) {
    w.Put(4, 5);                      // count
    w.Put(2, 3).Put(2, 3).Put(2, 3);  // codes 0-2: 2 bits each
    w.Put(0, 2);                      // zero count: none
    w.Put(2, 3);                      // code 3: 2 bits
}
constexpr int OneZero = 0b00, ZeroRun3To18 = 0b01, ZeroRun20To531 = 0b10, LengthOne = 0b11;

struct SymbolSetCase {
    const char* name;
    std::function<void(BitWriter&)> write;
    std::vector<int> onePositions;  // positions of the two length-1 symbols; empty: bad data
};

TEST(EngineTables, SymbolLengthSets) {
    const SymbolSetCase cases[] = {
        {"a zero run past n is accepted",
         [](BitWriter& w) {
             w.Put(3, 9);                                  // n = 3
             w.Put(LengthOne, 2).Put(LengthOne, 2);        // 1, 1
             w.Put(ZeroRun3To18, 2).Put(15, 4);            // 18 zeros: positions 2-19
         },
         {0, 1}},
        {"single zeros and a run of 3",
         [](BitWriter& w) {
             w.Put(7, 9);                                  // n = 7
             w.Put(OneZero, 2).Put(LengthOne, 2);          // 0, 1
             w.Put(ZeroRun3To18, 2).Put(0, 4);             // 3 zeros
             w.Put(LengthOne, 2);                          // position 5
             w.Put(OneZero, 2);                            // position 6
         },
         {1, 5}},
        {"a run ending exactly at 510",
         [](BitWriter& w) {
             w.Put(510, 9);                                // n = 510
             w.Put(LengthOne, 2).Put(LengthOne, 2);        // 1, 1
             w.Put(ZeroRun20To531, 2).Put(508 - 20, 9);    // 508 zeros
         },
         {0, 1}},
        {"a run passing 510",
         [](BitWriter& w) {
             w.Put(510, 9);                                // n = 510
             w.Put(LengthOne, 2).Put(LengthOne, 2);        // 1, 1
             w.Put(ZeroRun20To531, 2).Put(509 - 20, 9);    // 509 zeros
         },
         {}},
        {"a run of 531 from the start",
         [](BitWriter& w) {
             w.Put(1, 9);                                  // n = 1
             w.Put(ZeroRun20To531, 2).Put(511, 9);         // 531 zeros
         },
         {}},
        {"count 511",
         [](BitWriter& w) {
             w.Put(511, 9);                                // n = 511
         },
         {}},
    };
    for (const SymbolSetCase& c : cases) {
        BitWriter bits;
        PutTwoBitLengthCodes(bits);
        c.write(bits);
        StartBits(bits);
        memset(Engine.SymbolLengths, 7, sizeof Engine.SymbolLengths);  // stale lengths
        bool bad = TookBadDataPath([] {
            ReadAuxLengths(NumLengthCodes, 3);
            ReadSymbolLengths();
        });
        EXPECT_EQ(bad, c.onePositions.empty()) << c.name;
        if (bad) continue;
        std::vector<uint8_t> expected(510, 0);
        for (int p : c.onePositions) expected[p] = 1;
        EXPECT_EQ(std::vector<uint8_t>(Engine.SymbolLengths, Engine.SymbolLengths + 510), expected) << c.name;
    }
}

// The block-size field counts the symbol that starts the block: 1 leaves
// none for later, 0 stands for 65,536.
TEST(EngineTables, BlockSizeField) {
    const std::pair<uint16_t, uint16_t> cases[] = {{1, 0}, {2, 1}, {0, 65535}, {65535, 65534}};
    for (auto [field, left] : cases) {
        BitWriter bits;
        bits.Put(field, 16);                  // symbols in the block
        bits.Put(0, 5).Put(0, 5);             // length codes: only code 0
        bits.Put(0, 9).Put('x', 9);           // symbols: only 'x'
        bits.Put(0, 5).Put(0, 5);             // distances: only class 0
        StartBits(bits);
        Engine.BlockSymbolsLeft = 0;
        EXPECT_EQ(DecodeSymbol(), 'x');
        EXPECT_EQ(Engine.BlockSymbolsLeft, left) << "field " << field;
        EXPECT_EQ(Engine.BitBuffer, Marker);
    }
}

}  // namespace
