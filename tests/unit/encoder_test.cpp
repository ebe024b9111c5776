// The encoder against the engine's decoder: every stream the encoder writes
// must decode to exactly its input, flushed one window at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <queue>
#include <random>
#include <string>

#include "lib/arj_writer.h"
#include "lib/block_splitter.h"
#include "lib/block_writer.h"
#include "lib/encoder.h"
#include "lib/huffman_lengths.h"
#include "lib/match_finder.h"
#include "support/engine_harness.h"

namespace {

using kevra::tool::Compress;

struct DecodeResult {
    int exitCode;
    std::vector<uint8_t> bytes;
    uint32_t crc;
    size_t flushes;
};

DecodeResult Decode(const std::vector<uint8_t>& stream, uint32_t originalSize) {
    testengine::StartEngine(stream, static_cast<uint32_t>(stream.size()), originalSize);
    int code = memdos::Run([] { DecodeStream(); });
    return {code, testengine::CapturedOutput(), ~Shared.RunningCrc, testengine::Runs.size()};
}

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

// English-like text: words drawn with a skewed distribution, so that both
// literals and matches of all distances occur.
std::vector<uint8_t> Text(size_t n, uint32_t seed) {
    static const char* words[] = {"the ", "archive ", "member ", "window ", "of ", "and ", "decoder ",
                                  "header ", "volume ", "to ", "a ", "installation ", "program ", "is ",
                                  "compressed ", "data\n", "with ", "CRC-32 ", "file ", "in "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        uint32_t r = rng();
        const char* w = words[(r % 20) * ((r >> 8) % 20) / 20];
        if ((r >> 16) % 97 == 0) v.push_back(static_cast<uint8_t>('0' + (r >> 24) % 10));
        for (const char* p = w; *p && v.size() < n; ++p) v.push_back(static_cast<uint8_t>(*p));
    }
    return v;
}

struct Input {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Input> Inputs() {
    std::vector<Input> in;
    in.push_back({"empty", {}});
    in.push_back({"one byte", {0x41}});
    in.push_back({"window - 1", Text(26623, 1)});
    in.push_back({"window", Text(26624, 2)});
    in.push_back({"window + 1", Text(26625, 3)});
    in.push_back({"60,000 bytes", Text(60000, 4)});
    in.push_back({"1 MB text", Text(1 << 20, 5)});
    in.push_back({"1 MB random", RandomBytes(1 << 20, 6)});
    // Segments joined at bit level, the later ones matching into the ones before.
    in.push_back({"two and a half segments", Text(kevra::tool::SegmentSize * 5 / 2, 11)});
    in.push_back({"run of one byte", std::vector<uint8_t>(200000, 0x5A)});
    std::vector<uint8_t> all(256);
    std::iota(all.begin(), all.end(), 0);
    in.push_back({"all byte values", all});
    // Random data repeated at exactly the window's distance: the longest
    // distance a stream may use.
    std::vector<uint8_t> repeat = RandomBytes(26624, 7);
    repeat.insert(repeat.end(), repeat.begin(), repeat.end());
    in.push_back({"repeat at window distance", repeat});
    // Runs of different bytes with random noise: blocks whose codes have a
    // single used symbol or distance class.
    std::vector<uint8_t> runs;
    for (int i = 0; i < 40; ++i) runs.insert(runs.end(), 3000 + 17 * i, static_cast<uint8_t>(i * 7));
    in.push_back({"runs of many bytes", runs});
    // The search cut-offs: a short period with a byte changed every 200
    // (matches just past the nice length, then a break), lines that differ
    // in a counter (long matches just short of it), one line repeated
    // (every match as long as a match can be).
    std::vector<uint8_t> periodic;
    for (size_t i = 0; i < 300000; ++i) periodic.push_back(i % 200 == 0 ? static_cast<uint8_t>(i * 31 / 200) : "abcdefg"[i % 7]);
    in.push_back({"short period, a byte changed every 200", periodic});
    std::string log;
    for (int i = 0; log.size() < 300000; ++i)
        log += "2026-12-13 01:38:00 INFO worker processed request id=" + std::to_string(100000 + i) + " status=200\n";
    in.push_back({"log lines with a counter", std::vector<uint8_t>(log.begin(), log.end())});
    std::vector<uint8_t> line = Text(1023, 11), lines;
    line.push_back('\n');
    while (lines.size() < 300000) lines.insert(lines.end(), line.begin(), line.end());
    in.push_back({"one line repeated", lines});
    // Two letters at random: long shared prefixes everywhere, which the
    // tree's trusted prefix must not overrate.
    std::vector<uint8_t> twoLetters = RandomBytes(200000, 14);
    for (uint8_t& b : twoLetters) b = "ab"[b % 8 != 0];
    in.push_back({"two letters at random", twoLetters});
    return in;
}

TEST(EncoderRoundTrip, EveryInputDecodesExactlyForEveryMethod) {
    for (const Input& input : Inputs()) {
        const uint32_t size = static_cast<uint32_t>(input.bytes.size());
        const size_t windows = (size + WindowSize - 1) / WindowSize;
        for (int method = 1; method <= 3; ++method) {
            SCOPED_TRACE(std::string(input.name) + ", method " + std::to_string(method));
            std::vector<uint8_t> stream = Compress(input.bytes, method);
            DecodeResult r = Decode(stream, size);
            EXPECT_EQ(r.exitCode, -1) << memdos::Current().Console;
            EXPECT_EQ(r.bytes.size(), input.bytes.size());
            EXPECT_TRUE(r.bytes == input.bytes);
            EXPECT_EQ(r.crc, kevra::tool::Crc32(input.bytes.data(), input.bytes.size()));
            EXPECT_EQ(r.flushes, windows);
        }
    }
}

// Every match the finders report must be real: within the window, the
// bytes equal for its whole length, and (the tree) each longer than the
// nearer ones. The tree is driven with changing depths and nice lengths,
// which the prefix it trusts on a walk must allow for.
TEST(EncoderMatchFinders, EveryReportedMatchIsReal) {
    for (const Input& input : Inputs()) {
        SCOPED_TRACE(input.name);
        const std::vector<uint8_t>& bytes = input.bytes;
        kevra::tool::InputWindow window;
        window.Append(bytes.data(), bytes.size());
        window.Finish();
        kevra::tool::MatchTree tree(window);
        kevra::tool::HashChains chains(window);
        std::vector<kevra::tool::Match> found;
        auto real = [&](size_t pos, const kevra::tool::Match& m) {
            return m.distance >= 1 && m.distance <= WindowSize && m.distance <= pos && pos + m.length <= bytes.size() &&
                   std::memcmp(&bytes[pos], &bytes[pos - m.distance], m.length) == 0;
        };
        std::mt19937 rng(15);
        size_t faults = 0;
        for (size_t pos = 0; pos < bytes.size() && faults < 5; ++pos) {
            found.clear();
            const int nice = MinMatchLength + static_cast<int>(rng() % (MaxMatchLength - MinMatchLength + 1));
            tree.Insert(pos, 8 + static_cast<int>(rng() % 57), nice, &found);
            for (size_t k = 0; k < found.size(); ++k) {
                const bool ordered = k == 0 || (found[k].length > found[k - 1].length && found[k].distance > found[k - 1].distance);
                if (!real(pos, found[k]) || found[k].length < MinMatchLength || !ordered) {
                    ++faults;
                    ADD_FAILURE() << "tree match " << found[k].length << "@" << found[k].distance << " at " << pos;
                }
            }
            const kevra::tool::Match longest = chains.Longest(pos, 0, 16, nice);
            if (longest.length != 0 && !real(pos, longest)) {
                ++faults;
                ADD_FAILURE() << "chain match " << longest.length << "@" << longest.distance << " at " << pos;
            }
            chains.Insert(pos);
        }
    }
}

// History handed over before parsing is reached by matches: a segment
// that repeats its history takes a fraction of the tokens it takes alone.
TEST(EncoderMatchFinders, PrimedHistoryIsMatched) {
    const std::vector<uint8_t> text = Text(20000, 13);
    std::vector<uint8_t> twice = text;
    twice.insert(twice.end(), text.begin(), text.end());
    auto parse = [](const std::vector<uint8_t>& bytes, size_t history, int method) {
        kevra::tool::InputWindow window;
        window.Append(bytes.data(), bytes.size());
        window.Finish();
        std::unique_ptr<kevra::tool::Parser> parser = kevra::tool::MakeParser(window, kevra::tool::EffortForMethod(method));
        parser->Prime(history);
        std::vector<kevra::tool::Token> tokens;
        std::vector<size_t> blockEnds;
        parser->Parse(tokens, blockEnds);
        size_t covered = 0;
        for (const kevra::tool::Token& t : tokens) covered += t.distance == 0 ? 1 : static_cast<size_t>(kevra::tool::MatchLength(t));
        EXPECT_EQ(covered, bytes.size() - history);
        return tokens.size();
    };
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        EXPECT_LT(parse(twice, text.size(), method), parse(text, 0, method) / 4);
    }
}

TEST(EncoderRoundTrip, CompressesWhatRepeatsAndBarelyGrowsRandomData) {
    const std::vector<uint8_t> text = Text(1 << 18, 5);
    const std::vector<uint8_t> random = RandomBytes(1 << 18, 6);
    for (int method = 1; method <= 3; ++method) {
        SCOPED_TRACE(method);
        EXPECT_LT(Compress(text, method).size(), text.size() / 3);
        EXPECT_LT(Compress(random, method).size(), random.size() + random.size() / 100);
        EXPECT_LT(Compress(std::vector<uint8_t>(200000, 0), method).size(), 1000u);
    }
    EXPECT_LE(Compress(text, 1).size(), Compress(text, 3).size());
}

// The stream must not depend on how its input arrives: pieces of one byte,
// pieces that end just inside or past a parse segment's lookahead, and one
// call for everything all give the same bytes.
TEST(EncoderStreaming, PiecesOfAnySizeGiveTheSameStream) {
    std::vector<uint8_t> input = Text(150000, 8);
    std::vector<uint8_t> random = RandomBytes(70000, 9);
    input.insert(input.end(), random.begin(), random.end());
    input.insert(input.end(), 90000, 0x20);
    const std::vector<uint8_t> more = Text(40000, 10);
    input.insert(input.end(), more.begin(), more.end());
    for (int method = 1; method <= 3; ++method) {
        const std::vector<uint8_t> whole = Compress(input, method);
        for (size_t piece : {size_t{1}, size_t{777}, size_t{65536}, size_t{65536 + 514}, size_t{65536 + 515}, size_t{300001}}) {
            SCOPED_TRACE("method " + std::to_string(method) + ", pieces of " + std::to_string(piece));
            kevra::tool::StreamEncoder encoder(method);
            std::vector<uint8_t> streamed;
            for (size_t at = 0; at < input.size(); at += piece)
                encoder.Write(input.data() + at, std::min(piece, input.size() - at), streamed);
            encoder.Finish(streamed);
            EXPECT_TRUE(streamed == whole);
        }
    }
}

TEST(EncoderHuffman, LengthsAreCompleteAndWithinTheLimit) {
    struct Case {
        const char* name;
        std::vector<uint32_t> frequencies;
        int limit;
    };
    std::vector<uint32_t> fibonacci = {1, 1};
    while (fibonacci.size() < 30) fibonacci.push_back(fibonacci[fibonacci.size() - 1] + fibonacci[fibonacci.size() - 2]);
    std::vector<uint32_t> wide(510, 1);
    wide[0] = 1000000;
    const Case cases[] = {
        {"two symbols", {5, 0, 9}, 16},
        {"equal weights", std::vector<uint32_t>(19, 3), 16},
        {"fibonacci forces the limit", fibonacci, 16},
        {"fibonacci, small limit", fibonacci, 7},
        {"full alphabet, skewed", wide, 16},
        {"full alphabet at its tightest limit", wide, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> lengths = kevra::tool::LimitedCodeLengths(c.frequencies, c.limit);
        uint64_t kraft = 0;
        for (size_t s = 0; s < lengths.size(); ++s) {
            EXPECT_EQ(lengths[s] == 0, c.frequencies[s] == 0) << "symbol " << s;
            EXPECT_LE(lengths[s], c.limit);
            if (lengths[s]) kraft += uint64_t{1} << (32 - lengths[s]);
        }
        EXPECT_EQ(kraft, uint64_t{1} << 32);
    }
    // Without a binding limit the result is a Huffman code: 1,2,3,3 here.
    EXPECT_EQ(kevra::tool::LimitedCodeLengths({10, 6, 2, 1}, 16), (std::vector<uint8_t>{1, 2, 3, 3}));
    EXPECT_EQ(kevra::tool::CanonicalCodes({1, 2, 3, 3}), (std::vector<uint16_t>{0, 2, 6, 7}));
}

// The fast path (Huffman's construction when the limit does not bind) must
// be as good as a plain Huffman code built with a priority queue: the same
// total coded size.
TEST(EncoderHuffman, UnlimitedLengthsCostWhatAHuffmanCodeCosts) {
    std::mt19937 rng(12);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint32_t> frequencies(2 + rng() % 509);
        for (auto& f : frequencies) f = rng() % 3 == 0 ? 0 : 1 + rng() % (1u << (rng() % 12));
        std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<>> queue;
        for (uint32_t f : frequencies)
            if (f) queue.push(f);
        if (queue.size() < 2) continue;
        uint64_t huffmanCost = 0;  // each merge adds its weight once per level it sinks
        while (queue.size() > 1) {
            uint64_t a = queue.top();
            queue.pop();
            uint64_t b = queue.top();
            queue.pop();
            huffmanCost += a + b;
            queue.push(a + b);
        }
        std::vector<uint8_t> lengths = kevra::tool::LimitedCodeLengths(frequencies, 30);
        uint64_t cost = 0;
        for (size_t s = 0; s < lengths.size(); ++s) cost += uint64_t{frequencies[s]} * lengths[s];
        EXPECT_EQ(cost, huffmanCost);
    }
}

// Lengths chosen under header prices: a complete code within the limit,
// never dearer than the Huffman code by the same measure, the same cost
// when lengths are free, and cheaper when long lengths are dear to write.
TEST(EncoderHuffman, PricedLengthsNeverCostMoreThanHuffmanLengths) {
    using kevra::tool::LimitedCodeLengths;
    using kevra::tool::PricedCodeLengths;
    auto cost = [](const std::vector<uint32_t>& f, const std::vector<uint8_t>& lengths, const std::vector<uint32_t>& price) {
        uint64_t total = 0;
        for (size_t s = 0; s < f.size(); ++s)
            if (lengths[s]) total += uint64_t{f[s]} * lengths[s] + price[lengths[s]];
        return total;
    };
    std::vector<uint32_t> free(17, 0), smallSet(17), steep(17);
    for (int l = 0; l <= 16; ++l) {
        smallSet[l] = l < 7 ? 3 : l - 3;  // a length as the header's small sets write it
        steep[l] = static_cast<uint32_t>(l * l);
    }
    std::mt19937 rng(21);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::vector<uint32_t> f(round % 3 == 0 ? 19 : 510);
        for (auto& x : f) x = rng() % 4 == 0 ? 0 : 1 + rng() % (1u << (rng() % 14));
        const std::vector<uint32_t>& price = round % 3 == 0 ? smallSet : round % 3 == 1 ? steep : free;
        const int limit = round % 2 == 0 ? 16 : 12;
        std::vector<uint8_t> priced(f.size());
        PricedCodeLengths(f.data(), f.size(), price.data(), limit, priced.data());
        const std::vector<uint8_t> huffman = LimitedCodeLengths(f, limit);
        uint64_t kraft = 0;
        size_t used = 0;
        for (size_t s = 0; s < f.size(); ++s) {
            ASSERT_EQ(priced[s] == 0, f[s] == 0) << "symbol " << s;
            ASSERT_LE(priced[s], limit);
            used += f[s] != 0;
            if (priced[s]) kraft += uint64_t{1} << (32 - priced[s]);
        }
        if (used >= 2) {
            EXPECT_EQ(kraft, uint64_t{1} << 32);
        }
        if (&price == &free) {
            EXPECT_EQ(cost(f, priced, price), cost(f, huffman, price));
        } else {
            EXPECT_LE(cost(f, priced, price), cost(f, huffman, price));
        }
    }
    // Many rare symbols, whose Huffman lengths are 11 and 12: where lengths
    // above 10 are dear to write they are given 10.
    std::vector<uint32_t> skewed;
    for (uint32_t k = 0; k < 320; ++k) skewed.push_back(k < 20 ? 100 : 1);
    std::vector<uint8_t> priced(skewed.size());
    std::vector<uint32_t> dearLong(17);
    for (int l = 0; l <= 16; ++l) dearLong[l] = l <= 10 ? 2 : 12;
    PricedCodeLengths(skewed.data(), skewed.size(), dearLong.data(), 16, priced.data());
    EXPECT_LT(cost(skewed, priced, dearLong), cost(skewed, LimitedCodeLengths(skewed, 16), dearLong));
}

