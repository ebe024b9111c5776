// ASCII letter folding, as DOS compares names: only a-z change.
#pragma once

inline char FoldToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }
