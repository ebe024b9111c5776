// The window decoder on hand-built streams: literals and matches through the
// circular window, the flushes at its end, the fast/slow copy boundary, and
// the distances a stream must not use.
#include <gtest/gtest.h>

#include <random>

#include "support/bit_writer.h"
#include "support/engine_harness.h"

namespace {

using testbits::BitWriter;
using testbits::BlockWriter;
using testengine::Runs;
using testengine::StartEngine;

// A stream described as literals and matches, with the bytes it must give.
// The model starts from the window content before the stream, so matches
// reaching before the stream's first byte are modelled too.
class Program {
public:
    explicit Program(std::vector<uint8_t> priorWindow = std::vector<uint8_t>(WindowSize, 0))
        : prior_(std::move(priorWindow)), history_(prior_) {}

    Program& Literal(uint8_t b) {
        ops_.push_back({0, 0, b});
        history_.push_back(b);
        return *this;
    }
    Program& Match(int length, uint32_t distance) {
        ops_.push_back({length, distance, 0});
        // A distance beyond everything modelled (a bad stream's) copies zeros.
        for (int i = 0; i < length; ++i)
            history_.push_back(distance <= history_.size() ? history_[history_.size() - distance] : 0);
        return *this;
    }
    // Random literals up to `total` bytes of output.
    Program& FillTo(size_t total, uint32_t seed = 7) {
        std::mt19937 random(seed);
        while (Produced() < total) Literal(static_cast<uint8_t>(random()));
        return *this;
    }
    size_t Produced() const { return history_.size() - WindowSize; }
    std::vector<uint8_t> Output() const { return {history_.begin() + WindowSize, history_.end()}; }
    const std::vector<uint8_t>& Prior() const { return prior_; }

