// Texts of the header in hand, read within bounds: a damaged header may
// leave a text unterminated, and no text is read past the header buffer.
#pragma once

#include <stdint.h>

// Characters of `text` in front of its first NUL, looking no further than
// `limit`.
uint16_t BoundedLength(const char* text, const char* limit);

// The end of the header buffer: no text of the header in hand reaches it.
const char* HeaderTextLimit();

// The archive comment behind the main header's name; an empty text when
// there is none. The name's end is looked for within 512 bytes of NamePart.
const char* ArchiveComment();
