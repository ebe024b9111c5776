// The output sink and the CRC-32: what FlushOutput writes, shows and folds in
// each mode, its write-failure path, and the table-driven CRC against a
// bit-at-a-time reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "support/engine_harness.h"

namespace {

using testengine::ReferenceCrc32;

const uint8_t SampleRun[] = {'K', 'E', 'V', 'R', 'A', 0, 0xFF, 7, 1, 2};

class EngineOutput : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
        BuildCrc32Table();
        Shared.OutputHandle = dos::Create("OUT", 0).Value;
        Shared.RunningCrc = 0xFFFFFFFFu;
        Hooks.WriteErrorExit = [] { ExitWithMessage("Write error"); };
    }
    std::vector<uint8_t> Written() { return memdos::FindFile("OUT")->Data; }
};

struct ModeCase {
    uint8_t mode;
    bool testOnly;
    bool written;
    bool mark;
};

TEST_F(EngineOutput, ModesDecideWriteAndMarkAndAlwaysFoldTheCrc) {
    const ModeCase cases[] = {
        {ChecksumOnly, false, false, false},
        {ChecksumOnly, true, false, false},
        {WriteWithProgress, false, true, true},
        {WriteWithProgress, true, false, true},  // testing: marks without writing
        {WriteQuiet, false, true, false},
        {WriteQuiet, true, false, true},  // testing skips the write and the quiet test with it
    };
    for (const ModeCase& c : cases) {
        SetUp();
        Head.OutputMode = c.mode;
        if (c.testOnly) Shared.OptionFlags |= TestOnly;
        FlushOutput(SampleRun, sizeof SampleRun);
        FlushOutput(SampleRun, 0);  // nothing, whatever the mode
        std::string where = "mode " + std::to_string(c.mode) + (c.testOnly ? " testing" : "");
        std::vector<uint8_t> run(SampleRun, SampleRun + sizeof SampleRun);
        EXPECT_EQ(Written(), c.written ? run : std::vector<uint8_t>()) << where;
        EXPECT_EQ(memdos::Current().Console, c.mark ? "\xAF" : "") << where;
        EXPECT_EQ(Shared.RunningCrc, ReferenceCrc32(SampleRun, sizeof SampleRun)) << where;
    }
}

// A write that fails or falls short ends in WriteErrorExit before any mark
// or CRC, in the quiet mode too.
TEST_F(EngineOutput, ShortOrFailedWriteTakesTheWriteErrorPath) {
    const struct {
        uint8_t mode;
        bool failed;  // DOS reports failure; otherwise the disk holds only 3 bytes
    } cases[] = {{WriteWithProgress, false}, {WriteQuiet, false}, {WriteWithProgress, true}, {WriteQuiet, true}};
    for (const auto& c : cases) {
        SetUp();
        Head.OutputMode = c.mode;
        if (c.failed) {
            dos::Close(Shared.OutputHandle);
            Shared.OutputHandle = dos::Open("OUT", dos::OpenMode::ReadOnly).Value;
        } else {
            memdos::Current().DiskSpaceLeft = 3;
        }
        EXPECT_EQ(memdos::Run([] { FlushOutput(SampleRun, sizeof SampleRun); }), 1);
        EXPECT_EQ(memdos::Current().Console, "Write error");
        EXPECT_EQ(Shared.RunningCrc, 0xFFFFFFFFu);
    }
}

TEST(EngineCrc, CheckValue) {
    BuildCrc32Table();
    Shared.RunningCrc = 0xFFFFFFFFu;
    UpdateCrc32(reinterpret_cast<const uint8_t*>("123456789"), 9);
    EXPECT_EQ(~Shared.RunningCrc, 0xCBF43926u);
}

// Every length 0-64, fed in two pieces split at every point, agrees with the
// bit-at-a-time reference; the quad loop and the tail loop meet everywhere.
TEST(EngineCrc, AgreesWithBitwiseReferenceAtEveryLengthAndSplit) {
    ResetSharedContext();
    BuildCrc32Table();
    std::mt19937 random(2024);
    std::vector<uint8_t> data(64);
    for (auto& b : data) b = static_cast<uint8_t>(random());
    for (size_t length = 0; length <= data.size(); ++length) {
        uint32_t expected = ReferenceCrc32(data.data(), length);
        for (size_t split = 0; split <= length; ++split) {
            Shared.RunningCrc = 0xFFFFFFFFu;
            UpdateCrc32(data.data(), static_cast<uint16_t>(split));
            UpdateCrc32(data.data() + split, static_cast<uint16_t>(length - split));
            ASSERT_EQ(Shared.RunningCrc, expected) << "length " << length << " split " << split;
        }
    }
}

}  // namespace
