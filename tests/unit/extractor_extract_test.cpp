// Member extraction: the overwrite decision, output paths, directories, the
// member's console line in every case, the error exits.
#include <gtest/gtest.h>

#include <set>

#include "extractor/extract.h"
#include "support/extractor_harness.h"

namespace {

using namespace extractor_harness;
using kevra::tool::HeaderSpec;

// ---- Decisions ----

// The overwrite table: for each switch set (after the command line's
// follow-up rules), the action with no file, an older file, a file as new or
// newer. C create, S skip, A ask.
struct OverwriteRow {
    const char* switches;
    uint16_t bits;
    const char* actions;  // no file, older, not older
};

// The bits are what the command line yields for each switch set. For example, row 'u' has only
// SkipExistingNotOlder, giving 'CAS': create with no file, ask over an older file, skip one as new
// or newer.
const OverwriteRow OverwriteTable[] = {
    {"none", 0, "CAA"},
    {"n", SkipExistingOlder | SkipExistingNotOlder, "CSS"},
    {"u", SkipExistingNotOlder, "CAS"},
    {"f", SkipExistingNotOlder | SkipMissing, "SAS"},
    {"f c", SkipMissing | NoTimeCheck, "SAA"},
    {"n f", SkipExistingOlder | SkipExistingNotOlder | SkipMissing, "SSS"},
    {"n f c", SkipExistingOlder | SkipMissing | NoTimeCheck, "SSA"},
};

// Any letter other than C or S means Ask.
OverwriteAction ActionOf(char c) {
    return c == 'C' ? OverwriteAction::Create : c == 'S' ? OverwriteAction::Skip : OverwriteAction::Ask;
}

TEST(ExtractorDecisions, OverwriteTableEveryRowWithAndWithoutY) {
    for (const OverwriteRow& row : OverwriteTable) {
        for (bool y : {false, true}) {
            // AssumeYes is added on top of each row's bits.
            uint16_t bits = row.bits | (y ? AssumeYes : 0);
            // The columns are: no file (age is then irrelevant), an existing older file, and an
            // existing file that is not older.
            const bool exists[] = {false, true, true};
            const bool older[] = {false, true, false};
            for (int i = 0; i < 3; ++i) {
                OverwriteAction expected = ActionOf(row.actions[i]);
                // With y, each Ask becomes Create, while Create and Skip stay as they are.
                if (y && expected == OverwriteAction::Ask) expected = OverwriteAction::Create;
                EXPECT_EQ(DecideOverwrite(exists[i], older[i], bits), expected)
                    << row.switches << (y ? " y" : "") << " column " << i;
            }
        }
    }
}

TEST(ExtractorDecisions, OlderComparesDateThenTime) {
    struct Case {
        // Arguments go in FileIsOlder's order: the file's time and date, then the member's.
        uint16_t fileTime, fileDate, memberTime, memberDate;
        bool older;
    } cases[] = {
        {100, 500, 100, 500, false},  // equal counts as not older
        {99, 500, 100, 500, true},
        {101, 500, 100, 500, false},
        {0xFFFF, 499, 0, 500, true},  // the date decides first
        {0, 501, 0xFFFF, 500, false},
    };
    // The date is compared first; time decides only on equal dates, and equal stamps count as not
    // older. So time 0xFFFF on date 499 is still older than time 0 on date 500.
    for (const Case& c : cases)
        EXPECT_EQ(FileIsOlder(c.fileTime, c.fileDate, c.memberTime, c.memberDate), c.older)
            << c.fileTime << " " << c.fileDate;
}

// `source` is the member's stored path followed by its name part. `pathLength` is how much of it
// is path, and `dirLen` the expected length of the directory part in the built buffer.
struct PathCase {
    const char* destination;
    const char* source;  // the member's text: stored path, then name part
    uint16_t pathLength;
    PathVerdict verdict;
    const char* path;  // when Ready or Unsafe
    uint16_t dirLen;
};

TEST(ExtractorDecisions, OutputPathStaysInsideTheDestination) {
    const PathCase cases[] = {
        {"C:\\OUT\\", "DIR/SUB/FILE.TXT", 8, PathVerdict::Ready, "C:\\OUT\\DIR/SUB/FILE.TXT", 15},
        {"", "FILE.TXT", 0, PathVerdict::Ready, "FILE.TXT", 0},
        {"A:", "FILE.TXT", 0, PathVerdict::Ready, "A:FILE.TXT", 2},
        {"C:\\OUT\\", "/ETC/PASSWD", 5, PathVerdict::Ready, "C:\\OUT\\ETC/PASSWD", 11},
        {"", "C:\\WINDOWS\\X.SYS", 11, PathVerdict::Ready, "WINDOWS\\X.SYS", 8},
        {"OUT\\", "C:/X", 3, PathVerdict::Ready, "OUT\\X", 4},
        {"OUT\\", "\\\\SERVER/X", 9, PathVerdict::Ready, "OUT\\SERVER/X", 11},
        {"OUT\\", "../X", 3, PathVerdict::Unsafe, "OUT\\../X", 7},
        {"OUT\\", "A/../../X", 6, PathVerdict::Unsafe, "OUT\\A/../../X", 10},
        {"OUT\\", "A\\..\\X", 5, PathVerdict::Unsafe, "OUT\\A\\..\\X", 9},
        {"OUT\\", "..", 0, PathVerdict::Unsafe, "OUT\\..", 4},
        {"OUT\\", "A/..B/X..", 6, PathVerdict::Ready, "OUT\\A/..B/X..", 10},
        {"OUT\\", "A/./X", 4, PathVerdict::Ready, "OUT\\A/./X", 8},
        // Names DOS cannot write as a file, or that act on the console.
        {"OUT\\", "A/B\x1B[2J.TXT", 2, PathVerdict::Unsafe, "OUT\\A/B\x1B[2J.TXT", 6},
        {"OUT\\", "D\a/X", 2, PathVerdict::Unsafe, "OUT\\D\a/X", 6},
        {"OUT\\", "A/B/C.TXT", 2, PathVerdict::Unsafe, "OUT\\A/B/C.TXT", 6},  // "/" inside the name part
        {"OUT\\", "A/B:C.TXT", 2, PathVerdict::Unsafe, "OUT\\A/B:C.TXT", 6},
        {"OUT\\", "CON", 0, PathVerdict::Unsafe, "OUT\\CON", 4},
        {"OUT\\", "DIR/con.txt", 4, PathVerdict::Unsafe, "OUT\\DIR/con.txt", 8},
        {"OUT\\", "Aux/X.TXT", 4, PathVerdict::Unsafe, "OUT\\Aux/X.TXT", 8},
        {"OUT\\", "NUL .X", 0, PathVerdict::Unsafe, "OUT\\NUL .X", 4},
        {"OUT\\", "clock$.tar.gz", 0, PathVerdict::Unsafe, "OUT\\clock$.tar.gz", 4},
        {"OUT\\", "COM1.DOC", 0, PathVerdict::Unsafe, "OUT\\COM1.DOC", 4},
        {"OUT\\", "lpt9", 0, PathVerdict::Unsafe, "OUT\\lpt9", 4},
        {"OUT\\", "COM0", 0, PathVerdict::Ready, "OUT\\COM0", 4},
        {"OUT\\", "LPT10.TXT", 0, PathVerdict::Ready, "OUT\\LPT10.TXT", 4},
        {"OUT\\", "CONSOLE.TXT", 0, PathVerdict::Ready, "OUT\\CONSOLE.TXT", 4},
        {"OUT\\", "ACON/PRNX", 5, PathVerdict::Ready, "OUT\\ACON/PRNX", 9},
        {"OUT\\", "\xE9T\xE9.TXT", 0, PathVerdict::Ready, "OUT\\\xE9T\xE9.TXT", 4},
        // Long name parts are kept whole on the host.
        {"OUT\\", "DIR/AVERYLONGFILENAME.TEXT", 4, PathVerdict::Ready, "OUT\\DIR/AVERYLONGFILENAME.TEXT", 8},
    };
    for (const PathCase& c : cases) {
        char buffer[OutputPathSize];
        // The destination is already in the buffer, and BuildOutputPath appends behind the given
        // destination length.
        std::strcpy(buffer, c.destination);
        BuiltPath built = BuildOutputPath(buffer, OutputPathSize, static_cast<uint16_t>(std::strlen(c.destination)),
                                          c.source, c.pathLength);
        EXPECT_EQ(built.Verdict, c.verdict) << c.source;
        EXPECT_STREQ(buffer, c.path) << c.source;
        EXPECT_EQ(built.DirLen, c.dirLen) << c.source;
    }
}

TEST(ExtractorDecisions, OutputPathNeverOverflowsItsBuffer) {
    // A 126-character destination ending in a backslash.
    std::string destination(126, 'D');
    destination.back() = '\\';
    // OutputPathSize - 127 fills the buffer exactly: 126 + n + 1 terminator = OutputPathSize. One
    // more character is TooLong, and 2000 is far past the limit.
    for (size_t textLength : {size_t{OutputPathSize - 127}, size_t{OutputPathSize - 126}, size_t{2000}}) {
        std::string source(textLength, 'n');
        // The 16 guard bytes of '#' past OutputPathSize must survive every call.
        std::vector<char> buffer(OutputPathSize + 16, '#');
        std::memcpy(buffer.data(), destination.data(), destination.size());
        BuiltPath built = BuildOutputPath(buffer.data(), OutputPathSize, 126, source.c_str(), 0);
        bool fits = 126 + textLength + 1 <= OutputPathSize;
        EXPECT_EQ(built.Verdict, fits ? PathVerdict::Ready : PathVerdict::TooLong) << textLength;
        for (size_t i = OutputPathSize; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << textLength;
        if (fits) { EXPECT_EQ(std::strlen(buffer.data()), 126 + textLength); }
    }
}

// The base is cut to 8 characters and the extension to 3, where the extension ends at a second
// dot. So 'ABCDEFGHIJK.A.B' becomes 'ABCDEFGH.A', and a leading dot leaves an empty base, as in
// '.PRO'.
TEST(ExtractorDecisions, NamesCutTo83) {
    struct Case {
        const char* name;
        const char* cut;
    } cases[] = {
        {"AVERYLONGFILENAME.TEXT", "AVERYLON.TEX"},
        {"LONGNAMEWITHOUTEXTENSION", "LONGNAME"},
        {"SHORT.TXT", "SHORT.TXT"},
        {"ABCDEFGHIJK.A.B", "ABCDEFGH.A"},
        {".PROFILE-OF-SOMEONE", ".PRO"},
    };
    for (const Case& c : cases) {
        char out[16] = {};
        // Uses the returned length rather than a terminator.
        uint16_t n = CutNameTo83(out, c.name);
        EXPECT_EQ(std::string(out, n), c.cut) << c.name;
    }
}

// Only an empty directory part, a bare drive 'A:' or a drive root 'A:\' counts as bare. A lone '\'
// or any named directory does not.
TEST(ExtractorDecisions, BareDrivesNeedNoDirectory) {
    struct Case {
        const char* path;
        uint16_t dirLen;
        bool bare;
    } cases[] = {
        {"FILE", 0, true},   {"A:FILE", 2, true}, {"A:\\FILE", 3, true}, {"A:X\\F", 4, false},
        {"OUT\\F", 4, false}, {"\\F", 1, false},   {"AB\\F", 3, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsBareDrive(c.path, c.dirLen), c.bare) << c.path << " " << c.dirLen;
}

TEST(ExtractorDecisions, MakeDirectoriesCreatesEachLevelAndUsesBackslashes) {
    memdos::Reset();
    char path[] = "C:\\OUT\\DIR/SUB/FILE.TXT";
    // Works in place: slashes become backslashes, and each level is created without the drive
    // letter. The last component is the file and gets no directory.
    MakeDirectories(path);
    EXPECT_STREQ(path, "C:\\OUT\\DIR\\SUB\\FILE.TXT");
    for (const char* d : {"OUT", "OUT\\DIR", "OUT\\DIR\\SUB"}) EXPECT_TRUE(memdos::Current().Directories.count(d)) << d;
    EXPECT_FALSE(memdos::Current().Directories.count("OUT\\DIR\\SUB\\FILE.TXT"));
}

// ---- Whole-module runs ----

class ExtractorExtractRun : public ::testing::Test {
protected:
    // Each run starts from an empty simulated DOS.
    void SetUp() override { memdos::Reset(); }
};

const std::vector<uint8_t> NewData = Bytes("the member's data, new");

// Every row of the overwrite table on a real run: the console line and
// whether the file was replaced.
TEST_F(ExtractorExtractRun, OverwriteTableOnTheConsole) {
    // Stamps are relative to NoonTime on Stamp2001Date, which the expectation at the age check
    // treats as the member's stamp: one tick earlier, equal (not older), or a day later.
    struct Existing {
        const char* name;
        bool present;
        uint16_t time, date;
    } existing[] = {
        {"no file", false, 0, 0},
        {"older by time", true, NoonTime - 1, Stamp2001Date},
        {"equal", true, NoonTime, Stamp2001Date},
        {"newer by date", true, 0, Stamp2001Date + 1},
    };
    // Index-aligned with the seven rows of OverwriteTable.
    const char* tails[] = {"-x", "-n", "-u", "-f", "-f -c", "-n -f", "-n -f -c"};
    for (size_t r = 0; r < 7; ++r) {
        const OverwriteRow& row = OverwriteTable[r];
        for (const Existing& e : existing) {
            // '' answers y to a question, ' -y' suppresses it, and 'ask-n' answers n. The last one
            // only matters when the row asks.
            for (const char* extra : {"", " -y", "ask-n"}) {
                memdos::Reset();
                ArchiveSpec spec;
                spec.members.push_back(Member("F.TXT", NewData));
                PutArchive(spec);
                if (e.present) memdos::AddFile("F.TXT", Bytes("old"), e.time, e.date);
                bool y = std::string(extra) == " -y";
                bool answerNo = std::string(extra) == "ask-n";
                // Picks the table column: 0 with no file, 1 when the existing stamp is older than
                // the member's, 2 otherwise.
                char action = row.actions[e.present ? (e.date < Stamp2001Date || (e.date == Stamp2001Date && e.time < NoonTime) ? 1 : 2) : 0];
                if (answerNo && action != 'A') continue;
                Outcome out = RunModule(std::string(tails[r]) + (y ? " -y" : ""), answerNo ? "n" : "y");
                std::string line = "F.TXT ";
                bool written = false;
                // A skip prints two spaces before 'Skipped'. With -y an Ask creates the file
                // without printing a question, and an answer is echoed as 'Y ' or 'N '.
                if (action == 'S') {
                    line += " Skipped";
                } else if (action == 'C' || y) {
                    line += Marks(1);
                    written = true;
                } else if (answerNo) {
                    line += "Overwrite [Y/N] N  Skipped";
                } else {
                    line += "Overwrite [Y/N] Y " + Marks(1);
                    written = true;
                }
                std::string what = std::string(row.switches) + extra + ", " + e.name;
                EXPECT_EQ(out.ExitCode, 0) << what;
                EXPECT_EQ(out.Console, line + "\r\n") << what;
                std::string expected = written ? std::string(NewData.begin(), NewData.end())
                                                : e.present ? "old" : "<missing>";
                EXPECT_EQ(FileText("F.TXT"), expected) << what;
            }
        }
    }
}

TEST_F(ExtractorExtractRun, DirectoryQuestion) {
    struct Case {
        const char* tail;
        const char* keys;
        const char* console;
        const char* file;  // where the member lands, or nullptr
    } cases[] = {
        {"-x C:\\OUT\\", "y",
         "Create C:\\OUT\\DIR/SUB directory? [Y/N] Y \r\nC:\\OUT\\DIR\\SUB\\FILE.TXT \xAF\r\n", "OUT\\DIR\\SUB\\FILE.TXT"},
        {"-x C:\\OUT\\", "n", "Create C:\\OUT\\DIR/SUB directory? [Y/N] N \r\nC:\\OUT\\DIR/SUB/FILE.TXT Skipped\r\n",
         nullptr},
        {"-x -y C:\\OUT\\", "", "C:\\OUT\\DIR\\SUB\\FILE.TXT \xAF\r\n", "OUT\\DIR\\SUB\\FILE.TXT"},
        {"-e OUT\\", "y", "Create OUT directory? [Y/N] Y \r\nOUT\\FILE.TXT \xAF\r\n", "OUT\\FILE.TXT"},
        {"-e", "", "FILE.TXT \xAF\r\n", "FILE.TXT"},
        {"-e A:", "", "A:FILE.TXT \xAF\r\n", "FILE.TXT"},
        {"-e A:\\", "", "A:\\FILE.TXT \xAF\r\n", "FILE.TXT"},
        {"-t C:\\OUT\\", "", "FILE.TXT \xAF\r\n", nullptr},  // testing touches no directory
    };
    for (const Case& c : cases) {
        memdos::Reset();
        ArchiveSpec spec;
        spec.members.push_back(Member("DIR/SUB/FILE.TXT", NewData));
        PutArchive(spec);
        Outcome out = RunModule(c.tail, c.keys);
        EXPECT_EQ(out.ExitCode, 0) << c.tail << c.keys;
        EXPECT_EQ(out.Console, c.console) << c.tail << c.keys;
        if (c.file) { EXPECT_EQ(FileText(c.file), std::string(NewData.begin(), NewData.end())) << c.tail; }
        // Testing touches no directory even when a destination is given.
        if (!c.file) { EXPECT_TRUE(memdos::Current().Directories.empty()) << c.tail << c.keys; }
    }
}

TEST_F(ExtractorExtractRun, ExistingDirectoryIsNotAskedAbout) {
    ArchiveSpec spec;
    spec.members.push_back(Member("DIR/A.TXT", NewData));
    spec.members.push_back(Member("DIR/B.TXT", NewData));
    PutArchive(spec);
    memdos::AddDirectory("OUT\\DIR");
    // No question appears for either member because 'OUT\DIR' already exists.
    Outcome out = RunModule("OUT\\");
    EXPECT_EQ(out.Console, "OUT\\DIR\\A.TXT \xAF\r\nOUT\\DIR\\B.TXT \xAF\r\n");
}

TEST_F(ExtractorExtractRun, GarbledMembers) {
    struct Case {
        const char* tail;
        int exitCode;
        std::string console;
        bool extracted;
    } cases[] = {
        {"-gSecret", 0, "S.TXT \xAF\r\nC.TXT \xAF\r\n", true},
        // Passed over without a password: the walk goes on, the run fails.
        {"-x", 1, "S.TXT  Garbled\r\nC.TXT  Garbled\r\n", false},
        {"-g", 1, "S.TXT  Garbled\r\nC.TXT  Garbled\r\n", false},       // an empty password is none
        {"-t", 1, "S.TXT  Garbled\r\nC.TXT  Garbled\r\n", false},
        {"-gsecret", 1, "S.TXT \xAF" "CRC Error\a", false},              // case matters
        {"-t -gsecret", 1, "S.TXT \xAF" "CRC Error\a", false},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        ArchiveSpec spec;
        spec.password = "Secret";
        // The method is cast because the pair holds an int.
        for (auto [name, method] : {std::pair{"S.TXT", 0}, std::pair{"C.TXT", 1}}) {
            MemberSpec m = Member(name, Sample(5000, 3), static_cast<uint8_t>(method));
            m.garbled = true;
            m.garbleModifier = 0x9C;
            spec.members.push_back(m);
        }
        PutArchive(spec);
        Outcome out = RunModule(c.tail);
        EXPECT_EQ(out.ExitCode, c.exitCode) << c.tail;
        EXPECT_EQ(out.Console, c.console) << c.tail;
        std::vector<uint8_t> sample = Sample(5000, 3);
        EXPECT_EQ(FileText("C.TXT"), c.extracted ? std::string(sample.begin(), sample.end()) : "<missing>") << c.tail;
        EXPECT_EQ(FileText("S.TXT"), c.extracted ? std::string(sample.begin(), sample.end()) : "<missing>") << c.tail;
    }
}

// The data of the single member F.TXT, which starts right behind its header.
size_t DataOffset(const std::vector<uint8_t>& volume) {
    // Takes the first occurrence of the name and assumes the basic header starts 30 bytes before
    // it.
    size_t name = std::string(volume.begin(), volume.end()).find("F.TXT");
    size_t basic = name - 30;
    // The little-endian 16-bit value just before the basic header is taken as its size.
    uint16_t size = static_cast<uint16_t>(volume[basic - 2] | volume[basic - 1] << 8);
    // The data follows the basic header, its 4-byte CRC and the 2-byte extended header size of
    // zero.
    return basic + size + 4 + 2;  // CRC, then the closing extended header size
}

TEST_F(ExtractorExtractRun, CrcErrorDeletesTheOutputUnlessTesting) {
    struct Case {
        const char* tail;
        uint8_t method;
        bool deleted;
    } cases[] = {
        {"-x", 0, true},
        {"-t", 0, false},
        {"-x", 1, true},  // compressed: the engine finds the damage, or the CRC does
        {"-t", 1, false},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        ArchiveSpec spec;
        spec.members.push_back(Member("F.TXT", Sample(3000), c.method));
        auto volumes = kevra::tool::WriteArchive(spec).volumes;
        // Changes one byte 200 bytes into the member's data.
        volumes[0][DataOffset(volumes[0]) + 200] ^= 0x5A;
        PutVolumes(volumes);
        memdos::AddFile("KEEP.TXT", Bytes("kept"));
        Outcome out = RunModule(std::string(c.tail) + " -y");
        EXPECT_EQ(out.ExitCode, 1) << c.tail << int(c.method);
        ASSERT_GE(out.Console.size(), 10u);
        EXPECT_EQ(out.Console.substr(0, 6), "F.TXT ");
        EXPECT_EQ(out.Console.substr(out.Console.size() - 10), "CRC Error\a") << c.tail << int(c.method);
        EXPECT_EQ(memdos::FindFile("F.TXT"), nullptr);
        // Extracting deletes the partial output. Testing never creates a file, so it deletes
        // nothing.
        EXPECT_EQ(memdos::Current().Deleted.size(), c.deleted ? 1u : 0u) << c.tail << int(c.method);
        // The output never becomes a committed file.
        EXPECT_TRUE(memdos::Current().Committed.empty()) << "a damaged file never takes its place";
        // Only the archive's handle is still open after the error.
        EXPECT_EQ(memdos::Current().Handles.size(), 1u);  // the archive only
        EXPECT_EQ(FileText("KEEP.TXT"), "kept");
    }
}

TEST_F(ExtractorExtractRun, StoredMemberCutShortEndsAtTheArchiveEnd) {
    ArchiveSpec spec;
    spec.members.push_back(Member("F.TXT", Sample(60000), 0));
    auto volumes = kevra::tool::WriteArchive(spec).volumes;
    // Reading stops at the archive end: one full block and part of the next give two marks before
    // the CRC Error.
    volumes[0].resize(DataOffset(volumes[0]) + 30000);  // 26,624 bytes, then 3,376 of the next block
    PutVolumes(volumes);
    Outcome out = RunModule("-x");
    EXPECT_EQ(out.ExitCode, 1);
    EXPECT_EQ(out.Console, "F.TXT " + Marks(2) + "CRC Error\a");
    EXPECT_EQ(memdos::FindFile("F.TXT"), nullptr);
}

TEST_F(ExtractorExtractRun, WriteFailures) {
    struct Case {
        const char* what;
        long long diskSpace;
        bool failCreate;
        bool deleted;
    } cases[] = {
        {"write falls short", 50, false, true},
        {"create fails", -1, true, false},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        ArchiveSpec spec;
        spec.members.push_back(Member("F.TXT", Sample(100), 0));
        PutArchive(spec);
        // 50 bytes of space for a 100-byte member makes the write fall short.
        memdos::Current().DiskSpaceLeft = c.diskSpace;
        memdos::Current().FailNextCreate = c.failCreate;
        Outcome out = RunModule("-x");
        EXPECT_EQ(out.ExitCode, 1) << c.what;
        EXPECT_EQ(out.Console, "F.TXT Write Error\a") << c.what;
        EXPECT_EQ(memdos::FindFile("F.TXT"), nullptr) << c.what;
        // A short write leaves a file to delete. A failed create leaves none.
        EXPECT_EQ(memdos::Current().Deleted.size(), c.deleted ? 1u : 0u) << c.what;
        EXPECT_TRUE(memdos::Current().Committed.empty()) << c.what;
        EXPECT_EQ(memdos::Current().Handles.size(), 1u) << c.what;
    }
}

TEST_F(ExtractorExtractRun, ReadOnlyExistingFileIsSkippedEvenWithY) {
    for (const char* tail : {"-x", "-x -y"}) {
        memdos::Reset();
        ArchiveSpec spec;
        spec.members.push_back(Member("F.TXT", NewData));
        spec.members.push_back(Member("G.TXT", NewData));
        PutArchive(spec);
        memdos::AddFile("F.TXT", Bytes("old"));
        // 0x21 sets the DOS read-only and archive bits.
        memdos::Current().Files["F.TXT"].Attributes = 0x21;
        Outcome out = RunModule(tail);
        EXPECT_EQ(out.ExitCode, 0);
        // The read-only file is skipped even with -y, the exit code stays 0, and the next member
        // is still written.
        EXPECT_EQ(out.Console, "F.TXT  Skipped\r\nG.TXT \xAF\r\n") << tail;
        EXPECT_EQ(FileText("F.TXT"), "old");
    }
}

TEST_F(ExtractorExtractRun, ProgressMarksFollowTheBlocks) {
    struct Case {
        size_t size;
        uint8_t method;
        int marks;
    } cases[] = {
        {60000, 0, 3},  // 26,624 + 26,624 + 6,752
        {60000, 1, 3},
        {26624, 0, 1},
        {0, 0, 0},
        {0, 1, 0},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        ArchiveSpec spec;
        MemberSpec m = Member("F.TXT", Sample(c.size), c.method);
        m.attributes = 0x21;
        m.dosTime = 0x1234;
        m.dosDate = 0x2A21;
        spec.members.push_back(m);
        PutArchive(spec);
        Outcome out = RunModule("-x");
        EXPECT_EQ(out.ExitCode, 0);
        EXPECT_EQ(out.Console, "F.TXT " + Marks(c.marks) + "\r\n") << c.size << " method " << int(c.method);
        const memdos::File* f = memdos::FindFile("F.TXT");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->Data, Sample(c.size));
        // The member's time, date and attributes are restored onto the written file.
        EXPECT_EQ(f->Time, 0x1234);
        EXPECT_EQ(f->Date, 0x2A21);
        EXPECT_EQ(f->Attributes, 0x21);
    }
}

// An archive with one hand-made member header and its data.
std::vector<uint8_t> CraftedArchive(const HeaderSpec& member, const std::vector<uint8_t>& data) {
    ArchiveSpec spec;
    // Starts from the bytes of an empty archive and removes its 4-byte end marker. It then appends
    // the hand-built header, the raw data and a fresh end marker.
    std::vector<uint8_t> archive = kevra::tool::WriteArchive(spec).volumes[0];
    archive.resize(archive.size() - 4);  // the end marker
    std::vector<uint8_t> header = kevra::tool::BuildHeader(member);
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), data.begin(), data.end());
    std::vector<uint8_t> end = kevra::tool::EndMarker();
    archive.insert(archive.end(), end.begin(), end.end());
    return archive;
}

