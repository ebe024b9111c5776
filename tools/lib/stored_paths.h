// Member names from the paths given on the command line, as tar makes them:
// stored as given, relative, with what would lead out of the extraction
// directory taken off.
#pragma once

#include <string>
#include <string_view>

namespace kevra::tool {

struct StoredPath {
    std::string name;     // "/" between parts; empty for the directory itself (".")
    std::string removed;  // the leading part taken off ("/", "../", "a/../"), empty if none
};

// The stored form of a path argument: "." parts and repeated "/" go without
// a word; a leading "/" and everything up to the last ".." part are taken
// off and named in `removed`, for a warning.
StoredPath StoredPathOf(std::string_view argument);

// "a" + "b" -> "a/b"; either may be empty.
std::string JoinStored(const std::string& directory, const std::string& name);

}  // namespace kevra::tool
