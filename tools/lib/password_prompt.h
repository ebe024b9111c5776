// The password for -g -: from a terminal typed twice without echo, from
// anything else one line.
#pragma once

#include <string>

namespace kevra::tool {

// Reads the password from standard input. On a terminal the prompts go to
// standard error, echo is off while typing (and back on however the program
// ends), and the two entries must agree. False with `error` set when they
// do not or nothing could be read.
bool ReadPassword(std::string& password, std::string& error);

}  // namespace kevra::tool
