// Multi-volume continuation: the next volume's name, the question, appending
// the pieces of a split member, totals across volumes.
#include <gtest/gtest.h>

#include "extractor/volumes.h"
#include "support/extractor_harness.h"

namespace {

using namespace extractor_harness;

struct ExtensionCase {
    const char* path;
    const char* next;  // nullptr: no next name
};

TEST(ExtractorVolumes, ExtensionStepsToTheNextVolume) {
    const ExtensionCase cases[] = {
        {"C:\\SETUP.EXE", "C:\\SETUP.A01"},
        {"SETUP.A01", "SETUP.A02"},
        {"SETUP.A05", "SETUP.A06"},
        {"SETUP.A09", "SETUP.A10"},
        {"SETUP.A10", "SETUP.A11"},
        {"SETUP.A98", "SETUP.A99"},
        {"SETUP.A99", "SETUP.A00"},
        {"SETUP.A00", "SETUP.A01"},
        {"SETUP.ARJ", "SETUP.A01"},
        {"SETUP.A7X", "SETUP.A01"},
        {"SETUP.AX5", "SETUP.AX6"},
        {"SETUP.AX9", "SETUP.A01"},
        {"SETUP.a05", "SETUP.A01"},              // only an upper-case A counts
        {"C:\\MY.DIR\\SETUP.EXE", "C:\\MY.DIR\\SETUP.A01"},  // a dot in a directory is not the extension's
        {"./dist/SETUP.EXE", "./dist/SETUP.A01"},
        {"SETUP.TAR.EXE", "SETUP.A01.EXE"},     // the name's first dot
        {"SETUP", nullptr},
        {"SETUP.EX", nullptr},
        {"C:\\A.B\\SETUP", nullptr},
    };
    for (const ExtensionCase& c : cases) {
        char path[64];
        std::strcpy(path, c.path);
        bool stepped = StepVolumeExtension(path);
        EXPECT_EQ(stepped, c.next != nullptr) << c.path;
        EXPECT_STREQ(path, c.next ? c.next : c.path) << c.path;
    }
}

TEST(ExtractorVolumes, ExtensionRunsThroughAHundredVolumes) {
    char path[] = "SETUP.EXE";
    for (int i = 1; i <= 101; ++i) {
        ASSERT_TRUE(StepVolumeExtension(path));
        char expected[16];
        std::snprintf(expected, sizeof expected, "SETUP.A%02d", i % 100 == 0 ? 0 : i % 100);
        ASSERT_STREQ(path, expected) << "step " << i;
    }
}

// A small member, then BIG.DAT split into three pieces over three volumes.
class ExtractorVolumesRun : public ::testing::Test {
protected:
    std::vector<uint8_t> big = Sample(3000, 7);
    uint32_t firstPiece = 0;  // BIG.DAT's bytes in the first volume

    void SetUp() override {
        memdos::Reset();
        ArchiveSpec spec;
        spec.members.push_back(Member("A.TXT", Bytes("first member"), 0));
        spec.members.push_back(Member("BIG.DAT", big, 0));
        spec.volumeSize = 1300;
        auto written = kevra::tool::WriteArchive(spec);
        ASSERT_EQ(written.volumes.size(), 3u);
        const std::vector<uint8_t>& first = written.volumes[0];
        size_t name = std::string(first.begin(), first.end()).find("BIG.DAT");
        std::memcpy(&firstPiece, first.data() + name - 30 + 16, 4);  // original size, behind a 30-byte fixed part
        PutVolumes(written.volumes);
    }
};

const std::string Ask = "OK to extract next volume? [Y/N] ";

TEST_F(ExtractorVolumesRun, ExtractAppendsEveryPiece) {
    Outcome out = RunModule("-x", "yy");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "A.TXT " + Marks(1) + "\r\n" + "BIG.DAT " + Marks(1) + "\r\n" + Ask + "Y \r\n" + "BIG.DAT " +
                               Marks(1) + "\r\n" + Ask + "Y \r\n" + "BIG.DAT " + Marks(1) + "\r\n");
    EXPECT_EQ(FileText("BIG.DAT"), std::string(big.begin(), big.end()));
    EXPECT_EQ(memdos::FindFile("BIG.DAT")->Date, Stamp2001Date);
    // A split member is committed once, whole, after its last piece.
    EXPECT_EQ(memdos::Current().Committed, (std::vector<std::string>{"A.TXT", "BIG.DAT"}));
}

TEST_F(ExtractorVolumesRun, TestAsksTheSameAndWritesNothing) {
    Outcome out = RunModule("-t -y", "yy");  // y does not answer the volume question
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "A.TXT " + Marks(1) + "\r\n" + "BIG.DAT " + Marks(1) + "\r\n" + Ask + "Y \r\n" + "BIG.DAT " +
                               Marks(1) + "\r\n" + Ask + "Y \r\n" + "BIG.DAT " + Marks(1) + "\r\n");
    EXPECT_EQ(memdos::FindFile("BIG.DAT"), nullptr);
}

