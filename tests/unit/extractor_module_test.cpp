// The whole module on one small archive: each command and each switch's
// effect, as console bytes, exit code and files.
#include <gtest/gtest.h>

#include "extractor/extract.h"
#include "support/extractor_harness.h"

namespace {

using namespace extractor_harness;

// The three original sizes are 16 bytes for Readme ("Read me first." plus CR LF), 30000 for Guide
// and 1000 for Data, which add up to the 31016 that the listing test expects in its totals row.
const std::vector<uint8_t> Readme = Bytes("Read me first.\r\n");
const std::vector<uint8_t> Guide = Sample(30000, 5);
const std::vector<uint8_t> Data = Sample(1000, 9);

// Every test starts from a fresh in-memory DOS that holds one archive of three members, and
// DOCS/GUIDE.TXT is the only member stored with a directory part.
class ExtractorModule : public ::testing::Test {
protected:
    void SetUp() override {
        // SetUp is also called by hand at the start of each table case, so the reset has to come
        // first to drop the files that the previous case wrote.
        memdos::Reset();
        ArchiveSpec spec;
        spec.members.push_back(Member("README.TXT", Readme, 1));
        spec.members.push_back(Member("DOCS/GUIDE.TXT", Guide, 2));
        spec.members.push_back(Member("DATA.BIN", Data, 0));
        PutArchive(spec);
    }

    // The bytes are copied one to one into a string, so that an extracted file's text can be
    // compared with the member's data.
    static std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

    // The names of the files on the disk besides the archive.
    static std::string Files() {
        // The names are joined with a ';' after each one, in the order the Files container
        // iterates; the expected strings in the tables follow that order. An empty result means
        // nothing was written.
        std::string names;
        for (const auto& [name, file] : memdos::Current().Files)
            if (name != "SETUP.EXE") names += name + ";";
        return names;
    }
};

TEST_F(ExtractorModule, Commands) {
    struct Case {
        const char* tail;
        const char* keys;
        std::string console;
        const char* files;
    } cases[] = {
        {"-x", "y",
         "README.TXT \xAF\r\nCreate DOCS directory? [Y/N] Y \r\nDOCS\\GUIDE.TXT \xAF\xAF\r\nDATA.BIN \xAF\r\n",
         "DATA.BIN;DOCS\\GUIDE.TXT;README.TXT;"},
        {"-e", "", "README.TXT \xAF\r\nGUIDE.TXT \xAF\xAF\r\nDATA.BIN \xAF\r\n", "DATA.BIN;GUIDE.TXT;README.TXT;"},
        {"-t", "", "README.TXT \xAF\r\nGUIDE.TXT \xAF\xAF\r\nDATA.BIN \xAF\r\n", ""},
        {"-x -i -y", "", "README.TXT \r\nDOCS\\GUIDE.TXT \r\nDATA.BIN \r\n", "DATA.BIN;DOCS\\GUIDE.TXT;README.TXT;"},
        {"-e *.TXT", "", "README.TXT \xAF\r\nGUIDE.TXT \xAF\xAF\r\n", "GUIDE.TXT;README.TXT;"},
        {"-e -p", "", "README.TXT \xAF\r\nDATA.BIN \xAF\r\n", "DATA.BIN;README.TXT;"},  // "*.*" only at the top
        {"-e -p DOCS\\*.*", "", "GUIDE.TXT \xAF\xAF\r\n", "GUIDE.TXT;"},
        {"-e -3 DATA.BIN README.TXT", "", "README.TXT \xAF\r\nDATA.BIN \xAF\r\n", "DATA.BIN;README.TXT;"},
        {"-e OUT\\ -y", "", "OUT\\README.TXT \xAF\r\nOUT\\GUIDE.TXT \xAF\xAF\r\nOUT\\DATA.BIN \xAF\r\n",
         "OUT\\DATA.BIN;OUT\\GUIDE.TXT;OUT\\README.TXT;"},
    };
    // TEST_F runs SetUp only once, so each row calls it again to start from the untouched archive.
    for (const Case& c : cases) {
        SetUp();
        // The tail is streamed into every expectation, so a failure names the row it came from.
        Outcome out = RunModule(c.tail, c.keys);
        EXPECT_EQ(out.ExitCode, 0) << c.tail;
        EXPECT_TRUE(out.StartedWithLineEnd) << c.tail;
        EXPECT_EQ(out.Console, c.console) << c.tail;
        EXPECT_EQ(Files(), c.files) << c.tail;
    }
    // The table checks files only by name, so one more -x -y run compares every extracted file
    // byte for byte with its member.
    SetUp();
    RunModule("-x -y");
    EXPECT_EQ(FileText("README.TXT"), Text(Readme));
    EXPECT_EQ(FileText("DOCS\\GUIDE.TXT"), Text(Guide));
    EXPECT_EQ(FileText("DATA.BIN"), Text(Data));
}

// The -l and -v rows must show all three members and the 31016 total. NOTHING.X matches no member,
// so it gets a totals row of zeros.
TEST_F(ExtractorModule, ListingsShowEveryMemberAndTotals) {
    struct Case {
        const char* tail;
        int rows;
        std::vector<std::string> present;
    } cases[] = {
        {"-l", 3, {"README.TXT   ", "GUIDE.TXT    ", "DATA.BIN     ", "     3 files      31016"}},
        {"-v", 3, {"DOCS/GUIDE.TXT\r\n", "     3 files      31016"}},
        {"-l NOTHING.X", 0, {"     0 files          0          0 0.000\r\n"}},
    };
    for (const Case& c : cases) {
        SetUp();
        Outcome out = RunModule(c.tail);
        EXPECT_EQ(out.ExitCode, 0) << c.tail;
        // Every listing, even an empty one, starts with the column header.
        EXPECT_EQ(out.Console.compare(0, 8, "Filename"), 0) << c.tail;
        for (const std::string& p : c.present) EXPECT_NE(out.Console.find(p), std::string::npos) << c.tail << ": " << p;
        // Rows are 80 columns without line ends: header, rule, members, then the totals rule.
        size_t rule = out.Console.find("\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4 ", 160);
        EXPECT_NE(rule, std::string::npos) << c.tail;
        EXPECT_EQ(Files(), "") << c.tail;
        // Only -l is held to the exact place: 160 bytes of header and rule, then 80 per member
        // row, so three members put the totals rule at 160 + 80 * 3 = 400.
        if (std::string(c.tail) == "-l") { EXPECT_EQ(rule, 160u + 80u * c.rows); }
    }
}

// -s is not a known switch. The run still ends with code 0, prints the usage text first and
// creates no file.
TEST_F(ExtractorModule, UnknownSwitchPrintsUsageAndTouchesNothing) {
    Outcome out = RunModule("-s");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console.compare(0, 6, "Usage:"), 0);
    EXPECT_EQ(Files(), "");
}

// Even a -t run leaves the engine's hook table pointing at this module's CRC and write error
// exits, with a block hook set as well.
TEST_F(ExtractorModule, HooksAreRegisteredForTheEngine) {
    RunModule("-t");
    EXPECT_EQ(Hooks.CrcErrorExit, &CrcErrorExit);
    EXPECT_EQ(Hooks.WriteErrorExit, &WriteErrorExit);
    EXPECT_NE(Hooks.UngarbleBlock, nullptr);
}

}  // namespace
