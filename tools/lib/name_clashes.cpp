/*
 * Finds pairs of members whose stored names collide on DOS: the same name, names differing only in
 * case, the same 8.3 key, or a file whose key is another member's parent directory. Each member is
 * checked against earlier ones through maps of name forms, and reports at most one clash, the
 * first that applies.
 */
#include "lib/name_clashes.h"

#include <unordered_map>

#include "lib/dos_names.h"

namespace kevra::tool {

namespace {

// The directories a stored name lies in: "A/B/C" -> "A", "A/B".
std::vector<std::string> Parents(const std::string& name) {
    std::vector<std::string> parents;
    // For "A/B/C" the slash at 1 gives "A", the one at 3 gives "A/B".
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1))
        parents.push_back(name.substr(0, slash));
    return parents;
}

}  // namespace

std::vector<NameClash> FindNameClashes(const std::vector<NamedMember>& members) {
    std::vector<NameClash> clashes;
    // emplace never overwrites, so each key keeps the first member's index.
    std::unordered_map<std::string, size_t> exact, folded, dos, directories;
    // Each member's parent directories under their DOS names, first.
    for (size_t i = 0; i < members.size(); ++i)
        for (const std::string& parent : Parents(members[i].storedName)) directories.emplace(DosFileKey(parent), i);

    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].storedName;
        std::string key = DosFileKey(name);
        auto seen = [&](std::unordered_map<std::string, size_t>& map, const std::string& k) -> const size_t* {
            auto [it, added] = map.emplace(k, i);
            return added ? nullptr : &it->second;
        };
        const size_t* other = nullptr;
        std::string why;
        // The checks short-circuit: after a clash, the later maps never receive that member's
        // keys.
        if ((other = seen(exact, name))) {
            why = "both are stored as " + name;
        } else if ((other = seen(folded, DosUpperCase(name)))) {
            why = "their names " + members[*other].storedName + " and " + name +
                  " differ only in case, which DOS does not tell apart";
        } else if ((other = seen(dos, key))) {
            why = "both become " + key + " on DOS, which keeps names to 8.3";
        } else if (!members[i].directory && directories.contains(key)) {
            other = &directories.at(key);
            why = "on DOS " + key + " would be both a file and a directory";
        }
        // The lower index comes first.
        if (other) clashes.push_back({std::min(*other, i), std::max(*other, i), why});
    }
    return clashes;
}

}  // namespace kevra::tool
