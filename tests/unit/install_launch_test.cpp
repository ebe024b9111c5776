// Installation mode's launch: the temporary path, the child's command tail,
// the installer record search, unpacking and its check, and what every way
// out prints, returns and leaves on the disk.
#include <gtest/gtest.h>

#include <cstring>

#include "extractor/line_buffer.h"
#include "install/installer.h"
#include "support/install_harness.h"

namespace {

using namespace install_harness;

// Each test starts from a freshly reset memory DOS. Tests that run several cases reset again
// inside their loops wherever a case changes files, handles or return values.
class InstallLaunchTest : public ::testing::Test {
protected:
    void SetUp() override { memdos::Reset(); }
};

TEST_F(InstallLaunchTest, TemporaryPathComesFromTheFirstTempString) {
    // The 12-character name "~KEVRA~X.EXE" plus one backslash makes 106 + 1 + 12 = 119 characters,
    // and 120 bytes with the terminating NUL. The cases with one more 'D' are refused, so the
    // limit lies between these two lengths, whether or not a trailing backslash is given.
    const std::string longest(106, 'D');  // with a backslash and the name, exactly 120 bytes
    // A marker no real path equals. Whether the path should be built is derived from comparing the
    // expectation with it.
    const std::string refused = "<refused>";
    struct Case {
        std::vector<std::string> environment;
        std::string expected;
    };
    // Only an exact, upper-case "TEMP=" entry is taken. TMP, lower-case temp and MYTEMP fall back
    // to C:\, the first of two TEMP entries wins, and a trailing backslash is not doubled.
    const Case cases[] = {
        {{"TEMP=C:\\TMP"}, "C:\\TMP\\~KEVRA~X.EXE"},
        {{"TEMP=C:\\TMP\\"}, "C:\\TMP\\~KEVRA~X.EXE"},
        {{"TMP=C:\\TMP"}, "C:\\~KEVRA~X.EXE"},
        {{"temp=C:\\TMP"}, "C:\\~KEVRA~X.EXE"},
        {{"MYTEMP=C:\\X"}, "C:\\~KEVRA~X.EXE"},
        {{"PATH=C:\\DOS", "TEMP=D:\\ONE", "TEMP=E:\\TWO"}, "D:\\ONE\\~KEVRA~X.EXE"},
        {{"TEMP=C:\\TMP/"}, "C:\\TMP/\\~KEVRA~X.EXE"},  // a slash is no separator here
        {{}, "C:\\~KEVRA~X.EXE"},
        {{"TEMP="}, "C:\\~KEVRA~X.EXE"},  // empty: as if there were none
        {{"TEMP=" + longest}, longest + "\\~KEVRA~X.EXE"},
        {{"TEMP=" + longest + "\\"}, longest + "\\~KEVRA~X.EXE"},
        {{"TEMP=" + longest + "D"}, refused},
        {{"TEMP=" + longest + "D\\"}, refused},
        {{"TEMP=" + std::string(500, 'L')}, refused},
    };
    for (const Case& c : cases) {
        // Labels a failing case by its last environment entry, cut to 20 characters so the
        // 500-byte case stays readable.
        const std::string what = c.environment.empty() ? "(none)" : c.environment.back().substr(0, 20);
        // Only the environment changes between cases, so it is rebuilt here each time, with
        // C:\SETUP.EXE as the program's path, instead of resetting the whole memory DOS.
        memdos::Current().Environment = memdos::MakeEnvironment(c.environment, "C:\\SETUP.EXE");
        char buffer[LineBufferSize];
        // Filling with 'x' makes a missing terminator or stale bytes show up in the string
        // comparison below.
        std::memset(buffer, 'x', sizeof buffer);
        bool built = BuildTemporaryPath(buffer, sizeof buffer);
        EXPECT_EQ(built, c.expected != refused) << what;
        // The buffer is compared only when a path was built; after a refusal its contents are not
        // checked.
        if (built) { EXPECT_EQ(std::string(buffer), c.expected) << what; }
    }
}

// Each 4-bit nibble of the segment, most significant first, becomes 'A' + nibble. For 0x1A22 the
// nibbles 1, 10, 2, 2 give B, K, C, C; for 0x9E01 the nibbles 9, 14, 0, 1 give J, O, A, B.
TEST_F(InstallLaunchTest, ServiceTailSpellsTheSegmentInLettersAToP) {
    struct Case {
        uint16_t segment;
        const char* letters;
    };
    const Case cases[] = {{0x1A22, "BKCC"}, {0x0000, "AAAA"}, {0xFFFF, "PPPP"}, {0x9E01, "JOAB"}};
    for (const Case& c : cases) {
        uint8_t tail[ServiceTailSize];
        BuildServiceTail(c.segment, tail);
        // A count byte of 6 for the six characters " BKCC " that follow, then the carriage return.
        // The vector holds 8 bytes, so the comparison passes only if ServiceTailSize is 8.
        std::vector<uint8_t> expected = {6, ' '};
        expected.insert(expected.end(), c.letters, c.letters + 4);
        expected.insert(expected.end(), {' ', '\r'});
        EXPECT_EQ(std::vector<uint8_t>(tail, tail + ServiceTailSize), expected) << c.letters;
    }
}

TEST_F(InstallLaunchTest, RunsTheUnpackedInstallerAndRemovesItAfterwards) {
    memdos::Current().Environment = memdos::MakeEnvironment({"TEMP=C:\\TMP"}, "C:\\SETUP.EXE");
    // C:\TMP is added so that the path built from TEMP names an existing directory.
    memdos::AddDirectory("C:\\TMP");
    ArchiveSpec spec;
    spec.members = {Member("A.TXT", Bytes("first"))};
    PutSelfExtracting(spec);
    ExecCall exec;
    int16_t init = 1;
    uint16_t paragraphs = 0;
    // The lambda is the body of the EXEC'd child; exec records the path, tail and program that
    // EXEC was given.
    Outcome out = RunInstaller(
        [&] {
            // Read inside the child, so it shows the memory the parent kept while the installer
            // runs.
            paragraphs = memdos::Current().MemoryParagraphs;
            init = Code(ServiceInitARJ);  // the archive stands at its start again
        },
        &exec);
    EXPECT_EQ(exec.Path, "C:\\TMP\\~KEVRA~X.EXE");
    // The same letters as the 0x1A22 case of the tail test, so the service's segment in this run
    // is 0x1A22.
    EXPECT_EQ(exec.Tail, (std::vector<uint8_t>{6, ' ', 'B', 'K', 'C', 'C', ' ', '\r'}));
    EXPECT_EQ(exec.Program, InstallerProgram());
    EXPECT_EQ(paragraphs, KeptParagraphs);
    EXPECT_EQ(init, ServiceOk);
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "");
    EXPECT_FALSE(out.StartedWithLineEnd);
    // The unpacked installer is gone once the child has returned.
    EXPECT_EQ(memdos::FindFile("C:\\TMP\\~KEVRA~X.EXE"), nullptr);
    EXPECT_TRUE(memdos::Current().Handles.size() == 1) << "only the archive stays open";
}