    // The compressed stream: one block header every `blockSize` symbols.
    std::vector<uint8_t> Encode(uint32_t blockSize = 65535) const {
        BitWriter bits;
        BlockWriter block(bits);
        for (size_t i = 0; i < ops_.size(); ++i) {
            if (i % blockSize == 0) block.Header(static_cast<uint32_t>(std::min<size_t>(blockSize, ops_.size() - i)));
            if (ops_[i].length == 0) block.Literal(ops_[i].literal);
            else block.Match(ops_[i].length, ops_[i].distance);
        }
        return bits.Bytes();
    }

private:
    struct Op {
        int length;  // 0: a literal
        uint32_t distance;
        uint8_t literal;
    };
    std::vector<Op> ops_;
    std::vector<uint8_t> prior_, history_;
};

std::vector<uint8_t> RandomWindow(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> w(WindowSize);
    for (auto& b : w) b = static_cast<uint8_t>(random());
    return w;
}

// Decodes `stream` with the window set to `prior`; returns the exit code
// (-1: DecodeStream returned).
int Decode(const std::vector<uint8_t>& stream, uint32_t originalSize, const std::vector<uint8_t>& prior) {
    StartEngine(stream, static_cast<uint32_t>(stream.size()), originalSize);
    std::copy(prior.begin(), prior.end(), Shared.Window);
    return memdos::Run(DecodeStream);
}

struct StreamCase {
    const char* name;
    Program program;
    int64_t originalSize;  // -1: what the program produces
    size_t flushes;
    uint32_t blockSize = 65535;
};

constexpr uint16_t End = WindowSize;

TEST(EngineDecoder, StreamsDecodeThroughTheWindow) {
    const std::vector<uint8_t> prior = RandomWindow(99);
    const StreamCase cases[] = {
        {"literals, one block each", Program().Literal('a').Literal('b').Literal('c'), -1, 1, 1},
        {"distance 1, length 256", Program().Literal('x').Match(256, 1), -1, 1},
        {"distance 2, odd length: ends on the pattern's first byte",  //
         Program().Literal('a').Literal('b').Match(5, 2), -1, 1, 2},
        {"overlapping distance 3, blocks of 3", Program().FillTo(3).Match(100, 3).Literal(9).Match(4, 1), -1, 1, 3},
        {"exactly one window: flushed once, inside the loop", Program().FillTo(End), -1, 1},
        {"one byte more: a final flush of 1", Program().FillTo(End + 1), -1, 2},
        {"258 before the end: one block move", Program().FillTo(End - 258).Match(256, 7).FillTo(End + 5), -1, 2},
        {"257 before the end, length 3", Program().FillTo(End - 257).Match(3, 7).FillTo(End + 5), -1, 2},
        {"256 before the end: the match fills the window", Program().FillTo(End - 256).Match(256, 7).Literal('z'), -1,
         2},
        {"a match crossing the end flushes mid-copy", Program().FillTo(End - 40).Match(100, 300).Literal('z'), -1, 2},
        {"distance 26,624 copies each byte onto itself", Program().FillTo(End + 76).Match(50, WindowSize), -1, 2},
        {"source above the write position reads older bytes", Program().FillTo(End + 100).Match(200, 26000), -1, 2},
        {"matches before the stream's first byte read the old window",
         Program(prior).Match(10, 5).Match(20, WindowSize).Match(256, 26000), -1, 1},
        {"a last match carries past OriginalSize", Program().FillTo(5).Match(200, 1), 10, 1},
        {"two full windows and more", Program().FillTo(3 * End + 17, 3), -1, 4},
    };
    for (const StreamCase& c : cases) {
        std::vector<uint8_t> expected = c.program.Output();
        uint32_t originalSize = c.originalSize < 0 ? static_cast<uint32_t>(expected.size()) : c.originalSize;
        ASSERT_EQ(Decode(c.program.Encode(c.blockSize), originalSize, c.program.Prior()), -1) << c.name;
        EXPECT_EQ(Runs.size(), c.flushes) << c.name;
        for (size_t i = 0; i + 1 < Runs.size(); ++i) EXPECT_EQ(Runs[i].size(), WindowSize) << c.name;
        EXPECT_TRUE(testengine::CapturedOutput() == expected) << c.name;
        EXPECT_EQ(Shared.BytesProduced, expected.size()) << c.name;
        EXPECT_EQ(Shared.RunningCrc, testengine::ReferenceCrc32(expected.data(), expected.size())) << c.name;
        EXPECT_EQ(Engine.WritePosition, expected.size() % WindowSize) << c.name;
    }
}

// Size 0 reads the first block and primes the bit buffer, but no block
// header: a stream of 1 bits, which no header can take, passes untouched.
TEST(EngineDecoder, OriginalSizeZeroReadsNoBlockHeader) {
    ASSERT_EQ(Decode(std::vector<uint8_t>(64, 0xFF), 0, std::vector<uint8_t>(WindowSize, 1)), -1);
    EXPECT_TRUE(Runs.empty());
    EXPECT_EQ(Engine.BitBuffer, 0xFFFF);
    EXPECT_EQ(CompressedLeft(), 0u);
    EXPECT_EQ(Shared.RunningCrc, 0xFFFFFFFFu);
}

// All zero bits: every count is 0, the only symbol is the literal 0 and the
// only distance class 0; each symbol takes no bits. 70,000 symbols also
// cross into a second block of 65,536.
// Zero bits past the data would decode to zero bytes for ever (a block of
// 65,536 literals 0 from every 54 zero bits); the stream runs out of
// allowed zero bytes in its first block header instead.
TEST(EngineDecoder, ZeroBitsPastTheDataAreBadData) {
    EXPECT_EQ(Decode({}, 70000, RandomWindow(5)), 1);
    EXPECT_TRUE(Runs.empty());
    EXPECT_EQ(memdos::Current().Console, "CRC Error\a");
}

struct BadStreamCase {
    const char* name;
    Program program;
    bool outputOpen;  // a file of this stream is open on OutputHandle
};

// Bad data closes this stream's output file, if any, and only that, then
// takes CrcErrorExit.
TEST(EngineDecoder, BadDataClosesOnlyThisStreamsOutput) {
    const BadStreamCase cases[] = {
        {"distance 26,625, file open", Program().FillTo(10).Match(3, WindowSize + 1), true},
        {"distance 65,536, no file", Program().FillTo(10).Match(3, 65536), false},
    };
    for (const BadStreamCase& c : cases) {
        std::vector<uint8_t> stream = c.program.Encode();
        StartEngine(stream, static_cast<uint32_t>(stream.size()), 100);
        dos::Handle output = NoHandle;
        if (c.outputOpen) output = dos::Create("OUT", 0).Value;
        Shared.OutputHandle = output;
        EXPECT_EQ(memdos::Run(DecodeStream), 1) << c.name;
        EXPECT_EQ(memdos::Current().Console, "CRC Error\a") << c.name;
        EXPECT_EQ(Shared.OutputHandle, NoHandle) << c.name;
        EXPECT_EQ(memdos::Current().Handles.count(output), 0u) << c.name;
        EXPECT_EQ(memdos::Current().Handles.count(Shared.ArchiveHandle), 1u) << c.name;  // left open
        EXPECT_TRUE(Runs.empty()) << c.name;
    }
}

}  // namespace
