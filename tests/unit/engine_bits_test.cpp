// The engine's bit input: bit order, block reads counted down from
// CompressedLeft, zero bits past the end, the un-garble hook's calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "support/engine_harness.h"

namespace {

using testengine::GarbleCalls;
using testengine::StartEngine;

std::vector<uint8_t> Pattern(size_t size, uint32_t seed = 1) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

// Bit i of `bytes`, most significant bit of each byte first; 0 past the end.
int BitAt(const std::vector<uint8_t>& bytes, size_t i) {
    return i / 8 < bytes.size() ? (bytes[i / 8] >> (7 - i % 8)) & 1 : 0;
}

TEST(EngineBits, FirstFillAndThreeBitTake) {
    StartEngine({0xA5, 0x3C, 0xFF}, 3);
    StartBitInput();
    EXPECT_EQ(Engine.BitBuffer, 0xA53C);
    EXPECT_EQ(Engine.HeldBitCount, 0);
    EXPECT_EQ(TakeBits(3), 5);
    EXPECT_EQ(Engine.BitBuffer, 0x29E7);
    EXPECT_EQ(Engine.HeldBitCount, 5);
}

// Takes of every width 0-16 across block boundaries and past the end agree
// with the bytes read bit by bit; the tail past the stream reads as zeros
// (as far as a stream may read past its data).
TEST(EngineBits, TakesAgreeWithBitByBitReading) {
    const size_t sizes[] = {0, 1, 2047, 2048, 2049, 5000};
    for (size_t size : sizes) {
        std::vector<uint8_t> data = Pattern(size, static_cast<uint32_t>(size));
        StartEngine(data, static_cast<uint32_t>(size));
        StartBitInput();
        size_t position = 0;
        for (int turn = 0; position + 32 <= (size + ZeroBytesAllowed) * 8; ++turn) {
            uint8_t width = static_cast<uint8_t>((turn * 7) % 17);  // 0, 7, 14, 4, ... covers 0-16
            uint32_t expected = 0;
            for (int i = 0; i < width; ++i) expected = (expected << 1) | BitAt(data, position + i);
            ASSERT_EQ(TakeBits(width), expected) << "size " << size << " bit " << position << " width " << +width;
            position += width;
        }
    }
}

TEST(EngineBits, TakeOfZeroChangesNothingAndSixteenReturnsTheBuffer) {
    StartEngine({0x12, 0x34, 0x56, 0x78, 0x9A}, 5);
    StartBitInput();
    TakeBits(5);
    EngineState before = Engine;
    EXPECT_EQ(TakeBits(0), 0);
    EXPECT_EQ(Engine.BitBuffer, before.BitBuffer);
    EXPECT_EQ(Engine.HeldByte, before.HeldByte);
    EXPECT_EQ(Engine.HeldBitCount, before.HeldBitCount);
    EXPECT_EQ(Engine.InputPointer, before.InputPointer);
    EXPECT_EQ(Engine.InputCountdown, before.InputCountdown);

    uint16_t buffer = Engine.BitBuffer;
    EXPECT_EQ(TakeBits(16), buffer);
    // Bits 21-36 of 12 34 56 78 9A: refilled completely.
    EXPECT_EQ(Engine.BitBuffer, 0xCF13);
}

struct ReadCase {
    const char* name;
    size_t fileSize;          // bytes the archive file really holds
    uint32_t compressedLeft;  // the stream's compressed size
    size_t fetches;           // bytes taken, the two primed ones included
    std::vector<uint16_t> requests;
    uint32_t leftAfter;  // CompressedLeft at the end
};

std::vector<uint16_t> Repeat(uint16_t value, size_t times, std::vector<uint16_t> tail) {
    std::vector<uint16_t> all(times, value);
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
}

// Every read, as the un-garble hook sees it: the requested count, also for
// reads of 0 bytes past the stream's end and for reads that fall short. The
// bytes come in file order, then zeros.
TEST(EngineBits, ReadsAreCountedDownFromCompressedLeft) {
    const ReadCase cases[] = {
        {"empty stream: one read of 0 per fetch", 0, 0, 3, {0, 0, 0, 0}, 0},
        {"2048 bytes: one full read, then reads of 0", 2048, 2048, 2050, {2048, 0, 0}, 0},
        {"2049 bytes: 2048, then 1", 2049, 2049, 2049, {2048, 1}, 0},
        {"2049 bytes and past the end", 2049, 2049, 2050, {2048, 1, 0}, 0},
        {"cut short: 952 asked, 52 there", 2100, 3000, 2102, {2048, 952, 0, 0}, 0},
        {"high half set: full blocks", 70000, 70000, 4000, {2048, 2048}, 70000 - 4096},
        {"high half set: to the end", 70000, 70000, 70000, Repeat(2048, 34, {368}), 0},
    };
    for (const ReadCase& c : cases) {
        std::vector<uint8_t> data = Pattern(c.fileSize);
        StartEngine(data, c.compressedLeft);
        Head.GarbledFlag = 1;
        StartBitInput();
        std::vector<uint8_t> stream;
        for (size_t i = 2; i < c.fetches; ++i) stream.push_back(static_cast<uint8_t>(TakeBits(8)));
        stream.push_back(static_cast<uint8_t>(Engine.BitBuffer >> 8));
        stream.push_back(static_cast<uint8_t>(Engine.BitBuffer));

        std::vector<uint16_t> requests;
        for (const auto& call : GarbleCalls) requests.push_back(call.Request);
        EXPECT_EQ(requests, c.requests) << c.name;
        EXPECT_EQ(CompressedLeft(), c.leftAfter) << c.name;
        size_t real = std::min<size_t>(c.fileSize, c.compressedLeft);
        for (size_t i = 0; i < stream.size(); ++i)
            ASSERT_EQ(stream[i], i < real ? data[i] : 0) << c.name << " byte " << i;
    }
}

TEST(EngineBits, UngarbleHookTransformsEachBlockAndIsSilentWhenNotGarbled) {
    std::vector<uint8_t> data = Pattern(2100);
    StartEngine(data, 2100);
    testengine::GarbleXor = 0x5A;
    Head.GarbledFlag = 1;
    StartBitInput();
    for (size_t i = 0; i < 2100; ++i) {
        ASSERT_EQ(Engine.BitBuffer >> 8, data[i] ^ 0x5A) << "byte " << i;
        TakeBits(8);
    }

    StartEngine(data, 2100);
    StartBitInput();
    for (int i = 0; i < 2100; ++i) TakeBits(8);
    EXPECT_TRUE(GarbleCalls.empty());
}

// Past its data a stream is fed zero bytes, ZeroBytesAllowed of them (its
// look-ahead and a few more); the next fetch takes the bad-data path, so a
// header claiming gigabytes cannot make the decoder run on zero bits.
TEST(EngineBits, ZeroBytesPastTheDataRunOutIntoBadData) {
    for (uint32_t size : {0u, 5u, 2048u, 2049u}) {
        // Two bytes primed, then one more per take of 8 bits.
        for (uint32_t takes : {size + ZeroBytesAllowed - 2, size + ZeroBytesAllowed - 1}) {
            StartEngine(Pattern(size), size);
            static uint32_t takesToDo;
            takesToDo = takes;
            int code = memdos::Run([] {
                StartBitInput();
                for (uint32_t i = 0; i < takesToDo; ++i) TakeBits(8);
            });
            bool beyond = takes + 2 > size + ZeroBytesAllowed;
            EXPECT_EQ(code, beyond ? 1 : -1) << "size " << size << ", takes " << takes;
            EXPECT_EQ(memdos::Current().Console, beyond ? "CRC Error\a" : "") << "size " << size;
        }
    }
}

// A read DOS reports as failed yields nothing: not its error code's worth of
// stale buffer bytes.
TEST(EngineBits, FailedReadCountsAsReadOfNothing) {
    StartEngine({0x11, 0x22, 0x33}, 3);
    memset(Engine.InputBuffer, 0xEE, sizeof Engine.InputBuffer);
    memdos::Current().FailNextRead = true;
    Head.GarbledFlag = 1;
    StartBitInput();
    EXPECT_EQ(Engine.BitBuffer, 0x0000);
    EXPECT_EQ(CompressedLeft(), 0u);  // the failed request is spent
    ASSERT_EQ(GarbleCalls.size(), 3u);
    EXPECT_EQ(GarbleCalls[0].Request, 3);  // the failed read, as asked
    EXPECT_EQ(GarbleCalls[1].Request, 0);
}

}  // namespace
