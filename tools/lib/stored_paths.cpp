/*
 * Turns a command-line path into a relative stored name. It drops "." and empty parts, strips
 * leading slashes, and removes everything up to the last ".." part, recording what it removed.
 */
#include "lib/stored_paths.h"

namespace kevra::tool {

StoredPath StoredPathOf(std::string_view argument) {
    StoredPath result;
    size_t at = 0;
    while (at < argument.size() && argument[at] == '/') ++at;
    if (at > 0) result.removed.push_back('/');
    while (at < argument.size()) {
        size_t end = argument.find('/', at);
        if (end == std::string_view::npos) end = argument.size();
        std::string_view part = argument.substr(at, end - at);
        // A ".." part discards the name built so far; "a/../b" becomes "b" with "a/../" removed.
        if (part == "..") {
            result.name.clear();
            result.removed = std::string(argument.substr(0, end)) + "/";
        } else if (!part.empty() && part != ".") {
            result.name = JoinStored(result.name, std::string(part));
        }
        at = end + 1;
    }
    return result;
}

std::string JoinStored(const std::string& directory, const std::string& name) {
    if (directory.empty()) return name;
    if (name.empty()) return directory;
    return directory + "/" + name;
}

}  // namespace kevra::tool
