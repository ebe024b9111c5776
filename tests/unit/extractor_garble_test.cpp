// Un-garbling: the key from password and modifier, and its position carried
// across the blocks of one member.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extractor/command_line.h"
#include "extractor/garble.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

class ExtractorGarble : public ::testing::Test {
protected:
    static void GivePassword(const std::string& tail) {
        memdos::Reset();
        ResetSharedContext();
        memdos::SetCommandTail(tail);
        ASSERT_EQ(memdos::Run([] { ParseCommandLine(dos::CommandTail()); }), -1);
    }

    // Un-garbles `data` in blocks of the given sizes, one after another.
    static std::vector<uint8_t> Ungarble(std::vector<uint8_t> data, const std::vector<uint16_t>& blocks) {
        size_t at = 0;
        for (uint16_t size : blocks) {
            UngarbleBlock(data.data() + at, size);
            at += size;
        }
        return data;
    }
};

TEST_F(ExtractorGarble, KeyRunsOnAcrossBlocks) {
    GivePassword(" -gAB");
    SetUpGarbleKey(0);
    // Two blocks of three bytes: key bytes 0 1 0, then 1 0 1.
    std::vector<uint8_t> zeros(6, 0);
    EXPECT_EQ(Ungarble(zeros, {3, 3}), (std::vector<uint8_t>{'A', 'B', 'A', 'B', 'A', 'B'}));
    SetUpGarbleKey(0);
    EXPECT_EQ(Ungarble(zeros, {1, 0, 2, 3}), (std::vector<uint8_t>{'A', 'B', 'A', 'B', 'A', 'B'}));
}

struct KeyCase {
    const char* tail;
    uint8_t modifier;
    std::vector<uint8_t> key;  // one full turn of the key
};

TEST_F(ExtractorGarble, KeyIsPasswordPlusModifier) {
    const KeyCase cases[] = {
        {" -gAbc", 0, {'A', 'b', 'c'}},
        {" -gAbc", 255, {'A' - 1, 'b' - 1, 'c' - 1}},
        {" -gABC", 0, {'A', 'B', 'C'}},  // case is kept: another key
        {" -g\xFF\x80", 1, {0x00, 0x81}},  // the sum wraps
        {" -gx x.txt", 7, {'x' + 7}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.tail);
        GivePassword(c.tail);
        SetUpGarbleKey(c.modifier);
        std::vector<uint8_t> data(c.key.size() * 2, 0x5A);
        std::vector<uint8_t> expected;
        for (int turn = 0; turn < 2; ++turn)
            for (uint8_t k : c.key) expected.push_back(0x5A ^ k);
        EXPECT_EQ(Ungarble(data, {static_cast<uint16_t>(data.size())}), expected);
    }
}

TEST_F(ExtractorGarble, EachMemberStartsAtTheFirstKeyByte) {
    GivePassword(" -gXYZ");
    SetUpGarbleKey(3);
    std::vector<uint8_t> first(4, 0);
    Ungarble(first, {4});  // leaves the key position at 1
    SetUpGarbleKey(3);
    EXPECT_EQ(Ungarble(std::vector<uint8_t>(2, 0), {2}), (std::vector<uint8_t>{'X' + 3, 'Y' + 3}));
}

TEST_F(ExtractorGarble, OnlyANonEmptyPasswordCounts) {
    const std::pair<const char*, bool> cases[] = {
        {" -x", false}, {" -g", false}, {" -g -x", false}, {" -gk", true},
    };
    for (const auto& [tail, expected] : cases) {
        GivePassword(tail);
        EXPECT_EQ(HavePassword(), expected) << tail;
    }
}

TEST_F(ExtractorGarble, LongestPasswordFitsTheKey) {
    std::string password(MaxCommandText - 3, 'q');
    GivePassword(" -g" + password);
    SetUpGarbleKey(1);
    std::vector<uint8_t> data(password.size() + 1, 0);
    std::vector<uint8_t> result = Ungarble(data, {static_cast<uint16_t>(data.size())});
    EXPECT_EQ(result.front(), 'q' + 1);
    EXPECT_EQ(result.back(), 'q' + 1);  // wrapped to the first key byte
}

}  // namespace
