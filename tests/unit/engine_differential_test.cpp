// DecodeStream against DecodeStream386 and UpdateCrc32 against the fast CRC
// routines: every stream, valid or damaged, must give the same observable
// result through both decoders (support/engine_differential.h says what is
// compared).
//
// The damaged streams are random; the seed is printed and can be set with
// KEVRA_DIFFERENTIAL_SEED to replay a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

#include "lib/encoder.h"
#include "support/bit_writer.h"
#include "support/engine_differential.h"
#include "support/engine_harness.h"

namespace {

using testbits::BitWriter;
using testbits::BlockWriter;
using testbits::PutSmallLength;
using namespace differential;

// Both decoders, each with a CRC routine of the other kind: any difference
// in decoding or in the CRC shows.
// Returns the reference's exit (-1: the stream decoded to its end).
int ExpectSameThroughBoth(const Stream& s, const std::string& what) {
    BuildCrc32Table();  // the fast routine's tables derive from it
    CrcRoutine fast = Crc386Routine();
    Observed reference = Observe(s, DecodeStream, StandardCrc());
    Observed variant = Observe(s, DecodeStream386, fast);
    std::string difference = Difference(reference, variant);
    EXPECT_EQ(difference, "") << what;
    Observed crossed = Observe(s, DecodeStream386, StandardCrc());
    EXPECT_EQ(crossed.Crc, reference.Crc) << what;
    return reference.Exit;
}

Stream WholeStream(const std::vector<uint8_t>& compressed, uint32_t originalSize) {
    return {compressed, static_cast<uint32_t>(compressed.size()), originalSize};
}

uint32_t SeedFromEnvironment() {
    const char* text = std::getenv("KEVRA_DIFFERENTIAL_SEED");
    uint32_t seed = text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 0)) : std::random_device{}();
    std::printf("differential seed: KEVRA_DIFFERENTIAL_SEED=%u\n", seed);
    return seed;
}

// Sample data of a few kinds: text, runs, binary-like, random, and a skewed
// alphabet whose Huffman codes grow long.
std::vector<uint8_t> SampleData(int kind, size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> d(size);
    static const char* words[] = {"the ", "archive ", "member ", "window ", "of ", "a ", "\r\n", "DOS "};
    for (size_t i = 0; i < size;) {
        switch (kind) {
            case 0: {
                for (const char* w = words[random() % 8]; *w && i < size; ++w) d[i++] = static_cast<uint8_t>(*w);
                break;
            }
            case 1: {
                uint8_t b = static_cast<uint8_t>(random() % 4);
                for (size_t n = random() % 300; n && i < size; --n) d[i++] = b;
                d[i < size ? i++ : 0] = static_cast<uint8_t>(random());
                break;
            }
            case 2: d[i] = static_cast<uint8_t>(i % 97 < 50 ? (i * 7) >> 3 : random() % 16); ++i; break;
            case 3: d[i++] = static_cast<uint8_t>(random()); break;
            default: {
                int k = 0;
                while (k < 40 && (random() & 1)) ++k;
                d[i++] = static_cast<uint8_t>(k * 5);
                break;
            }
        }
    }
    return d;
}

TEST(EngineDifferential, EncoderStreamsOfEveryMethodAndSize) {
    const size_t sizes[] = {0, 1, 2, 3, 100, 2047, 2048, 5000, WindowSize - 1, WindowSize, WindowSize + 1, 90000};
    for (int kind = 0; kind < 5; ++kind) {
        for (size_t size : sizes) {
            std::vector<uint8_t> data = SampleData(kind, size, static_cast<uint32_t>(size + kind));
            for (int method = 1; method <= 3; ++method) {
                std::vector<uint8_t> compressed = kevra::tool::Compress(data, method);
                std::string what = "kind " + std::to_string(kind) + ", size " + std::to_string(size) + ", method " +
                                   std::to_string(method);
                ExpectSameThroughBoth(WholeStream(compressed, static_cast<uint32_t>(size)), what);
                Stream garbled = WholeStream(compressed, static_cast<uint32_t>(size));
                garbled.Garbled = true;
                ExpectSameThroughBoth(garbled, what + ", garbled");
            }
        }
    }
}

