// The time stamps a build can be told to use, so that two builds of the
// same inputs give the same bytes: SOURCE_DATE_EPOCH for the archive's own
// stamp, and --mtime DATE, as tar takes it, for every stamp.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

namespace kevra::tool {

// SOURCE_DATE_EPOCH: decimal seconds since 1970-01-01 00:00:00 UTC.
bool ParseSourceDateEpoch(std::string_view text, std::time_t& t);

// --mtime DATE: "@SECONDS"; "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or
// "YYYY-MM-DD HH:MM:SS" in local time ("T" may stand for the space); or,
// when it begins with "/" or ".", the name of a file whose modification
// time is taken. False with `error` set when DATE is none of these.
bool ParseMtime(std::string_view text, std::time_t& t, std::string& error);

}  // namespace kevra::tool