TEST_F(ExtractorVolumesRun, ListCountsASplitMemberOnceAndAddsEveryPiece) {
    Outcome out = RunModule("-l", "yy");
    EXPECT_EQ(out.ExitCode, 0);
    const std::string ask = "OK to show next volume? [Y/N] Y \r\n";
    size_t first = out.Console.find(ask);
    ASSERT_NE(first, std::string::npos) << out.Console;
    EXPECT_NE(out.Console.find(ask, first + 1), std::string::npos);
    EXPECT_NE(out.Console.find("     2 files       3012       3012 1.000\r\n"), std::string::npos) << out.Console;
    EXPECT_EQ(out.Console.find("Filename"), out.Console.rfind("Filename"));  // one column header
}

// Declining is the user's choice (exit code 0), a missing volume a failure
// (1); either way the first pieces of the split member do not stay behind.
TEST_F(ExtractorVolumesRun, DecliningOrAMissingVolumeEndsTheRunAndRemovesTheIncompleteFile) {
    struct Case {
        const char* tail;
        const char* keys;
        bool removeSecond;
        std::string tailOfConsole;
        int exitCode;
    };
    char totalsSoFar[64];
    std::snprintf(totalsSoFar, sizeof totalsSoFar, "     2 files %10u %10u 1.000\r\n", 12 + firstPiece, 12 + firstPiece);
    const Case cases[] = {
        {"-x", "n", false, Ask + "N \r\n", 0},
        {"-x", "y", true, Ask + "Y \r\nVolume not found\r\n", 1},
        {"-l", "n", false, "OK to show next volume? [Y/N] N \r\n", 0},
        {"-l", "y", true, "OK to show next volume? [Y/N] Y \r\nVolume not found\r\n", 1},
    };
    for (const Case& c : cases) {
        SetUp();
        if (c.removeSecond) memdos::Current().Files.erase("SETUP.A01");
        Outcome out = RunModule(c.tail, c.keys);
        EXPECT_EQ(out.ExitCode, c.exitCode) << c.tail << c.keys;
        EXPECT_EQ(memdos::FindFile("BIG.DAT"), nullptr) << c.tail << c.keys;
        EXPECT_EQ(FileText("A.TXT"), std::string(c.tail) == "-x" ? "first member" : "<missing>") << c.tail;
        std::string expectedEnd = c.tailOfConsole;
        if (std::string(c.tail) == "-l") {
            EXPECT_NE(out.Console.find(c.tailOfConsole), std::string::npos) << out.Console;
            expectedEnd = totalsSoFar;  // the totals of what was listed so far come last
        }
        ASSERT_GE(out.Console.size(), expectedEnd.size());
        EXPECT_EQ(out.Console.substr(out.Console.size() - expectedEnd.size()), expectedEnd) << c.tail << c.keys;
    }
}

TEST_F(ExtractorVolumesRun, RejectedSplitMemberStillLeadsToTheQuestion) {
    Outcome out = RunModule("-x A.TXT", "yy");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "A.TXT " + Marks(1) + "\r\n" + Ask + "Y \r\n" + Ask + "Y \r\n");
    EXPECT_EQ(memdos::FindFile("BIG.DAT"), nullptr);
}

TEST_F(ExtractorVolumesRun, LaterPiecesNeverJoinAFileTheRunDidNotWrite) {
    // A newer BIG.DAT kept by u must not get the later pieces appended; a
    // read-only one cannot be opened at all.
    struct Case {
        const char* tail;
        uint16_t attributes;
        uint16_t date;
    };
    const Case cases[] = {
        {"-u", 0x20, Stamp2001Date + 1},
        {"-y", 0x21, Stamp2001Date},
    };
    for (const Case& c : cases) {
        SetUp();
        memdos::AddFile("BIG.DAT", Bytes("mine"), NoonTime, c.date);
        memdos::Current().Files["BIG.DAT"].Attributes = c.attributes;
        Outcome out = RunModule(c.tail, "yy");
        EXPECT_EQ(out.ExitCode, 0);
        EXPECT_EQ(out.Console, "A.TXT " + Marks(1) + "\r\n" + "BIG.DAT  Skipped\r\n" + Ask + "Y \r\n" +
                                   "BIG.DAT  Skipped\r\n" + Ask + "Y \r\n" + "BIG.DAT  Skipped\r\n")
            << c.tail;
        EXPECT_EQ(FileText("BIG.DAT"), "mine") << c.tail;
    }
}

TEST_F(ExtractorVolumesRun, LaterPieceAloneIsNoFile) {
    // The first piece declined at its overwrite question: the file stays as
    // it was; the later pieces are skipped, not written as a file of their own.
    memdos::AddFile("BIG.DAT", Bytes("mine"), NoonTime, Stamp2001Date);
    Outcome out = RunModule("-x", "nyy");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "A.TXT " + Marks(1) + "\r\n" + "BIG.DAT Overwrite [Y/N] N  Skipped\r\n" + Ask + "Y \r\n" +
                               "BIG.DAT  Skipped\r\n" + Ask + "Y \r\n" + "BIG.DAT  Skipped\r\n");
    EXPECT_EQ(FileText("BIG.DAT"), "mine");
}

}  // namespace