// The input blocks of 2048 bytes split the stream at every point: a first
// read that brings only k bytes moves every later block boundary by k (its
// full request is spent, so CompressedLeft is raised to match).
TEST(EngineDifferential, EverySplitPointOfTheInputBlocks) {
    std::vector<uint8_t> data = SampleData(0, 20000, 11);
    std::vector<uint8_t> skewed = SampleData(4, 12000, 12);
    data.insert(data.end(), skewed.begin(), skewed.end());
    std::vector<uint8_t> compressed = kevra::tool::Compress(data, 1);
    ASSERT_GT(compressed.size(), 2u * InputBlockSize);
    for (int k = 1; k < InputBlockSize; ++k) {
        Stream s = WholeStream(compressed, static_cast<uint32_t>(data.size()));
        s.FirstReadLimit = k;
        s.CompressedLeft += InputBlockSize - k;
        ExpectSameThroughBoth(s, "first read of " + std::to_string(k));
    }
}

// Every length the stream can be cut to: the end of the data, then zero
// bytes, then the bad-data path, at every point of the decoding.
TEST(EngineDifferential, EveryTruncation) {
    std::vector<uint8_t> data = SampleData(2, 6000, 21);
    std::vector<uint8_t> compressed = kevra::tool::Compress(data, 2);
    for (size_t cut = 0; cut <= compressed.size(); ++cut) {
        std::vector<uint8_t> file(compressed.begin(), compressed.begin() + cut);
        ExpectSameThroughBoth({file, static_cast<uint32_t>(compressed.size()), 6000}, "file cut to " + std::to_string(cut));
        ExpectSameThroughBoth({compressed, static_cast<uint32_t>(cut), 6000}, "stream cut to " + std::to_string(cut));
    }
}

// Matches of every distance near the sizes the copies work in and near the
// window's size (whose source lies ahead, in bytes written before the last
// wrap, down to the distance 26,624 that copies each byte onto itself), of
// lengths around those sizes, from the window's start and up to and across
// its end.
TEST(EngineDifferential, MatchesOfEveryShortAndEveryLongDistance) {
    std::vector<uint32_t> distances;
    for (uint32_t d = 1; d <= 40; ++d) distances.push_back(d);
    for (uint32_t d = WindowSize - 40; d <= WindowSize; ++d) distances.push_back(d);
    const int lengths[] = {3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 48, 255, 256};
    for (uint32_t distance : distances) {
        for (uint32_t lead : {0u, WindowSize - 300u}) {
            struct Op {
                int length;  // 0: a literal
                uint32_t distance;
            };
            std::vector<Op> ops;
            uint32_t produced = 0;
            auto add = [&](int length, uint32_t d) {
                ops.push_back({length, d});
                produced += length ? length : 1;
            };
            while (produced + 256 <= lead) produced ? add(256, 1) : add(0, 0);
            while (produced < lead) add(0, 0);
            for (int length : lengths) {
                add(length, distance);
                add(0, 0);
            }
            BitWriter bits;
            BlockWriter block(bits);
            block.Header(static_cast<uint32_t>(ops.size()));
            for (size_t i = 0; i < ops.size(); ++i) {
                if (ops[i].length) block.Match(ops[i].length, ops[i].distance);
                else block.Literal(static_cast<uint8_t>(i * 13));
            }
            std::string what = "distance " + std::to_string(distance) + " from " + std::to_string(lead);
            ASSERT_EQ(ExpectSameThroughBoth(WholeStream(bits.Bytes(), produced), what), -1) << what;
        }
    }
}

