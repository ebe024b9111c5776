// The end of a DOS environment block, as both the host edition and the
// in-memory DOS of the tests build one: after the strings (each closed by a
// NUL) an empty string, then the word 1 and the program's own path, which
// the Loader reads to find its file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// `block` holds the strings so far, each with its NUL.
inline void FinishEnvironmentBlock(std::vector<uint8_t>& block, const std::string& programPath) {
    if (block.empty()) block.push_back(0);  // no strings: the block begins with the double NUL
    block.push_back(0);
    block.push_back(1);
    block.push_back(0);
    block.insert(block.end(), programPath.begin(), programPath.end());
    block.push_back(0);
}

}  // namespace platform
