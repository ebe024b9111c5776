// Parsing the command tail: tokens, switches, destination, file
// specifications, password, follow-up rules and the usage text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/module_mode.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

// Expected console text when a switch is rejected. It is compared byte for byte with CRLF line
// ends, so any change to the usage message must be made here too.
const char Usage[] =
    "Usage: archive.exe [-command] [-switch(s)] [directory\\] [file(s)]\r\n"
    "\r\n"
    "Running KEVRA without any command line arguments\r\n"
    "runs  an archive-dependent installation  program\r\n"
    "\r\n"
    "Commands:\r\n"
    "e: Extract files            v: Verbosely list contents\r\n"
    "l: List contents            x: eXtract files with pathname\r\n"
    "t: Test contents\r\n"
    "\r\n"
    "Switches:\r\n"
    "c: skip time stamp Check    n: only New files (not exist)\r\n"
    "f: Freshen existing files   p: match with Pathname\r\n"
    "g: unGarble with password   u: Update files (new + newer)\r\n"
    "i: no progress Indicator    y: assume Yes on queries\r\n"
    "                            3: suppress 32-bit arithmetic on 80386\r\n"
    "\r\n";

// Each test starts from a freshly reset simulated DOS memory and shared context.
class ExtractorCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
    }

    // Parses `text` as the tail; returns the exit code (-1: parsing returned).
    int Parse(const std::string& text) {
        // Resets again on every call, so the cases parsed in one loop never see flags, specs or a
        // password left by the previous case.
        memdos::Reset();
        ResetSharedContext();
        memdos::SetCommandTail(text);
        // The tail must be set before Run. Run yields -1 when the lambda returns normally, and
        // otherwise the exit code the parser ended with; the parser's result lands in `outcome`.
        return memdos::Run([this] { outcome = ParseCommandLine(dos::CommandTail()); });
    }

    // Built from pointer and length, so the test does not rely on a terminator after the
    // destination text.
    static std::string Destination() { return std::string(Command.OutputPath, Command.DestinationLength); }

    // Each FileSpec as "whole|name part".
    static std::vector<std::string> Specs() {
        std::vector<std::string> specs;
        for (uint16_t i = 0; i < Command.FileSpecCount; ++i)
            specs.push_back(std::string(Command.FileSpecList[i].Whole) + "|" + Command.FileSpecList[i].NamePart);
        return specs;
    }

    // Starts as InstallationMode, so tests expecting Walk see a value the parse actually set.
    ParseOutcome outcome = ParseOutcome::InstallationMode;
};

// One row of the token table. `flags` is compared with the whole of Shared.OptionFlags, so every
// bit the parser sets must be listed.
struct ParseCase {
    const char* tail;
    uint16_t flags;
    const char* destination;
    std::vector<std::string> specs;
    const char* password;  // nullptr: no g given
};

TEST_F(ExtractorCommandLine, TokensBecomeFlagsDestinationSpecsAndPassword) {
    // Only the letter right after a switch sign counts, except g, which takes the rest of the
    // token as the password. So ' -xyz' sets nothing and ' /y-n' sets only AssumeYes. A token
    // ending in a backslash or colon is the destination ('c:' is, 'c:d.e' is a spec with name part
    // 'd.e'). Characters such as tab or 0x01 separate tokens. With no spec, '*.*' is supplied.
    // Follow-up rules show in ' -n -c' against ' -n -f -c', where f clears SkipExistingNotOlder.
    const ParseCase cases[] = {
        {" -x", 0, "", {"*.*|*.*"}, nullptr},
        {" -e C:\\OUT\\ *.TXT", NoPaths, "C:\\OUT\\", {"*.TXT|*.TXT"}, nullptr},
        {" dir\\ a.b", 0, "dir\\", {"a.b|a.b"}, nullptr},
        {" *.c c:", 0, "c:", {"*.c|*.c"}, nullptr},
        {" -gSeCrEt x.txt", PasswordGiven, "", {"x.txt|x.txt"}, "SeCrEt"},
        {" -g", PasswordGiven, "", {"*.*|*.*"}, ""},
        {" -g\t-y", PasswordGiven | AssumeYes, "", {"*.*|*.*"}, ""},
        {" /gone /Gtwo", PasswordGiven, "", {"*.*|*.*"}, "two"},  // the last g counts
        {" -3 -i", No386 | NoProgress, "", {"*.*|*.*"}, nullptr},
        {" -f -c", SkipMissing | NoTimeCheck, "", {"*.*|*.*"}, nullptr},
        {" -c -f", SkipMissing | NoTimeCheck, "", {"*.*|*.*"}, nullptr},
        {" -u -c", SkipExistingNotOlder | NoTimeCheck, "", {"*.*|*.*"}, nullptr},
        {" -n -c", SkipExistingOlder | SkipExistingNotOlder | NoTimeCheck, "", {"*.*|*.*"}, nullptr},
        {" -n -f -c", SkipExistingOlder | SkipMissing | NoTimeCheck, "", {"*.*|*.*"}, nullptr},
        {" C:\\DIR\\*.TXT", 0, "", {"C:\\DIR\\*.TXT|*.TXT"}, nullptr},
        {" -xyz", 0, "", {"*.*|*.*"}, nullptr},
        {" /y-n", AssumeYes, "", {"*.*|*.*"}, nullptr},
        {" -t -", TestOnly, "", {"*.*|*.*"}, nullptr},  // a lone hyphen at the very end
        {" /l", ListOnly, "", {"*.*|*.*"}, nullptr},
        {" a\\ b: c\\", 0, "c\\", {"*.*|*.*"}, nullptr},  // a later destination replaces an earlier one
        {" -E -V -P -T", NoPaths | ListOnly | VerboseList | MatchPath | TestOnly, "", {"*.*|*.*"}, nullptr},
        {" -e -x", NoPaths, "", {"*.*|*.*"}, nullptr},
        {" e", 0, "", {"e|e"}, nullptr},  // a command needs its slash or hyphen
        {"a.b\tOUT\\ c:d.e\x01x/y", 0, "OUT\\", {"a.b|a.b", "c:d.e|d.e", "x/y|x/y"}, nullptr},
        {" dir/a.b", 0, "", {"dir/a.b|dir/a.b"}, nullptr},  // a slash is no directory separator
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("tail '") + c.tail + "'");
        // ASSERT ends the test at the first tail that exits instead of returning.
        ASSERT_EQ(Parse(c.tail), -1);
        EXPECT_EQ(outcome, ParseOutcome::Walk);
        EXPECT_EQ(Shared.OptionFlags, c.flags);
        EXPECT_EQ(Destination(), c.destination);
        EXPECT_EQ(Specs(), c.specs);
        if (c.password) {
            EXPECT_STREQ(Command.Password, c.password);
            EXPECT_EQ(Command.PasswordLength, std::string(c.password).size());
        } else {
            // Without a g switch the password length stays zero.
            EXPECT_EQ(Command.PasswordLength, 0);
        }
        // A valid tail prints nothing.
        EXPECT_EQ(memdos::Current().Console, "");
    }
}