// Matches only, with 15- and 16-bit length codes and far distances (some
// 35 bits a symbol), in blocks of a few symbols each: the decoder starts its
// run of symbols anew at every block, close to the end of the input block
// too, and works the input blocks down to their last bytes.
TEST(EngineDifferential, LongCodesInShortBlocksUseUpEveryInputBlock) {
    // Literals of 8 and 10 bits; match lengths of 15 bits (130 of them) and
    // 16 bits (124): a complete code.
    std::vector<uint8_t> symbolLengths(NumSymbols, 8);
    symbolLengths[254] = symbolLengths[255] = 10;
    for (int s = FirstMatchSymbol; s < NumSymbols; ++s) symbolLengths[s] = s < FirstMatchSymbol + 130 ? 15 : 16;
    BitWriter bits;
    BlockWriter block(bits, symbolLengths);
    std::mt19937 random(3);
    uint32_t produced = 0;
    for (int b = 0; b < 150; ++b) {
        uint32_t matches = 1 + random() % 12;
        block.Header(matches);
        for (uint32_t i = 0; i < matches; ++i) {
            int length = 3 + static_cast<int>(random() % 80);
            block.Match(length, WindowSize - static_cast<uint32_t>(random() % 10000));
            produced += length;
        }
    }
    for (int k = 0; k < 64; ++k) {
        Stream s = WholeStream(bits.Bytes(), produced);
        if (k) {
            s.FirstReadLimit = k;
            s.CompressedLeft += InputBlockSize - k;
        }
        std::string what = "first read of " + std::to_string(k);
        ASSERT_EQ(ExpectSameThroughBoth(s, what), -1) << what;
        if (HasFailure()) break;
    }
}

