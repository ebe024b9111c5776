/*
 * Turns bytes written to the DOS console into UTF-8 text: ScreenGlyph picks each byte's code page
 * 437 glyph, Put turns control bytes into cursor moves, and Show emits the glyph. They share
 * column_ and returnPending_, so a CR emits nothing until a glyph follows it.
 */
#include "platform/host/dos_screen.h"

#include "platform/host/host_paths.h"

namespace hostterm {
namespace {

// Code page 437's glyphs for 0x00-0x1F, 0x00 a blank.
constexpr char16_t LowGlyphs[] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
static_assert(sizeof LowGlyphs / sizeof LowGlyphs[0] == 0x20 + 1);
constexpr char32_t HouseGlyph = u'⌂';  // 0x7F

constexpr unsigned TabStop = 8;

}  // namespace

char32_t ScreenGlyph(uint8_t byte) {
    if (byte < 0x20) return LowGlyphs[byte];
    if (byte == 0x7F) return HouseGlyph;
    return hostpaths::Cp437ToUnicode(byte);
}

void DosScreen::Put(uint8_t byte, std::string& out) {
    switch (byte) {
    case '\a':
        if (toTerminal_) out += '\a';
        return;
    case '\r':
        if (column_ > 0) returnPending_ = true;
        column_ = 0;
        return;
    case '\n':
        // Down one row in the same column.
        out += '\n';
        // After the "\n" the host line starts in the first column, so these spaces bring it back
        // to column_.
        out.append(column_, ' ');
        returnPending_ = false;
        return;
    case '\b':
        if (column_ == 0) return;
        out += '\b';
        --column_;
        return;
    case '\t':
        // There is always at least one space: from column 5 three spaces reach 8, and from column
        // 8 eight spaces reach 16.
        do Show(' ', out);
        while (column_ % TabStop != 0);
        return;
    default:
        Show(ScreenGlyph(byte), out);
    }
}

void DosScreen::Show(char32_t glyph, std::string& out) {
    if (returnPending_) out += '\r';
    returnPending_ = false;
    hostpaths::AppendUtf8(glyph, out);
    if (++column_ == ScreenColumns) {  // the screen wraps onto the next row
        out += '\n';
        column_ = 0;
    }
}

}  // namespace hostterm