// A block written with priced codes is never larger than with Huffman
// codes, and the splitter cuts any run of tokens into blocks that fit the
// count field, with the priced codes deciding as with Huffman ones.
TEST(EncoderBlocks, PricedCodesNeverEnlargeABlockAndBlocksFitTheirCount) {
    std::mt19937 rng(22);
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        kevra::tool::TokenCounts counts;
        const uint32_t symbols = 2 + rng() % 509, spread = 1 + rng() % 12;
        for (int i = 0; i < 20000; ++i) {
            const uint16_t symbol = static_cast<uint16_t>(std::min<uint32_t>(rng() % symbols, rng() % symbols) >> (rng() % spread));
            const kevra::tool::Token t{symbol, static_cast<uint16_t>(symbol < 256 ? 0 : 1 + rng() % 26624)};
            counts.Add(&t, 1);
        }
        const uint64_t huffman = kevra::tool::BlockCost(counts, kevra::tool::CodeChoice::Huffman);
        const uint64_t quick = kevra::tool::BlockCost(counts, kevra::tool::CodeChoice::PricedQuickly);
        EXPECT_LE(quick, huffman);
        EXPECT_LE(kevra::tool::BlockCost(counts, kevra::tool::CodeChoice::Priced), quick);
    }
    std::vector<kevra::tool::Token> tokens;
    for (size_t i = 0; i < 3 * kevra::tool::MaxBlockSymbols + 5; ++i)
        tokens.push_back({static_cast<uint16_t>(i < 100000 ? rng() % 4 : rng() % 256), 0});
    for (const kevra::tool::CodeChoice codes :
         {kevra::tool::CodeChoice::Huffman, kevra::tool::CodeChoice::PricedQuickly, kevra::tool::CodeChoice::Priced}) {
        const std::vector<size_t> ends = kevra::tool::SplitIntoBlocks(tokens.data(), tokens.size(), {64, codes});
        ASSERT_FALSE(ends.empty());
        EXPECT_EQ(ends.back(), tokens.size());
        for (size_t i = 0, start = 0; i < ends.size(); start = ends[i++]) {
            EXPECT_GT(ends[i], start);
            EXPECT_LE(ends[i] - start, kevra::tool::MaxBlockSymbols);
        }
        // The change from four letters to all bytes is found, to a chunk.
        EXPECT_TRUE(std::any_of(ends.begin(), ends.end(), [](size_t e) { return e > 100000 - 64 && e < 100000 + 64; }))
            << "codes " << static_cast<int>(codes);
    }
}

