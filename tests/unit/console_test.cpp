// The Loader's console services, byte for byte.
#include <gtest/gtest.h>

#include "loader/console.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

struct ConsoleCase {
    const char* text;
    const char* expected;
};

class ConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
    }
};

// PrintText writes a CR before every LF even when the text already has one, so "\r\n" becomes
// "\r\r\n".
TEST_F(ConsoleTest, PrintTextPrecedesEachLineFeedWithCarriageReturn) {
    const ConsoleCase cases[] = {
        {"\n", "\r\n"},                // a line feed alone
        {"a\nb", "a\r\nb"},            // inside a text
        {"\r\n", "\r\r\n"},            // a stored CR passes unchanged
        {"x", "x"},                    // one character
        {"\n\n", "\r\n\r\n"},          // two in a row
        {"KEVRA Small\n", "KEVRA Small\r\n"},
    };
    for (const ConsoleCase& c : cases) {
        // Console output builds up across calls, so it is cleared before each case.
        memdos::Current().Console.clear();
        PrintText(c.text);
        EXPECT_EQ(memdos::Current().Console, c.expected) << "text: " << c.text;
    }
}

TEST_F(ConsoleTest, NewlineAndSpaceAreExact) {
    PrintNewline();
    PrintSpace();
    EXPECT_EQ(memdos::Current().Console, "\r\n ");
}

TEST_F(ConsoleTest, ExitWithMessageLeavesCursorBehindTextWithCode1) {
    // memdos::Run returns the exit code. ExitWithMessage prints its text with no line end and
    // exits with code 1.
    int code = memdos::Run([] { ExitWithMessage("REN to KV.EXE"); });
    EXPECT_EQ(code, 1);
    EXPECT_EQ(memdos::Current().Console, "REN to KV.EXE");
}

TEST_F(ConsoleTest, TwoPieceMessagesReadAsOneText) {
    int code = memdos::Run([] {
        PrintText("Header");
        ExitWithMessage(ErrorText());
    });
    EXPECT_EQ(code, 1);
    // ErrorText begins with a space and ends with a bell, so "Header" followed by it reads as one
    // line.
    EXPECT_EQ(memdos::Current().Console, "Header Error\a");
}

TEST_F(ConsoleTest, LoaderTextsShareTheirEnds) {
    EXPECT_STREQ(FallbackName(), "KV.EXE");
    EXPECT_STREQ(ErrorText(), " Error\a");
    EXPECT_STREQ(NewlineText(), "\n");
    EXPECT_STREQ(Head.SfxText, "SFX");
}

}  // namespace
