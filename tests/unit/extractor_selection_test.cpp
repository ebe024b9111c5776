// Member selection by the command line's file specifications, and the DOS
// wildcard match behind it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "extractor/command_line.h"
#include "extractor/selection.h"
#include "extractor/walk_state.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

// One row of the matcher table: a pattern, a stored name, and whether MatchWildcard must accept
// it.
struct WildcardCase {
    const char* pattern;
    const char* name;
    bool match;
};

// The rows pin down the DOS rules. A lone "*" does not match a name that has an extension. Letters
// compare without regard to case. Whatever follows "*" inside the same field is passed over. A "?"
// may stand for nothing. The extension is whatever follows the last dot.
TEST(ExtractorWildcard, PatternAgainstName) {
    const WildcardCase cases[] = {
        {"*.*", "README.DOC", true},
        {"*.*", "README", true},
        {"*.*", "A.B.C", true},
        {"*.*.*", "A.B.C", true},
        {"*.*", ".PROFILE", true},
        {"*", "README", true},
        {"*", "README.DOC", false},
        {"*", ".PROFILE", false},
        {"*.DOC", "README.DOC", true},
        {"*.doc", "README.DOC", true},
        {"*.DOC", "readme.doc", true},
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
        // Names with more than one dot: the extension is behind the last.
        {"*.GZ", "FOO.TAR.GZ", true},
        {"FOO.TAR.GZ", "FOO.TAR.GZ", true},
        {"foo.tar.gz", "FOO.TAR.GZ", true},
        {"*.TAR", "FOO.TAR.GZ", false},
        {"*.TAR.GZ", "FOO.TAR.GZ", true},
        {"*.B.C", "A.B.C", true},
        {"F*.GZ", "FOO.TAR.GZ", true},
        {"FOO.*", "FOO.TAR.GZ", false},
        {"*.", "FOO.TAR", false},
        {"*", "A.B.C", false},
        {"*.*.*", "A.B", true},
        // Beyond the examples: folding covers only a to z, a "?" run may
        // stand for nothing, an empty name part is used up at once.
        {"readme.doc", "README.DOC", true},
        {"\x84.TXT", "\x8E.TXT", false},
        {"*.??", "A.B", true},
        {"*.*", "", true},
        {"A", "", false},
    };
    // Each row is checked on its own, and the message carries both texts.
    for (const WildcardCase& c : cases)
        EXPECT_EQ(MatchWildcard(c.pattern, c.name), c.match) << "'" << c.pattern << "' against '" << c.name << "'";
}

// The matcher's rules written out plainly, retrying every "*" at every
// place: the extension is behind the name's (and the pattern's) last ".",
// each side is matched on its own.
bool ReferenceField(const std::string& p, size_t i, const std::string& n, size_t j) {
    // Only 'a' to 'z' are folded, so any other byte must match exactly; this is why the two high
    // codes in the table differ.
    auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; };
    // A "*" passes over the rest of its pattern field up to the next '.' or the end. It then
    // retries the remainder at every name position from j up to and including the end, so it can
    // take nothing or everything.
    if (i < p.size() && p[i] == '*') {
        size_t next = i + 1;
        while (next < p.size() && p[next] != '.') ++next;
        for (size_t k = j; k <= n.size(); ++k)
            if (ReferenceField(p, next, n, k)) return true;
        return false;
    }
    if (i < p.size() && p[i] == '?') return ReferenceField(p, i + 1, n, j < n.size() && n[j] != '.' ? j + 1 : j);
    if (i < p.size() && j < n.size() && fold(p[i]) == fold(n[j])) return ReferenceField(p, i + 1, n, j + 1);
    // The field matches once the name is used up and only '*', '?' or '.' remain in the pattern.
    // For "README.?X" against "README", the extension "?X" meets "": the '?' takes nothing and the
    // 'X' is left over, so the result is false.
    return j == n.size() && p.find_first_not_of("*?.", i) == std::string::npos;
}

// Both texts are split at their last dot, and a text with no dot gets an empty extension. For
// "FOO.*" against "FOO.TAR.GZ", the base "FOO" meets "FOO.TAR" and fails, whatever the extensions
// are.
bool ReferenceMatch(const std::string& pattern, const std::string& name) {
    auto split = [](const std::string& s) {
        size_t dot = s.rfind('.');
        return dot == std::string::npos ? std::pair(s, std::string()) : std::pair(s.substr(0, dot), s.substr(dot + 1));
    };
    auto [pBase, pExt] = split(pattern);
    auto [nBase, nExt] = split(name);
    return ReferenceField(pBase, 0, nBase, 0) && ReferenceField(pExt, 0, nExt, 0);
}

