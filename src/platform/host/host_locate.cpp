#include "platform/host/host_locate.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_paths.h"

namespace hostlocate {
namespace {

#ifdef O_PATH
constexpr int DirectoryOnly = O_PATH;  // enough to walk through, no read permission needed
#else
constexpr int DirectoryOnly = O_RDONLY;
#endif

std::string destination;
bool destinationSet = false;
size_t destinationComponents = 0;

// The entry of `directory` that a DOS name means. Only a name that is not
// there as spelt is looked for among the directory's entries.
std::string ResolveName(int directory, const std::string& wanted) {
    if (wanted == "..") return wanted;
    struct stat info;
    if (fstatat(directory, wanted.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return wanted;
    int listing = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!entries) {
        if (listing >= 0) close(listing);
        return wanted;
    }
    std::vector<std::string> candidates;
    while (dirent* entry = readdir(entries))
        if (hostpaths::SameNameIgnoringCase(entry->d_name, wanted)) candidates.emplace_back(entry->d_name);
    closedir(entries);
    std::string chosen = hostpaths::ChooseEntry(wanted, candidates);
    return chosen.empty() ? wanted : chosen;
}

}  // namespace

void SetDestination(std::string_view dosText) {
    destination.assign(dosText);
    destinationSet = true;
    destinationComponents = hostpaths::PathComponents(hostpaths::DosToHostPath(dosText)).size();
}

Location::Location(Location&& other) noexcept
    : Directory(other.Directory), Name(std::move(other.Name)), FollowName(other.FollowName), Error(other.Error),
      Path(std::move(other.Path)) {
    other.Directory = -1;
}

Location::~Location() {
    if (Directory >= 0) close(Directory);
}

int Location::StatFlags() const { return FollowName ? 0 : AT_SYMLINK_NOFOLLOW; }

Location Locate(std::string_view dosPath, Links links) {
    std::string host = hostpaths::DosToHostPath(dosPath);
    bool absolute = !host.empty() && host.front() == '/';
    std::vector<std::string> components = hostpaths::PathComponents(host);
    size_t followed = components.size();
    if (links == Links::NotBelowDestination && destinationSet && dosPath.substr(0, destination.size()) == destination)
        followed = destinationComponents;

    Location at;
    at.Path = absolute ? "/" : "";
    at.Directory = open(absolute ? "/" : ".", DirectoryOnly | O_DIRECTORY | O_CLOEXEC);
    if (at.Directory < 0) at.Error = errno;
    if (components.empty()) {
        at.Name = ".";
        at.Path = absolute ? "/" : ".";
        return at;
    }
    for (size_t i = 0; i + 1 < components.size(); ++i) {
        std::string name = at.Error ? components[i] : ResolveName(at.Directory, components[i]);
        at.Path += name + "/";
        if (at.Error) continue;
        int next = openat(at.Directory, name.c_str(),
                          DirectoryOnly | O_DIRECTORY | O_CLOEXEC | (i < followed ? 0 : O_NOFOLLOW));
        if (next < 0) {
            // A link where none may be followed is no directory to DOS.
            at.Error = errno == ELOOP ? ENOTDIR : errno;
            continue;
        }
        close(at.Directory);
        at.Directory = next;
    }
    at.Name = at.Error ? components.back() : ResolveName(at.Directory, components.back());
    at.FollowName = components.size() <= followed;
    at.Path += at.Name;
    return at;
}

}  // namespace hostlocate
