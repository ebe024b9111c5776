// How the encoder ends a stream. A decoder may look a code up by peeking at
// as many bits as the code's longest, so every such lookup must stay inside
// the stream's last byte; and no whole byte may follow the last code, which
// some readers refuse. Each stream must still decode to its input.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lib/encoder.h"
#include "support/engine_harness.h"
#include "support/stream_lookups.h"

namespace {

// Lines of words in a skewed mix, so that blocks end with literals and with
// matches of every kind; or random bytes.
std::vector<uint8_t> Sample(size_t n, uint32_t seed, bool random) {
    static const char* words[] = {"stream ", "ends ", "inside ", "its ", "last ", "byte ", "peek ", "code\n", "table ", "a "};
    std::mt19937 rng(seed);
    std::vector<uint8_t> v;
    while (v.size() < n) {
        if (random) {
            v.push_back(static_cast<uint8_t>(rng()));
            continue;
        }
        const uint32_t r = rng();
        for (const char* p = words[(r % 10) * ((r >> 8) % 10) / 10]; *p && v.size() < n; ++p) v.push_back(static_cast<uint8_t>(*p));
        if ((r >> 20) % 13 == 0 && v.size() < n) v.push_back(static_cast<uint8_t>('A' + (r >> 24) % 26));
    }
    return v;
}

void ExpectEndsInsideLastByte(const std::vector<uint8_t>& stream, uint64_t originalSize) {
    const streamlookups::Walk walk = streamlookups::WalkStream(stream, originalSize);
    EXPECT_EQ((walk.endBit + 7) / 8, stream.size()) << "a whole byte behind the last code";
    EXPECT_LE(walk.reach, stream.size() * 8) << "a lookup peeks " << walk.reach - stream.size() * 8
                                             << " bits past the end";
}

TEST(StreamEnding, EveryLookupStaysInsideTheLastByteAndTheStreamDecodes) {
    // Lengths from one byte past two segments, each text and random; the
    // multi-segment ones end with a segment joined at any bit.
    const size_t lengths[] = {1, 2, 3, 4, 7, 20, 61, 150, 333, 1000, 2049, 5000, 9999, 26624, 40000, 100003,
                              kevra::tool::SegmentSize + 7777, 2 * kevra::tool::SegmentSize + 3};
    for (size_t length : lengths)
        for (bool random : {false, true})
            for (int method = 1; method <= 3; ++method) {
                if (random && length > 100003) continue;
                SCOPED_TRACE(std::to_string(length) + (random ? " random" : " text") + ", method " + std::to_string(method));
                const std::vector<uint8_t> input = Sample(length, static_cast<uint32_t>(length * 3 + method), random);
                const std::vector<uint8_t> stream = kevra::tool::Compress(input, method);
                ExpectEndsInsideLastByte(stream, input.size());
                testengine::StartEngine(stream, static_cast<uint32_t>(stream.size()), static_cast<uint32_t>(input.size()));
                EXPECT_EQ(memdos::Run([] { DecodeStream(); }), -1) << memdos::Current().Console;
                EXPECT_TRUE(testengine::CapturedOutput() == input);
            }
}

}  // namespace