// These texts are compared byte for byte, including the doubled \r before \r\n. NoInstallerText
// has no line end at all.
const char TemporaryFileText[] =
    "Cannot create/write temporary file. Either specify a TEMP envir. variable,\r\r\n"
    "or run archive with a command line switch (/? for help).\r\r\n";
const char NoInstallerText[] =
    "This archive doesn't contain an installation routine.\r\r\n"
    "Run archive with a command line switch (/? for help).";
// ForeignProgramMessage returns this text ending in a bare \n (see below); on the console it
// appears with \r\n.
const char DosProgramText[] = "This installation routine is a DOS program: run the archive under DOS.\r\n";

// InstallerExitCode is worked out from the child's AX. When AH is 0 or 3, AL is passed on: 0x0304
// gives 4. When AH is 1 or 2, the result is 1 whatever AL holds: 0x0107 gives 1.
TEST_F(InstallLaunchTest, EndsWithTheInstallersOwnExitCode) {
    struct Case {
        const char* what;
        uint16_t childReturn;  // 4Dh's AX
        int exitCode;
    };
    const Case cases[] = {
        {"ended with 0", 0x0000, 0},
        {"ended with 3", 0x0003, 3},
        {"ended with 255", 0x00FF, 255},
        {"Ctrl-C (host: a signal)", 0x0100, 1},
        {"Ctrl-C, AL left over", 0x0107, 1},
        {"critical error", 0x0200, 1},
        {"stays resident with 4", 0x0304, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InstallerExitCode(c.childReturn), c.exitCode) << c.what;
        // A fresh memory DOS for each case. ChildReturn is set after the archive is written, and
        // the EXEC'd child reports it.
        memdos::Reset();
        PutSelfExtracting(ArchiveSpec{});
        memdos::Current().ChildReturn = c.childReturn;
        Outcome out = RunInstaller([] {});
        EXPECT_EQ(out.ExitCode, c.exitCode) << c.what;
        EXPECT_EQ(out.Console, "") << c.what;
        EXPECT_EQ(memdos::FindFile("C:\\~KEVRA~X.EXE"), nullptr) << c.what;
    }
}

