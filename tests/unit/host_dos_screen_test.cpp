// The rendered console: what an 80-column DOS screen shows for console
// bytes, as text for a Linux terminal or pipe.
#include <gtest/gtest.h>

#include <string>

#include "platform/host/dos_screen.h"

namespace {

using hostterm::DosScreen;

// Each byte goes through one DosScreen in order, so the column it keeps carries across the whole
// string, and Put appends what is shown to out. The cast to uint8_t stops bytes from 0x80 up from
// reaching Put as negative chars. With toTerminal left false, the text is laid out as for a pipe.
std::string Render(const std::string& bytes, bool toTerminal = false) {
    DosScreen screen(toTerminal);
    std::string out;
    for (char c : bytes) screen.Put(static_cast<uint8_t>(c), out);
    return out;
}

// Repeats text count times, so a count of 0 or less gives an empty string. It is needed for
// multibyte UTF-8 glyphs such as "←", which std::string(n, c) cannot repeat.
std::string Times(int count, const std::string& text) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

TEST(DosScreen, ShowsWhatTheDosScreenShows) {
    const std::string x80(80, 'x'), x79(79, 'x');
    struct Case {
        const char* what;
        std::string bytes, shown;
    };
    // Each case gets a fresh screen through Render, so no case starts at the column where the one
    // before it ended. For example, in "80 characters and CR LF leave an empty row" the 80th x
    // wraps to a new row, and then CR LF ends that still empty row, so two newlines come before z.
    const Case cases[] = {
        {"CR LF ends a row", "AB\r\nCD\r\n", "AB\nCD\n"},
        {"79 characters and CR LF", x79 + "\r\n", x79 + "\n"},
        {"a line end right after the 80th column", x80 + "y", x80 + "\ny"},
        {"80 characters and CR LF leave an empty row", x80 + "\r\nz", x80 + "\n\nz"},
        {"160 characters are two rows", x80 + x80, x80 + "\n" + x80 + "\n"},
        {"LF alone keeps the column", "ab\ncd", "ab\n  cd"},
        {"CR alone goes back to the row's start", "abc\rX", "abc\rX"},
        {"CR in the first column does nothing", "\rX\r\rY", "X\rY"},
        {"TAB to the next multiple of 8", "\tX|ab\tY", "        X|ab    Y"},
        {"TAB at column 8 moves a whole stop", "12345678\tZ", "12345678        Z"},
        {"TAB near the end wraps", std::string(76, 'x') + "\tY", std::string(76, 'x') + "    \nY"},
        {"BS moves one column left", "ab\bc", "ab\bc"},
        {"BS in the first column stays", "\bX", "X"},
        {"BS is counted: 80 characters after it wrap", "a\b" + x80, "a\b" + x80 + "\n"},
        {"BEL takes no place", "a\ab", "ab"},
        {"control characters as their glyphs", std::string("\x01\x02\x03\x04\x1B\x0E\x00\x7F", 8),
         "☺☻♥♦←♫ ⌂"},
        {"all other controls", "\x05\x06\x0B\x0C\x0F\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1A\x1C\x1D\x1E\x1F",
         "♣♠♂♀☼►◄↕‼¶§▬↨↑↓→∟↔▲▼"},
        {"a glyph takes one column", Times(80, "\x1B") + "z", Times(80, "←") + "\nz"},
        {"code page 437's upper half", "\xAF \xC4\xB3\x8E\xE1\xFF", "» ─│Äß\u00A0"},
        // The listing's heading, its rule and a row, each 80 columns wide.
        {"rows laid out for the wrap", x80 + std::string(80, '\xC4') + "NUM.TXT",
         x80 + "\n" + Times(80, "─") + "\nNUM.TXT"},
    };
    for (const Case& c : cases) EXPECT_EQ(Render(c.bytes), c.shown) << c.what;
}

// The same bytes give a BEL on the terminal form and drop it on the pipe form; in neither case
// does it take a column.
TEST(DosScreen, TerminalBeepsAtBel) {
    EXPECT_EQ(Render("CRC Error\a", true), "CRC Error\a");
    EXPECT_EQ(Render("CRC Error\a", false), "CRC Error");
}

}  // namespace
