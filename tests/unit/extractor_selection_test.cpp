// Member selection by the command line's file specifications, and the DOS
// wildcard match behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extractor/command_line.h"
#include "extractor/selection.h"
#include "extractor/walk_state.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

struct WildcardCase {
    const char* pattern;
    const char* name;
    bool match;
};

TEST(ExtractorWildcard, PatternAgainstName) {
    const WildcardCase cases[] = {
        {"*.*", "README.DOC", true},
        {"*.*", "README", true},
        {"*.*", "A.B.C", false},
        {"*.*.*", "A.B.C", true},
        {"*.*", ".PROFILE", true},
        {"*", "README", true},
        {"*", "README.DOC", false},
        {"*", ".PROFILE", false},
        {"*.DOC", "README.DOC", true},
        {"*.doc", "README.DOC", true},
        {"*.DOC", "readme.doc", false},
        {"*.*", "readme.doc", true},
        {"READ*X.DOC", "README.DOC", true},  // the X after '*' is passed over
        {"A*", "ABC.TXT", false},
        {"A*.*", "ABC.TXT", true},
        {"*.T", "A.TXT", false},
        {"????.DOC", "AB.DOC", true},
        {"R?ADME.DOC", "README.DOC", true},
        {"?", "AB", false},
        {"??", "A", true},
        {"A?C", "AC", false},
        {"README.DO?", "README.DO", true},
        {"README.", "README", true},
        {"README", "README.", true},
        {"README.*", "README", true},
        {"README.?", "README", true},
        {"README.?X", "README", false},
        {"README.DOC", "README", false},
        {"READ", "README", false},
        {"X.Y", "X.Y.Z", false},
        // Beyond the examples: folding covers only a to z, a "?" run may
        // stand for nothing, an empty name part is used up at once.
        {"readme.doc", "README.DOC", true},
        {"\x84.TXT", "\x8E.TXT", false},
        {"*.??", "A.B", true},
        {"*.*", "", true},
        {"A", "", false},
    };
    for (const WildcardCase& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << "'" << c.pattern << "' against '" << c.name << "'";
}

class ExtractorSelection : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
    }

    // Parses `tail`, then puts a member of that stored name in hand.
    static bool Select(const std::string& tail, const char* name, uint16_t filespecPosition) {
        memdos::Reset();
        ResetSharedContext();
        memdos::SetCommandTail(tail);
        EXPECT_EQ(memdos::Run([] { ParseCommandLine(dos::CommandTail()); }), -1);
        BasicHeaderFields& h = Shared.Header.Fields;
        h.FirstHeaderSize = 30;
        h.FileSpecPosition = filespecPosition;
        char* stored = reinterpret_cast<char*>(Shared.Header.Bytes) + h.FirstHeaderSize;
        std::strcpy(stored, name);
        SetHeaderNames(stored, filespecPosition);
        StartWalk();
        MarkMainHeaderSeen();
        return SelectMember();
    }
};

struct SelectCase {
    const char* fileSpec;
    const char* name;
    uint16_t filespecPosition;
    bool withP;
    bool withoutP;
};

TEST_F(ExtractorSelection, OneFileSpecWithAndWithoutP) {
    const SelectCase cases[] = {
        {"*.*", "FILE.TXT", 0, true, true},
        {"*.*", "DIR/FILE.TXT", 4, false, true},
        {"DIR\\*.*", "DIR/FILE.TXT", 4, true, true},
        {"dir\\*.txt", "DIR/FILE.TXT", 4, true, true},
        {"DIR\\*.*", "DIR/SUB/FILE.TXT", 8, false, true},
        {"DIR\\SUB\\*.*", "DIR/SUB/FILE.TXT", 8, true, true},
        {"DIR\\*.*", "dir/file.txt", 4, false, true},
        {"D?R\\*.*", "DIR/FILE.TXT", 4, false, true},
        {"DIR/*.*", "DIR/FILE.TXT", 4, false, false},
        {"C:*.*", "FILE.TXT", 0, false, true},
        {"DIR\\*.TXT", "OTHER/DEEP/FILE.TXT", 11, false, true},
    };
    for (const SelectCase& c : cases) {
        SCOPED_TRACE(std::string(c.fileSpec) + " against " + c.name);
        EXPECT_EQ(Select(std::string(" -p ") + c.fileSpec, c.name, c.filespecPosition), c.withP);
        EXPECT_EQ(Select(std::string(" ") + c.fileSpec, c.name, c.filespecPosition), c.withoutP);
    }
}

TEST_F(ExtractorSelection, DefaultSpecWithPSelectsOnlyMembersWithoutPath) {
    EXPECT_TRUE(Select(" -p", "FILE.TXT", 0));
    EXPECT_FALSE(Select(" -p", "DIR/FILE.TXT", 4));
}

TEST_F(ExtractorSelection, SeveralSpecsSelectTheUnion) {
    const char* tail = " *.DOC A*.TXT";
    EXPECT_TRUE(Select(tail, "X.DOC", 0));
    EXPECT_TRUE(Select(tail, "ABC.TXT", 0));
    EXPECT_FALSE(Select(tail, "B.TXT", 0));
}

TEST_F(ExtractorSelection, MainHeaderIsSelectedWithoutLookingAtSpecs) {
    Select(" NOTHING.XYZ", "ARCHIVE.EXE", 0);
    StartWalk();
    EXPECT_TRUE(SelectMember());
    MarkMainHeaderSeen();
    EXPECT_FALSE(SelectMember());
}

}  // namespace
