// The l and v listing: the column header once per archive, one 80-column row
// per selected member, and the totals at the end of the run.
#pragma once

#include <stdint.h>

// Listed members and their size sums, kept across volumes. The volume
// check takes one off FileCount when a listed member continues in the next
// volume, whose piece is listed again.
extern uint32_t FileCount;
extern uint32_t TotalOriginal;
extern uint32_t TotalCompressed;

// With a volume's main header in hand: marks it seen and, on the first
// volume only, prints the archive comment and the column header and zeroes
// the totals. The walk then goes on to the next header.
void ListHeader();

// With a selected member's header in hand (Walk.Name and Walk.NamePart set):
// prints its row, counts it and sets Walk.ListedFlag. The walk then passes
// over the member's data.
void ListMember();

// The totals rule and line.
void ListTotals();

// Writes `value` in `base` (10 or 16, upper-case digits), right-aligned in
// at least `width` characters filled with `fill`; no terminator. Returns the
// position behind what it wrote.
char* FormatNumber(char* out, uint32_t value, uint8_t base, uint8_t width, char fill);

// Writes the 5-character ratio of compressed to original size ("0.733");
// returns the position behind it.
char* FormatRatio(char* out, uint32_t compressed, uint32_t original);

// Unsigned 32-bit quotient without a 64-bit or library division. The
// divisor is not 0.
uint32_t Divide32(uint32_t dividend, uint32_t divisor);