// "MZ" or "ZM" needs only two bytes to mean Dos, and "#!" two bytes to mean Native, but the ELF
// signature needs all four. Upper-case letters only.
TEST_F(InstallLaunchTest, ProgramKindByItsFirstBytes) {
    struct Case {
        std::vector<uint8_t> start;
        ProgramKind kind;
    };
    const Case cases[] = {
        {{'M', 'Z', 0x90, 0}, ProgramKind::Dos},
        {{'Z', 'M', 0, 0}, ProgramKind::Dos},
        {{'M', 'Z'}, ProgramKind::Dos},
        {{0x7F, 'E', 'L', 'F'}, ProgramKind::Native},
        {{'#', '!', '/', 'b'}, ProgramKind::Native},
        {{'#', '!'}, ProgramKind::Native},
        {{0x7F, 'E', 'L'}, ProgramKind::Unrecognised},  // cut short
        {{0xE9, 0x10, 0x01, 0x00}, ProgramKind::Unrecognised},  // a .COM image's jump
        {{'M'}, ProgramKind::Unrecognised},
        {{}, ProgramKind::Unrecognised},
        {{'m', 'z', 0, 0}, ProgramKind::Unrecognised},
    };
    // The length is passed as a 16-bit count; the empty case passes a count of 0.
    for (const Case& c : cases)
        EXPECT_EQ(KindOfProgram(c.start.data(), static_cast<uint16_t>(c.start.size())), c.kind)
            << std::string(c.start.begin(), c.start.end());
    // Each edition refuses the other's programs only; what it cannot tell
    // (a .COM image on DOS) it tries.
    EXPECT_EQ(ForeignProgramMessage(ProgramKind::Dos, true), nullptr);
    EXPECT_EQ(ForeignProgramMessage(ProgramKind::Unrecognised, true), nullptr);
    // With true, the DOS edition asks and refuses only a native program. With false, the host
    // edition asks and refuses only a Dos one.
    EXPECT_STREQ(ForeignProgramMessage(ProgramKind::Native, true),
                 "This installation routine is not a DOS program: run the archive with kevra.\n");
    EXPECT_EQ(ForeignProgramMessage(ProgramKind::Native, false), nullptr);
    EXPECT_EQ(ForeignProgramMessage(ProgramKind::Unrecognised, false), nullptr);
    EXPECT_STREQ(ForeignProgramMessage(ProgramKind::Dos, false),
                 "This installation routine is a DOS program: run the archive under DOS.\n");
}

// A global, so that the arrange lambdas, which capture nothing, can set it. The run below is
// passed its negation as the third argument.
bool execRefused;  // EXEC fails in the case being arranged