// Block headers of every form, valid and not, behind a block of a few
// literals, with the input blocks split at every byte of the header and the
// stream cut at every byte of it: each header field, check and table comes
// with the reference's reads, zero bytes fed and bad-data moment. The valid
// headers carry short codes and codes up to 16 bits, and the single-symbol
// forms of all three codes.
TEST(EngineDifferential, BlockHeadersOfEveryFormAtEveryPlaceInTheInputBlock) {
    using Lengths = std::vector<uint8_t>;
    auto shortCode = [] {  // longest 3 bits: a small table
        Lengths l(NumSymbols, 0);
        l['a'] = 1, l['b'] = 2, l[FirstMatchSymbol] = 3, l[FirstMatchSymbol + 5] = 3;
        return l;
    };
    auto longCode = [] {  // 1 to 16 bits: codes beyond any table's index bits
        Lengths l(NumSymbols, 0);
        for (int s = 0; s < 15; ++s) l[s * 7] = static_cast<uint8_t>(s + 1);
        l[FirstMatchSymbol] = l[FirstMatchSymbol + 9] = 16;
        return l;
    };
    Lengths overFull(NumSymbols, 8), incomplete(NumSymbols, 0), incompleteDistances(NumDistanceCodes, 0);
    incomplete['x'] = incomplete['y'] = 2;
    incompleteDistances[0] = incompleteDistances[3] = 1;
    incompleteDistances[4] = 2;
    Lengths shortDistances(NumDistanceCodes, 0);
    shortDistances[1] = 1, shortDistances[2] = shortDistances[3] = 2;

    struct Case {
        const char* what;
        bool valid;
        std::function<void(BitWriter&)> write;  // the header and, when valid, 40 symbols of 1 byte each
    };
    // A block's count may claim more symbols than follow: the stream ends
    // first. Blocks of 5,000 symbols get the host's whole tables.
    auto withCodes = [](Lengths symbols, Lengths distances, std::vector<int> body, uint32_t count = 40) {
        return [=](BitWriter& w) {
            BlockWriter block(w, symbols, distances);
            block.Header(count);
            for (int s : body) s < FirstMatchSymbol ? block.Literal(static_cast<uint8_t>(s)) : block.Match(s, 2);
        };
    };
    std::vector<int> letters;
    for (int i = 0; i < 40; ++i) letters.push_back(i % 3 ? 'a' : 'b');
    std::vector<int> sevens;
    for (int i = 0; i < 40; ++i) sevens.push_back(7 * (i % 15));
    auto raw = [](std::function<void(BitWriter&)> write) { return write; };
    const Case cases[] = {
        {"short codes", true, withCodes(shortCode(), shortDistances, letters)},
        {"codes of up to 16 bits", true, withCodes(longCode(), BlockWriter::DefaultDistanceLengths(), sevens)},
        {"codes of up to 16 bits, large block", true,
         withCodes(longCode(), BlockWriter::DefaultDistanceLengths(), sevens, 5000)},
        {"short codes, large block", true, withCodes(shortCode(), shortDistances, letters, 5000)},
        {"over-full symbol code", false, withCodes(overFull, BlockWriter::DefaultDistanceLengths(), {})},
        {"incomplete symbol code", false, withCodes(incomplete, BlockWriter::DefaultDistanceLengths(), {})},
        {"incomplete distance code", false, withCodes(shortCode(), incompleteDistances, {})},
        {"single-symbol length code", true, raw([](BitWriter& w) {
             w.Put(40, 16).Put(0, 5).Put(10, 5);  // every length code is 10: lengths of 8 bits
             w.Put(256, 9);                       // 256 lengths, no bits each: the 256 literals
             w.Put(0, 5).Put(0, 5);               // distances: class 0 alone
             for (int i = 0; i < 40; ++i) w.Put(0x41 + i % 26, 8);
         })},
        {"single-symbol literal and distance codes", true, raw([](BitWriter& w) {
             BlockWriter block(w);
             w.Put(40, 16);
             block.LengthCode();
             w.Put(0, 9).Put('q', 9);  // every symbol 'q', no bits
             w.Put(0, 5).Put(2, 5);    // every distance class 2
         })},
        {"single-symbol match and distance codes, large block", true, raw([](BitWriter& w) {
             BlockWriter block(w);
             w.Put(5000, 16);
             block.LengthCode();
             w.Put(0, 9).Put(FirstMatchSymbol + 4, 9);  // every symbol a match of 7 bytes, no bits
             w.Put(0, 5).Put(3, 5);                     // every distance class 3: 5 to 8 bytes back
             for (int i = 0; i < 6; ++i) w.Put(i % 4, 2);
         })},
        {"single-symbol length-code count beyond the alphabet", false,
         raw([](BitWriter& w) { w.Put(40, 16).Put(0, 5).Put(NumLengthCodes, 5); })},
        {"length-code count beyond the alphabet", false,
         raw([](BitWriter& w) { w.Put(40, 16).Put(NumLengthCodes + 1, 5); })},
        {"length of 17 bits", false, raw([](BitWriter& w) {
             w.Put(40, 16).Put(4, 5);
             PutSmallLength(w, 2);
             PutSmallLength(w, 17);
         })},
        {"symbol count beyond the alphabet", false, raw([](BitWriter& w) {
             BlockWriter block(w);
             w.Put(40, 16);
             block.LengthCode();
             w.Put(NumSymbols + 1, 9);
         })},
        {"single symbol beyond the alphabet", false, raw([](BitWriter& w) {
             BlockWriter block(w);
             w.Put(40, 16);
             block.LengthCode();
             w.Put(0, 9).Put(NumSymbols, 9);
         })},
        {"zero run past the alphabet", false, raw([](BitWriter& w) {
             BlockWriter block(w);  // length code 2 (a long zero run) is 4 bits: 0010
             w.Put(40, 16);
             block.LengthCode();
             w.Put(NumSymbols, 9).Put(2, 4).Put(NumSymbols - LongZeroRunBase + 1, 9);
         })},
        {"distance count beyond the alphabet", false, raw([](BitWriter& w) {
             BlockWriter block(w);
             w.Put(40, 16);
             block.LengthCode();
             block.SymbolLengths();
             w.Put(NumDistanceCodes + 1, 5);
         })},
    };

    for (const Case& c : cases) {
        for (int lead : {1, 5}) {
            BitWriter bits;
            BlockWriter first(bits);
            first.Header(static_cast<uint32_t>(lead));
            for (int i = 0; i < lead; ++i) first.Literal(static_cast<uint8_t>(i));
            size_t headerStart = bits.BitCount() / 8;
            c.write(bits);
            uint32_t size = static_cast<uint32_t>(lead + 40);
            std::string what = std::string(c.what) + ", lead " + std::to_string(lead);
            ASSERT_EQ(ExpectSameThroughBoth(WholeStream(bits.Bytes(), size), what), c.valid ? -1 : 1) << what;
            for (size_t at = headerStart; at <= bits.Bytes().size() + 2; ++at) {
                Stream split = WholeStream(bits.Bytes(), size);
                split.FirstReadLimit = static_cast<int>(at);
                split.CompressedLeft += static_cast<uint32_t>(InputBlockSize - at);
                ExpectSameThroughBoth(split, what + ", first read of " + std::to_string(at));
                Stream cut = WholeStream(bits.Bytes(), size);
                cut.CompressedLeft = static_cast<uint32_t>(std::min(at, bits.Bytes().size()));
                ExpectSameThroughBoth(cut, what + ", cut to " + std::to_string(at));
            }
        }
    }
}