TEST_F(ExtractorExtractRun, MethodFourIsRefusedBeforeAnyFileIsTouched) {
    HeaderSpec h;
    h.method = 4;
    h.name = "M.TXT";
    h.compressedSize = h.originalSize = 5;
    PutVolumes({CraftedArchive(h, Bytes("12345"))});
    memdos::AddFile("M.TXT", Bytes("keep"));
    Outcome out = RunModule("-y");
    EXPECT_EQ(out.ExitCode, 1);
    // An unknown method is rejected at the header, so the existing M.TXT survives even with -y.
    EXPECT_EQ(out.Console, "M.TXT Header Error\a");
    EXPECT_EQ(FileText("M.TXT"), "keep");
}

TEST_F(ExtractorExtractRun, UnsafeNamesNeverLeaveTheDestination) {
    ArchiveSpec spec;
    for (const char* name : {"../EVIL.TXT", "/ROOT.TXT", "C:/DRIVE.TXT", "A/../../UP.TXT", "OK.TXT"})
        spec.members.push_back(Member(name, Bytes(name)));
    PutArchive(spec);
    Outcome out = RunModule("-y OUT\\");
    // Unsafe names are skipped with their built path shown. A leading root or drive is dropped, so
    // those members land inside OUT. The exit code is 1 because of the skips.
    EXPECT_EQ(out.ExitCode, 1);  // the others come out, but the run fails
    EXPECT_EQ(out.Console,
              "OUT\\../EVIL.TXT  Skipped\r\n"
              "OUT\\ROOT.TXT \xAF\r\n"
              "OUT\\DRIVE.TXT \xAF\r\n"
              "OUT\\A/../../UP.TXT  Skipped\r\n"
              "OUT\\OK.TXT \xAF\r\n");
    std::set<std::string> files;
    for (const auto& [name, file] : memdos::Current().Files) files.insert(name);
    // Apart from the archive SETUP.EXE, only the three safe members exist.
    EXPECT_EQ(files, (std::set<std::string>{"SETUP.EXE", "OUT\\ROOT.TXT", "OUT\\DRIVE.TXT", "OUT\\OK.TXT"}));
    EXPECT_EQ(FileText("OUT\\OK.TXT"), "OK.TXT");
}