TEST_F(ExtractorCommandLine, DirectoryPartIsTheTextInFrontOfTheNamePart) {
    ASSERT_EQ(Parse(" C:\\DIR\\*.TXT"), -1);
    const FileSpec& spec = Command.FileSpecList[0];
    // NamePart points into Whole, 7 characters in, the length of 'C:\DIR\'.
    EXPECT_EQ(spec.NamePart - spec.Whole, 7);
    EXPECT_EQ(std::string(spec.Whole, 7), "C:\\DIR\\");
}

TEST_F(ExtractorCommandLine, NothingAboveBlankMeansInstallationMode) {
    // Tails holding only characters at or below blank, including control codes 0x01 and 0x1F,
    // count as empty and select installation mode.
    for (const char* tail : {"", " ", "\t \t", "  \x01\x1F "}) {
        SCOPED_TRACE(std::string("tail '") + tail + "'");
        ASSERT_EQ(Parse(tail), -1);
        EXPECT_EQ(outcome, ParseOutcome::InstallationMode);
        EXPECT_EQ(Shared.OptionFlags, 0);
        EXPECT_EQ(memdos::Current().Console, "");
    }
}

TEST_F(ExtractorCommandLine, UnknownSwitchPrintsUsageAndEndsWithCode0) {
    // A switch sign followed by blank, tab, a control code or an unknown letter prints the usage
    // and exits with 0, even after valid switches and a password as in ' -y -gpw /?'.
    for (const char* tail : {" /?", " - x", " -s", " -x -q -y", " /\t", " -\x13", " -y -gpw /?"}) {
        SCOPED_TRACE(std::string("tail '") + tail + "'");
        EXPECT_EQ(Parse(tail), 0);
        EXPECT_EQ(memdos::Current().Console, Usage);
    }
}

TEST_F(ExtractorCommandLine, SwitchIReplacesTheProgressMarkForTheRun) {
    ASSERT_EQ(Parse(" -x"), -1);
    // After ' -x', entering command-line mode installs ShowProgressMark as the progress action.
    EnterCommandLineMode();
    EXPECT_EQ(Actions.ShowProgress, &ShowProgressMark);
    ASSERT_EQ(Parse(" -i"), -1);
    EnterCommandLineMode();
    // After ' -i' the progress action writes nothing to the console.
    Actions.ShowProgress();
    EXPECT_EQ(memdos::Current().Console, "");
}

TEST_F(ExtractorCommandLine, TextsStayValidAfterTheTailChanges) {
    ASSERT_EQ(Parse(" -gKey OUT\\ *.DOC"), -1);
    // Overwriting the tail after parsing must leave the password and spec texts intact, which
    // shows the parser copies them out of the tail.
    memdos::Current().Tail.assign(200, 'Z');
    EXPECT_STREQ(Command.Password, "Key");
    EXPECT_STREQ(Command.FileSpecList[0].Whole, "*.DOC");
}

TEST_F(ExtractorCommandLine, OverlongTailIsCutAtTheDosLimit) {
    std::string tail = " -g" + std::string(250, 'p');
    memdos::Reset();
    ResetSharedContext();
    // The tail is a length byte (here 253) followed by the text and a closing CR.
    memdos::Current().Tail.assign(1, 253);
    memdos::Current().Tail.insert(memdos::Current().Tail.end(), tail.begin(), tail.end());
    memdos::Current().Tail.push_back('\r');
    ASSERT_EQ(memdos::Run([this] { outcome = ParseCommandLine(dos::CommandTail()); }), -1);
    // The text is cut at MaxCommandText characters. The three characters of ' -g' then leave
    // MaxCommandText - 3 for the password.
    EXPECT_EQ(Command.PasswordLength, MaxCommandText - 3);
    EXPECT_EQ(std::string(Command.Password), std::string(MaxCommandText - 3, 'p'));
}

}  // namespace