// Every text of up to `length` characters over `alphabet`.
std::vector<std::string> AllTexts(const std::string& alphabet, size_t length) {
    // The texts are built level by level: [start, end) holds the previous length's texts, and each
    // of them is extended by every character.
    std::vector<std::string> texts = {""};
    // With 4 characters and length 5 this gives 1 + 4 + 16 + 64 + 256 + 1024 = 1365 texts. With
    // the 3 name characters it gives 364.
    for (size_t start = 0, size = 1; size <= length; ++size) {
        size_t end = texts.size();
        for (size_t t = start; t < end; ++t)
            for (char c : alphabet) texts.push_back(texts[t] + c);
        start = end;
    }
    return texts;
}

// Every one of the 1365 × 364 pairs is compared with the reference rules. ASSERT stops at the
// first disagreement instead of flooding the log.
TEST(ExtractorWildcard, AgreesWithTheRulesOnEveryShortPatternAndName) {
    // The lowercase 'a' in patterns against 'A' in names, and the lowercase 'b' in names, make the
    // case folding part of every comparison.
    const std::vector<std::string> patterns = AllTexts("a*?.", 5);
    const std::vector<std::string> names = AllTexts("Ab.", 5);
    for (const std::string& pattern : patterns)
        for (const std::string& name : names)
            ASSERT_EQ(MatchWildcard(pattern.c_str(), name.c_str()), ReferenceMatch(pattern, name))
                << "'" << pattern << "' against '" << name << "'";
}

// Each test starts with an empty in-memory DOS and a reset shared context.
class ExtractorSelection : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
    }

    // Parses `tail`, then puts a member of that stored name in hand.
    static bool Select(const std::string& tail, const char* name, uint16_t filespecPosition) {
        // Select resets again by itself, because one test calls it many times with different
        // tails.
        memdos::Reset();
        ResetSharedContext();
        memdos::SetCommandTail(tail);
        // Parsing runs inside memdos::Run, and the test expects -1, so a tail that makes the
        // parser end the program fails here.
        EXPECT_EQ(memdos::Run([] { ParseCommandLine(dos::CommandTail()); }), -1);
        BasicHeaderFields& h = Shared.Header.Fields;
        // A first header size of 30 puts the stored name right behind the fixed fields.
        h.FirstHeaderSize = 30;
        // The tables pass the index where the name's last path part starts: 4 for DIR/FILE.TXT and
        // 11 for OTHER/DEEP/FILE.TXT.
        h.FileSpecPosition = filespecPosition;
        char* stored = reinterpret_cast<char*>(Shared.Header.Bytes) + h.FirstHeaderSize;
        std::strcpy(stored, name);
        SetHeaderNames(stored, filespecPosition);
        // The walk is started and the main header marked as seen before selecting. Before the
        // mark, SelectMember accepts anything, as the last test in this file shows.
        StartWalk();
        MarkMainHeaderSeen();
        return SelectMember();
    }
};

// The result is given twice: once with -p and once without it.
struct SelectCase {
    const char* fileSpec;
    const char* name;
    uint16_t filespecPosition;
    bool withP;
    bool withoutP;
};

// With -p, the spec must match the whole stored path, written with '\\'; a bare "*.*" takes only
// top-level members, and "?" or a drive in the directory part is not accepted. Without -p only the
// name part counts. A '/' in the spec matches either way.
TEST_F(ExtractorSelection, OneFileSpecWithAndWithoutP) {
    const SelectCase cases[] = {
        {"*.*", "FILE.TXT", 0, true, true},
        {"*.*", "DIR/FILE.TXT", 4, false, true},
        {"DIR\\*.*", "DIR/FILE.TXT", 4, true, true},
        {"dir\\*.txt", "DIR/FILE.TXT", 4, true, true},
        {"DIR\\*.*", "DIR/SUB/FILE.TXT", 8, false, true},
        {"DIR\\SUB\\*.*", "DIR/SUB/FILE.TXT", 8, true, true},
        {"DIR\\*.*", "dir/file.txt", 4, true, true},
        {"dir\\FILE.TXT", "DIR/file.txt", 4, true, true},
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

// When -p is given with no spec, members that have a path are left out.
TEST_F(ExtractorSelection, DefaultSpecWithPSelectsOnlyMembersWithoutPath) {
    EXPECT_TRUE(Select(" -p", "FILE.TXT", 0));
    EXPECT_FALSE(Select(" -p", "DIR/FILE.TXT", 4));
}

// A member is selected when any one of the specs matches it.
TEST_F(ExtractorSelection, SeveralSpecsSelectTheUnion) {
    const char* tail = " *.DOC A*.TXT";
    EXPECT_TRUE(Select(tail, "X.DOC", 0));
    EXPECT_TRUE(Select(tail, "ABC.TXT", 0));
    EXPECT_FALSE(Select(tail, "B.TXT", 0));
}

// Until MarkMainHeaderSeen, SelectMember answers true even for a spec that matches nothing.
TEST_F(ExtractorSelection, MainHeaderIsSelectedWithoutLookingAtSpecs) {
    Select(" NOTHING.XYZ", "ARCHIVE.EXE", 0);
    StartWalk();
    EXPECT_TRUE(SelectMember());
    MarkMainHeaderSeen();
    EXPECT_FALSE(SelectMember());
}

}  // namespace
