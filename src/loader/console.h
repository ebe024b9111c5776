// Console services of the Loader. All output goes through DOS function 02h,
// one character per call, so DOS checks for Ctrl-C between characters.
#pragma once

// Prints a NUL-terminated text of at least one character; every line feed
// goes out as carriage return + line feed. A carriage return already in the
// text is passed unchanged.
void PrintText(const char* text);

void PrintNewline();  // carriage return, line feed
void PrintSpace();    // one space

// PrintText, then end the program with exit code 1. Adds no line end.
[[noreturn]] void ExitWithMessage(const char* text);
