// What an 80-column DOS screen shows for the bytes written through DOS
// function 02h, as UTF-8 text for a Linux terminal or pipe. The listing and
// other output are laid out for that screen and rely on its automatic wrap;
// shown byte for byte on a wider terminal or in a pipe their rows run
// together.
//
// The DOS console moves its cursor as follows, and so does the rendering:
// a character takes one column and a line end follows the 80th column (the
// screen's wrap); CR goes back to the first column; LF goes down one row and
// keeps the column; BS moves one column left (not past the first); TAB
// moves on to the next multiple of 8 with spaces; BEL beeps and takes no
// place. Every other byte, control characters included, is shown as its
// code page 437 glyph (0x01 ☺, 0x1B ←, 0x7F ⌂ ...).
#pragma once

#include <cstdint>
#include <string>

namespace hostterm {

constexpr unsigned ScreenColumns = 80;

// The code page 437 glyph DOS shows for `byte` (0x00 as a blank).
char32_t ScreenGlyph(uint8_t byte);

class DosScreen {
public:
    // A terminal beeps at BEL; a pipe or file gets nothing for it.
    explicit DosScreen(bool toTerminal) : toTerminal_(toTerminal) {}

    // Appends to `out` what the screen shows for `byte`.
    void Put(uint8_t byte, std::string& out);

private:
    void Show(char32_t glyph, std::string& out);

    bool toTerminal_;
    unsigned column_ = 0;
    // A CR moved the cursor to the first column; the text sent has not gone
    // there yet (an LF next needs only "\n").
    bool returnPending_ = false;
};

}  // namespace hostterm