TEST_F(ExtractorExtractRun, LongNamesAreWholeAndOverlongPathsSkipped) {
    std::string longPath(1000, 'P');
    longPath += "/X.TXT";
    ArchiveSpec spec;
    spec.members.push_back(Member("AVERYLONGFILENAME.TEXT", Bytes("long")));
    spec.members.push_back(Member(longPath, Bytes("deep")));
    spec.members.push_back(Member("AFTER.TXT", Bytes("after")));
    PutArchive(spec);
    Outcome out = RunModule("-y");
    EXPECT_EQ(out.ExitCode, 1);
    // The 22-character name is written whole. The 1,000-character path is skipped, the member
    // after it is still written, and the exit code becomes 1.
    EXPECT_EQ(out.Console, "AVERYLONGFILENAME.TEXT \xAF\r\n" + longPath + "  Skipped\r\nAFTER.TXT \xAF\r\n");
    EXPECT_EQ(FileText("AVERYLONGFILENAME.TEXT"), "long");
    EXPECT_EQ(FileText("AFTER.TXT"), "after");
}

TEST_F(ExtractorExtractRun, DirectoryEntriesMakeDirectories) {
    ArchiveSpec spec;
    MemberSpec dir = Member("DIR/SUB", {});
    dir.fileType = DirectoryFileType;
    dir.attributes = 0x10;
    spec.members.push_back(dir);
    spec.members.push_back(Member("DIR/SUB/F.TXT", Bytes("inside")));
    PutArchive(spec);
    Outcome out = RunModule("-y OUT\\");
    EXPECT_EQ(out.ExitCode, 0);
    // The directory entry creates 'OUT\DIR\SUB' and prints its line with no progress mark. The
    // file inside then needs no directory question.
    EXPECT_EQ(out.Console, "OUT\\DIR\\SUB \r\nOUT\\DIR\\SUB\\F.TXT \xAF\r\n");
    EXPECT_TRUE(memdos::Current().Directories.count("OUT\\DIR\\SUB"));
    EXPECT_EQ(FileText("OUT\\DIR\\SUB\\F.TXT"), "inside");
}

}  // namespace
