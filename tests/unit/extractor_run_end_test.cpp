// How a command-line run ends: the exit code and the pieces of split members.
#include <gtest/gtest.h>

#include "extractor/run_end.h"

namespace {

TEST(ExtractorRunEnd, ExitCode) {
    struct Case {
        RunEnd end;
        bool memberFailed;
        uint8_t code;
    } cases[] = {
        {RunEnd::Finished, false, 0},      {RunEnd::Finished, true, 1},
        {RunEnd::Declined, false, 0},      {RunEnd::Declined, true, 1},
        {RunEnd::VolumeMissing, false, 1}, {RunEnd::VolumeMissing, true, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RunExitCode(c.end, c.memberFailed), c.code) << static_cast<int>(c.end) << " " << c.memberFailed;
}

TEST(ExtractorRunEnd, WhatBecomesOfAContinuingPiece) {
    struct Case {
        bool expected, sameName, written;
        PieceJoin join;
    } cases[] = {
        {true, true, true, PieceJoin::Append},
        {true, true, false, PieceJoin::SkipQuietly},  // its first piece was kept out by n, u, f or N
        {true, false, true, PieceJoin::Refuse},       // another member's piece never joins that file
        {true, false, false, PieceJoin::Refuse},
        {false, false, false, PieceJoin::Refuse},     // no member continues: a piece alone is no file
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecideJoin(c.expected, c.sameName, c.written), c.join) << c.expected << c.sameName << c.written;
}

TEST(ExtractorRunEnd, OnlyTheSameStoredNameJoins) {
    BeginRun();
    EXPECT_EQ(JoinPiece("BIG.DAT"), PieceJoin::Refuse);
    static char file[] = "OUT\\BIG.DAT";
    ExpectNextPiece("DIR/BIG.DAT", file);
    EXPECT_EQ(JoinPiece("DIR/BIG.DAT"), PieceJoin::Append);
    EXPECT_EQ(JoinPiece("DIR/big.dat"), PieceJoin::Refuse);
    EXPECT_EQ(JoinPiece("OTHER/BIG.DAT"), PieceJoin::Refuse);
    EXPECT_EQ(JoinPiece("DIR/BIG.DAT2"), PieceJoin::Refuse);
    ExpectNextPiece("DIR/BIG.DAT", nullptr);
    EXPECT_EQ(JoinPiece("DIR/BIG.DAT"), PieceJoin::SkipQuietly);
    ForgetExpectedPiece();
    EXPECT_EQ(JoinPiece("DIR/BIG.DAT"), PieceJoin::Refuse);
    EXPECT_FALSE(AnyMemberFailed());
}

}  // namespace