// Block ends where the statistics change, and only there.
TEST(EncoderBlocks, BlocksEndWhereTheTokensChange) {
    // `parts` of (tokens, first letter): literals drawn from four letters.
    auto tokens = [](std::vector<std::pair<size_t, char>> parts) {
        std::mt19937 rng(16);
        std::vector<kevra::tool::Token> t;
        for (auto [count, first] : parts)
            for (size_t i = 0; i < count; ++i) t.push_back({static_cast<uint16_t>(first + rng() % 4), 0});
        return t;
    };
    struct Case {
        const char* name;
        std::vector<kevra::tool::Token> tokens;
        std::vector<size_t> ends;
    };
    const Case cases[] = {
        {"fewer tokens than a chunk", tokens({{100, 'a'}}), {100}},
        {"one kind throughout", tokens({{20480, 'a'}}), {20480}},
        {"two kinds", tokens({{10240, 'a'}, {10240, 'w'}}), {10240, 20480}},
        {"three kinds, uneven", tokens({{4096, 'a'}, {12288, 'w'}, {3584, 'k'}}), {4096, 16384, 19968}},
        {"a chunk of another kind inside", tokens({{10240, 'a'}, {512, 'w'}, {9728, 'a'}}), {10240, 10752, 20480}},
        {"change inside a chunk: that chunk alone", tokens({{10000, 'a'}, {10480, 'w'}}), {9728, 10240, 20480}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kevra::tool::BlockEnds(c.tokens.data(), c.tokens.size(), {512, kevra::tool::CodeChoice::Huffman}), c.ends);
    }
}

