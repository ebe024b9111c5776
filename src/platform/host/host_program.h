// What `kevra` hands the program before it runs: the command tail, the
// environment block and the Loader's head block read from the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "loader/shared_context.h"

namespace hostprogram {

// `kevra [-C DIR] [--help] [--version] FILE [command tail...]`: the host's
// own options come before FILE (and `--` ends them, for a FILE beginning
// with '-'); everything behind FILE is the DOS command tail, untouched.
struct HostArguments {
    std::vector<std::string> directories;  // each -C DIR, in order
    bool help = false;
    bool version = false;
    std::string file;                       // empty when none was given
    std::vector<std::string> tail;
    std::string error;                      // set for an option kevra does not know
};
HostArguments ParseHostArguments(const std::vector<std::string>& arguments);

constexpr size_t MaxTailText = 126;  // DOS keeps 127 bytes for the text and its carriage return

// Builds the DOS command tail from the host arguments (UTF-8): joined with
// single spaces behind a leading space, as DOS passes " -x *.TXT"; no
// arguments give an empty tail. False, with `error` set, when an argument
// has no code page 437 form or the text would not fit.
bool BuildCommandTail(const std::vector<std::string>& arguments, std::vector<uint8_t>& tail, std::string& error);

// The environment block: every "NAME=value" string (in code page 437 where
// it has a form there, as it stands otherwise), a double NUL, the word 1 and
// the program's path. Strings that would make the block pass DOS's 32 KB
// are left out.
std::vector<uint8_t> BuildEnvironmentBlock(const char* const* environment, const std::string& programPath);

enum class ImageKind { SelfExtracting, PlainArchive, Foreign };

// Reads a file's first bytes: an MZ header whose Loader head block, right
// before the entry code, carries the Loader's texts (the block and the load
// image's end are filled in), or an ARJ archive (header id first), or
// something else.
ImageKind ReadImage(int fd, LoaderHead& head, uint32_t& loadImageEnd);

}  // namespace hostprogram
