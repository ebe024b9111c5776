#include "platform/host/host_locate.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unordered_map>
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

// The names of the directory last looked through, by their folded form, for
// as long as its modification time says it is unchanged; the program's own
// changes there keep it up to date (NoteEntry). Extracting many new files
// into one directory so reads it once, not once per file. Another program's
// change in the very moment of one of ours can go unseen: it decides only
// under which spelling an existing name is found, never what is followed.
struct Listing {
    bool Valid = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Changed{};
    std::unordered_multimap<std::string, std::string> Names;
} listing;

bool IsListed(const struct stat& directory) {
    return listing.Valid && listing.Device == directory.st_dev && listing.Inode == directory.st_ino;
}

bool Unchanged(const struct stat& directory) {
    return IsListed(directory) && listing.Changed.tv_sec == directory.st_mtim.tv_sec &&
           listing.Changed.tv_nsec == directory.st_mtim.tv_nsec;
}

void ReadListing(int directory, const struct stat& info) {
    listing.Valid = false;
    listing.Names.clear();
    int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!entries) {
        if (fd >= 0) close(fd);
        return;
    }
    while (dirent* entry = readdir(entries)) listing.Names.emplace(hostpaths::FoldedName(entry->d_name), entry->d_name);
    closedir(entries);
    listing.Valid = true;
    listing.Device = info.st_dev;
    listing.Inode = info.st_ino;
    listing.Changed = info.st_mtim;  // as before the read: a change during it shows next time
}

// The entry of `directory` that a DOS name means. Only a name that is not
// there as spelt is looked for among the directory's entries.
std::string ResolveName(int directory, const std::string& wanted) {
    if (wanted == "..") return wanted;
    struct stat info;
    if (fstatat(directory, wanted.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) return wanted;
    if (fstat(directory, &info) != 0) return wanted;
    if (!Unchanged(info)) ReadListing(directory, info);
    std::vector<std::string> candidates;
    auto [first, last] = listing.Names.equal_range(hostpaths::FoldedName(wanted));
    for (auto it = first; it != last; ++it) candidates.push_back(it->second);
    std::string chosen = hostpaths::ChooseEntry(wanted, candidates);
    return chosen.empty() ? wanted : chosen;
}

}  // namespace

void SetDestination(std::string_view dosText) {
    destination.assign(dosText);
    destinationSet = true;
    destinationComponents = hostpaths::PathComponents(hostpaths::DosToHostPath(dosText)).size();
}

void NoteEntry(int directory, const std::string& name, bool present) {
    struct stat info;
    if (fstat(directory, &info) != 0 || !IsListed(info)) return;
    auto [first, last] = listing.Names.equal_range(hostpaths::FoldedName(name));
    auto it = first;
    while (it != last && it->second != name) ++it;
    if (present && it == last) listing.Names.emplace(hostpaths::FoldedName(name), name);
    if (!present && it != last) listing.Names.erase(it);
    listing.Changed = info.st_mtim;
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
