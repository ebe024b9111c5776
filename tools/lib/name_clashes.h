// Members that would overwrite each other: the same stored name, names that
// differ only in case, names that DOS's 8.3 cut makes one, and a file whose
// name another member needs for a directory.
#pragma once

#include <string>
#include <vector>

namespace kevra::tool {

struct NamedMember {
    std::string storedName;  // code page 437, "/" between parts
    bool directory = false;
};

struct NameClash {
    size_t first, second;  // indexes into the list, first < second
    std::string why;       // for the user, with the names in code page 437
};

// Every clash among the members, at most one per member (the first it has).
std::vector<NameClash> FindNameClashes(const std::vector<NamedMember>& members);

}  // namespace kevra::tool