// A complete code over `symbols` symbols of the alphabet with lengths up to
// 16, made by splitting random leaves of a growing tree: long codes walk the
// overflow trees below the direct tables.
std::vector<uint8_t> RandomCompleteCode(std::mt19937& random, size_t alphabet, size_t symbols) {
    std::vector<uint8_t> leaves = {0};
    while (leaves.size() < symbols) {
        size_t at = random() % leaves.size();
        if (leaves[at] >= 16) continue;
        uint8_t depth = ++leaves[at];
        leaves.push_back(depth);
    }
    std::vector<uint8_t> lengths(alphabet, 0);
    std::vector<size_t> order(alphabet);
    for (size_t i = 0; i < alphabet; ++i) order[i] = i;
    std::shuffle(order.begin(), order.end(), random);
    for (size_t i = 0; i < symbols; ++i) lengths[order[i]] = leaves[i];
    return lengths;
}

// Hand-built streams with random codes (long ones included), random literals
// and matches of every distance the window allows, in blocks of random size.
Stream RandomCodedStream(std::mt19937& random) {
    BitWriter bits;
    uint32_t produced = 0;
    int blocks = 1 + random() % 4;
    for (int b = 0; b < blocks; ++b) {
        std::vector<uint8_t> symbolLengths = RandomCompleteCode(random, NumSymbols, 2 + random() % 400);
        std::vector<uint8_t> distanceLengths = RandomCompleteCode(random, NumDistanceCodes, 2 + random() % 16);
        std::vector<int> usable, classes;
        for (int s = 0; s < NumSymbols; ++s)
            if (symbolLengths[s]) usable.push_back(s);
        for (int c = 0; c < NumDistanceCodes; ++c)
            if (distanceLengths[c] && c <= 15) classes.push_back(c);  // class 16 is always too far
        BlockWriter block(bits, symbolLengths, distanceLengths);
        uint32_t count = 1 + random() % 3000;
        block.Header(count);
        for (uint32_t i = 0; i < count; ++i) {
            int s = usable[random() % usable.size()];
            if (s < FirstMatchSymbol) {
                block.Literal(static_cast<uint8_t>(s));
                ++produced;
                continue;
            }
            // Two distance classes at least, so one of them lies below 16.
            int c = classes[random() % classes.size()];
            uint32_t low = c == 0 ? 1 : (1u << (c - 1)) + 1, high = c == 0 ? 1 : 1u << c;
            uint32_t distance = std::min<uint32_t>(low + random() % (high - low + 1), WindowSize);
            block.Match(s - MatchLengthBias, distance);
            produced += s - MatchLengthBias;
        }
    }
    return WholeStream(bits.Bytes(), produced);
}