// Compressed members split over volumes: each piece is a stream of its own.
TEST(EncoderInArchives, EveryVolumePieceDecodesOnItsOwn) {
    kevra::tool::ArchiveSpec spec;
    kevra::tool::MemberSpec member;
    member.storedName = "BIG.TXT";
    member.data = Text(150000, 9);
    spec.members.push_back(member);
    spec.volumeSize = 12000;
    kevra::tool::WrittenArchive written = kevra::tool::WriteArchive(spec);
    ASSERT_GT(written.volumes.size(), 1u);
    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& volume : written.volumes) {
        EXPECT_LE(volume.size(), spec.volumeSize);
        // Main header first, then the member piece's header.
        size_t at = 4 + (volume[2] | volume[3] << 8) + 4;
        at += 2;  // no extended headers
        const uint8_t* h = volume.data() + at;
        uint16_t basic = static_cast<uint16_t>(h[2] | h[3] << 8);
        BasicHeaderFields f;
        std::memcpy(&f, h + 4, sizeof f);
        std::vector<uint8_t> piece(h + 4 + basic + 4 + 2, h + 4 + basic + 4 + 2 + f.CompressedSize);
        DecodeResult r = Decode(piece, f.OriginalSize);
        ASSERT_EQ(r.exitCode, -1);
        EXPECT_EQ(r.crc, f.Crc);
        joined.insert(joined.end(), r.bytes.begin(), r.bytes.end());
    }
    EXPECT_TRUE(joined == member.data);
}

}  // namespace
