// The builder's rules for member names: paths as given (tar's way with a
// leading "/" and ".."), what DOS cannot create, what it cuts to 8.3, and
// which members would land on one file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/dos_names.h"
#include "lib/name_clashes.h"
#include "lib/stored_paths.h"

namespace {

using namespace kevra::tool;

// Each case gives an argument as typed, the stored name expected, and the leading text expected to
// be taken off. Repeated and trailing slashes collapse, "." parts vanish, a leading "/" moves into
// `removed`, and everything up to and including the last ".." part moves there too. For example,
// "a/../b" stores "b" and removes "a/../", while "/a/../b/.." removes all of itself and stores the
// empty name.
TEST(BuilderStoredPath, RelativeAsGivenWithLeadingPartsTakenOff) {
    struct Case {
        const char* argument;
        const char* name;
        // Any text that is taken off keeps its own trailing "/", as in "../../", so that it reads
        // as a path prefix.
        const char* removed;
    } cases[] = {
        {"sub/f.txt", "sub/f.txt", ""},
        {"a", "a", ""},
        {".", "", ""},
        {"./", "", ""},
        {"./sub/./f.txt", "sub/f.txt", ""},
        {"dist//x", "dist/x", ""},
        {"dist/", "dist", ""},
        {"/etc/hosts", "etc/hosts", "/"},
        {"///x", "x", "/"},
        {"../x", "x", "../"},
        {"../../x/y", "x/y", "../../"},
        {"a/../b", "b", "a/../"},
        {"/a/../b/..", "", "/a/../b/../"},
        {"..", "", "../"},
    };
    // The argument is streamed into each expectation so that a failing row names itself.
    for (const Case& c : cases) {
        StoredPath p = StoredPathOf(c.argument);
        EXPECT_EQ(p.name, c.name) << c.argument;
        EXPECT_EQ(p.removed, c.removed) << c.argument;
    }
}

// DosNameProblem is asked of one path part. It returns "" when DOS can create that part, and
// otherwise a message. Long names and extra dots pass because they are cut to 8.3 later. A device
// name is refused with or without an extension ("con.txt", "PRN."), but only as a whole base name:
// "CONSOLE.TXT", "COM10" and "LPT0" pass. Reserved punctuation, control characters, a leading dot
// and the empty part are each refused by their own rule.
TEST(BuilderDosNames, WhatDosCannotCreateIsNamedWithItsRule) {
    struct Case {
        const char* part;
        // This is only a piece of text that the message must contain, so the rest of the wording
        // may change.
        const char* ruleMentions;  // nullptr: DOS can create it
    } cases[] = {
        {"README.TXT", nullptr},
        {"readme.txt", nullptr},
        {"verylongname.text", nullptr},  // cut to 8.3, not refused
        {"a.b.c", nullptr},
        {"CONSOLE.TXT", nullptr},
        {"COM10", nullptr},
        {"LPT0", nullptr},
        {"CON", "device"},
        {"con.txt", "device"},
        {"Nul.tar.gz", "device"},
        {"aux", "device"},
        {"PRN.", "device"},
        {"COM1", "device"},
        {"lpt9.doc", "device"},
        {"CLOCK$", "device"},
        {"a*b", "*"},
        {"what?", "?"},
        {"a:b", ":"},
        {"x|y", "|"},
        {"x<y>", "<"},
        {"a+b.txt", "+"},
        {"a,b", ","},
        {"a;b", ";"},
        {"a=b", "="},
        {"[x]", "["},
        {"quote\"d", "\""},
        {"tab\there", "control character 09"},
        {".gitignore", "begin with"},
        {"", "begin with"},
    };
    for (const Case& c : cases) {
        std::string problem = DosNameProblem(c.part);
        if (c.ruleMentions == nullptr) {
            EXPECT_EQ(problem, "") << c.part;
        } else {
            EXPECT_NE(problem.find(c.ruleMentions), std::string::npos) << c.part << ": " << problem;
        }
    }
    // HostNameProblem takes a whole stored path with "/" between parts. It refuses a backslash
    // inside a part, and gives "" for the same path without one.
    EXPECT_NE(HostNameProblem("dir/a\\b.txt").find("backslash"), std::string::npos);
    EXPECT_EQ(HostNameProblem("dir/ab.txt"), "");
}

// IsDosName is true only when the name is already a valid 8.3 name, ignoring case. DosFileKey
// upper-cases the name and cuts it at the first dot to at most 8 and 3 characters. For example,
// "x.tar.gz" becomes "X.TAR" and "file.text" becomes "FILE.TEX". For paths, each part is cut on
// its own: "Documents/longdocumentname.html" becomes "DOCUMENT/LONGDOCU.HTM".
TEST(BuilderDosNames, EightThreeFormAndKey) {
    struct Case {
        const char* name;
        bool isDosName;
        const char* key;
    } cases[] = {
        {"README.TXT", true, "README.TXT"},
        {"readme.txt", true, "README.TXT"},
        {"A", true, "A"},
        {"longfilename.txt", false, "LONGFILE.TXT"},
        {"file.text", false, "FILE.TEX"},
        {"x.tar.gz", false, "X.TAR"},
        {"a b.txt", false, "A B.TXT"},
        {"README.", true, "README"},
        {"\x84pfel.txt", true, "\x8E" "PFEL.TXT"},  // code page 437: a umlaut folds to its capital
        {"dir/sub/name.txt", false, "DIR/SUB/NAME.TXT"},
        {"Documents/longdocumentname.html", false, "DOCUMENT/LONGDOCU.HTM"},
    };
    for (const Case& c : cases) {
        // IsDosName judges a single part, so rows that hold a "/" test only the key.
        if (std::string(c.name).find('/') == std::string::npos) {
            EXPECT_EQ(IsDosName(c.name), c.isDosName) << c.name;
        }
        EXPECT_EQ(DosFileKey(c.name), c.key) << c.name;
    }
}

// FindNameClashes reports pairs of members that would land on one DOS file. This happens with
// equal stored names, names that differ only in case, equal 8.3 keys, or a file whose name is also
// the directory of another member's path. The second field of a member marks a directory entry.
// That is why an "empty" directory and "EMPTY/file" agree, while two equal directory entries still
// clash.
TEST(BuilderNameClashes, SameNameCaseOnlyEightThreeAndFileAgainstDirectory) {
    struct Case {
        std::vector<NamedMember> members;
        // A real clash names two different indexes, so first == second means that no clash is
        // expected.
        size_t first, second;  // the clash expected; first == second: none
        const char* why;
    } cases[] = {
        {{{"a.txt"}, {"b.txt"}, {"sub/a.txt"}}, 0, 0, ""},
        {{{"a.txt"}, {"b.txt"}, {"a.txt"}}, 0, 2, "both are stored as a.txt"},
        {{{"Read.Me"}, {"READ.ME"}}, 0, 1, "differ only in case"},
        {{{"dir/x"}, {"DIR/X"}}, 0, 1, "differ only in case"},
        {{{"documentation1.txt"}, {"documentation2.txt"}}, 0, 1, "both become DOCUMENT.TXT"},
        {{{"long-directory-1/a"}, {"long-directory-2/a"}}, 0, 1, "both become LONG-DIR/A"},
        {{{"x.tar.gz"}, {"x.tar.bz2"}}, 0, 1, "both become X.TAR"},
        {{{"README"}, {"README."}}, 0, 1, "both become README"},
        {{{"docs"}, {"DOCS/readme"}}, 0, 1, "both a file and a directory"},
        {{{"DOCS/readme"}, {"docs"}}, 0, 1, "both a file and a directory"},
        {{{"empty", true}, {"EMPTY/file"}}, 0, 0, ""},  // a directory entry and a path through it agree
        {{{"empty", true}, {"empty", true}}, 0, 1, "both are stored as empty"},
        {{{"dir", true}, {"DIR", false}}, 0, 1, "differ only in case"},
    };
    for (const Case& c : cases) {
        std::vector<NameClash> clashes = FindNameClashes(c.members);
        // Every row has at least two members; their names label any failure.
        std::string names = c.members[0].storedName + " " + c.members[1].storedName;
        if (c.first == c.second) {
            EXPECT_TRUE(clashes.empty()) << names << ": " << (clashes.empty() ? "" : clashes[0].why);
            continue;
        }
        // ASSERT ends the test here, so clashes[0] below is never read from an empty result.
        ASSERT_EQ(clashes.size(), 1u) << names;
        EXPECT_EQ(clashes[0].first, c.first) << names;
        EXPECT_EQ(clashes[0].second, c.second) << names;
        EXPECT_NE(clashes[0].why.find(c.why), std::string::npos) << names << ": " << clashes[0].why;
    }
}

}  // namespace