TEST(EngineDifferential, RandomCodesAndRandomDamage) {
    uint32_t seed = SeedFromEnvironment();
    std::mt19937 random(seed);
    std::vector<Stream> encoded;  // every kind of sample, every method
    for (int kind = 0; kind < 5; ++kind) {
        std::vector<uint8_t> data = SampleData(kind, 3000 + random() % 60000, random());
        for (int method = 1; method <= 3; ++method)
            encoded.push_back(WholeStream(kevra::tool::Compress(data, method), static_cast<uint32_t>(data.size())));
    }

    for (int round = 0; round < 600; ++round) {
        std::string what = "seed " + std::to_string(seed) + ", round " + std::to_string(round);
        Stream s;
        if (round % 3 == 0) {
            s = RandomCodedStream(random);
        } else {
            s = encoded[random() % encoded.size()];
        }
        // Damage: flipped bits, overwritten bytes, a cut, sizes that lie.
        std::vector<uint8_t>& f = s.File;
        int damage = random() % 6;
        if (!f.empty() && damage >= 1) {
            for (int n = 1 + random() % 8; n; --n) f[random() % f.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        }
        if (!f.empty() && damage == 2) f[random() % f.size()] = static_cast<uint8_t>(random());
        if (damage == 3) f.resize(random() % (f.size() + 1));
        if (damage == 4) s.CompressedLeft = static_cast<uint32_t>(random() % (f.size() + 64));
        if (damage == 5) s.OriginalSize = random() % (s.OriginalSize + 30000);
        s.Garbled = random() % 4 == 0;
        s.FirstReadLimit = random() % 3 == 0 ? static_cast<int>(random() % InputBlockSize) : -1;
        s.FailFirstRead = random() % 20 == 0;
        ExpectSameThroughBoth(s, what);
    }
}

// Random bytes: nearly every stream fails early, in every way there is.
TEST(EngineDifferential, RandomBytes) {
    uint32_t seed = SeedFromEnvironment();
    std::mt19937 random(seed);
    for (int round = 0; round < 2000; ++round) {
        std::vector<uint8_t> file(random() % 200);
        for (auto& b : file) b = static_cast<uint8_t>(random());
        Stream s = WholeStream(file, random() % 70000);
        ExpectSameThroughBoth(s, "seed " + std::to_string(seed) + ", round " + std::to_string(round));
    }
}

// Every CRC routine this processor runs, over every count up to 600 (past
// two steps of the widest form) and some large ones, at every alignment,
// from random starting values.
TEST(EngineDifferential, CrcRoutinesAgreeOnEveryCountAndAlignment) {
    ResetSharedContext();
    BuildCrc32Table();
    CrcRoutine routines[MostCrc386Routines + 1] = {StandardCrc()};
    const size_t routineCount = 1 + Crc386Routines(routines + 1);
    ASSERT_EQ(routines[1], Crc386Routine());  // the fastest is the one selected
    std::mt19937 random(5);
    std::vector<uint8_t> bytes(70000);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    std::vector<uint32_t> counts;
    for (uint32_t n = 0; n <= 600; ++n) counts.push_back(n);
    for (uint32_t n : {1023u, 1024u, 26624u, 65535u}) counts.push_back(n);
    for (uint32_t count : counts) {
        for (uint32_t offset = 0; offset < 16; ++offset) {
            const uint32_t start = random();
            Shared.RunningCrc = start;
            routines[0](bytes.data() + offset, static_cast<uint16_t>(count));
            const uint32_t expected = Shared.RunningCrc;
            ASSERT_EQ(expected, testengine::ReferenceCrc32(bytes.data() + offset, count, start)) << count;
            for (size_t r = 1; r < routineCount; ++r) {
                Shared.RunningCrc = start;
                routines[r](bytes.data() + offset, static_cast<uint16_t>(count));
                ASSERT_EQ(Shared.RunningCrc, expected) << "routine " << r << ", count " << count << ", offset " << offset;
            }
        }
    }
}

}  // namespace