// Each case builds its archive from a reset memory DOS. The child's body only records that it ran.
TEST_F(InstallLaunchTest, EveryFailureReportsAndLeavesNoTemporaryFile) {
    // Three records in a row: a 3-byte one, a copy of the installer record differing in byte 9,
    // and the real record. The search must pass the decoy and still find the installer.
    auto withWrongMarkerFirst = [] {
        std::vector<uint8_t> record = InstallerRecord();
        std::vector<uint8_t> decoy = record;
        decoy[9] = 'Y';  // "KEVRASFY"
        PutHandMade({{1, 2, 3}, decoy, record}, {0x60, 0xEA, 0, 0});
    };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int exitCode;
        std::string console;
        bool ran;
    };
    const Case cases[] = {
        {"installer found behind a wrong marker", withWrongMarkerFirst, 0, "", true},
        {"no extended header",
         [] {
             // The record is built but not put into the archive, so the archive has no extended
             // header at all.
             InstallerRecord();
             PutHandMade({}, {0x60, 0xEA, 0, 0});
         },
         1, NoInstallerText, false},
        {"right size, wrong marker only",
         [] {
             std::vector<uint8_t> record = InstallerRecord();
             // The length still matches the installer record; only its first byte differs.
             record[0] = 0x61;
             PutHandMade({record}, {0x60, 0xEA, 0, 0});
         },
         1, NoInstallerText, false},
        {"installer CRC differs",
         [] {
             PutSelfExtracting(ArchiveSpec{});
             // Flipping the top bit of the stored CRC's high word makes the installer fail its
             // check. This is reported as "no installer", not as a CRC error.
             Head.Build.InstallerCrcHigh ^= 0x8000;
         },
         1, NoInstallerText, false},
        {"temporary file cannot be created",
         [] {
             PutSelfExtracting(ArchiveSpec{});
             memdos::Current().FailNextCreate = true;
         },
         1, TemporaryFileText, false},
        {"TEMP too long",
         [] {
             PutSelfExtracting(ArchiveSpec{});
             // "C:\" plus 110 characters is 113, more than the 106 the path test still accepts.
             // The path is refused, giving the temporary-file message.
             memdos::Current().Environment = memdos::MakeEnvironment({"TEMP=C:\\" + std::string(110, 'T')}, "");
         },
         1, TemporaryFileText, false},
        {"disk full while unpacking",
         [] {
             PutSelfExtracting(ArchiveSpec{});
             // Only 100 bytes remain, so writing the unpacked installer fails. This gives the same
             // text as a failed create.
             memdos::Current().DiskSpaceLeft = 100;
         },
         1, TemporaryFileText, false},
        {"installer data corrupt",
         [] {
             // All one bits: the first block header asks for more code
             // lengths than its alphabet has.
             std::vector<uint8_t> packed(64, 0xFF);
             SetBuildParameters(3000, static_cast<uint16_t>(packed.size()), 0);
             // Here unpacking itself fails, and the failure is printed as "CRC Error" with a bell.
             // Contrast the CRC mismatch case above, which reports that there is no installer.
             PutHandMade({kevra::tool::InstallerRecordData(packed)}, {0x60, 0xEA, 0, 0});
         },
         1, "CRC Error\a", false},
        {"main header damaged",
         [] {
             PutSelfExtracting(ArchiveSpec{});
             // Flips one byte ten bytes past ImageBytes, which is reported as "Header Error".
             memdos::Current().Files["SETUP.EXE"].Data[ImageBytes + 10] ^= 0x55;
         },
         1, "Header Error\a", false},
        {"a DOS program met by the host edition",
         [] {
             ArchiveSpec spec;
             spec.installer = Sample(3000, 7);
             // Starting the installer with "MZ" makes KindOfProgram see a Dos program, which this
             // host edition refuses.
             spec.installer[0] = 'M';
             spec.installer[1] = 'Z';
             PutSelfExtracting(spec);
         },
         1, DosProgramText, false},
        {"installer cannot be started",
         [] {
             PutSelfExtracting(ArchiveSpec{});
             // A failed EXEC prints the temporary-file text too, and the unpacked file is still
             // removed.
             execRefused = true;
         },
         1, TemporaryFileText, false},
        {"archive begins with its end marker",
         [] {
             InstallerRecord();
             // An archive holding only the end marker is the one failure that exits with 0, prints
             // nothing and never runs the child.
             PutVolumes({{0x60, 0xEA, 0, 0}});
         },
         0, "", false},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        // Cleared before arrange, because only one case sets it.
        execRefused = false;
        c.arrange();
        bool ran = false;
        // The third argument tells the run whether EXEC succeeds.
        Outcome out = RunInstaller([&] { ran = true; }, nullptr, !execRefused);
        EXPECT_EQ(out.ExitCode, c.exitCode) << c.what;
        EXPECT_EQ(out.Console, c.console) << c.what;
        EXPECT_EQ(ran, c.ran) << c.what;
        // Checked for every case, whether the failure came before the file was created or after it
        // was written.
        EXPECT_EQ(memdos::FindFile("C:\\~KEVRA~X.EXE"), nullptr) << c.what;
        EXPECT_EQ(memdos::Current().Handles.size(), 1u) << "only the archive stays open: " << c.what;
    }
}

}  // namespace
