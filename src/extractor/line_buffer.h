// The module's one text buffer: the listing builds its rows in it, and
// installation mode its temporary file's path. No run uses both.
#pragma once

constexpr unsigned LineBufferSize = 120;

extern char LineBuffer[LineBufferSize];
