#include "platform/host/host_locate.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_paths.h"
#include "platform/host/name_index.h"

namespace hostlocate {

// A directory found once and kept open for the paths that follow.
struct HeldDirectory {
    std::string Key;   // what was looked for (see Locate); empty when the slot is free
    int Fd = -1;
    std::string Path;  // the host path as resolved, with its closing "/"
    int Users = 0;     // Locations and pending files (Hold) using Fd now
    bool Kept = false; // found again by Key; when let go, its last user closes it
    unsigned LastUsed = 0;
};

namespace {

#ifdef O_PATH
constexpr int DirectoryOnly = O_PATH;  // enough to walk through, no read permission needed
#else
constexpr int DirectoryOnly = O_RDONLY;
#endif

std::string destination;
bool destinationSet = false;
size_t destinationComponents = 0;

// ---- Directories held open --------------------------------------------------

// Extraction works in a directory or two at a time (the destination's
// parent for its directories, the member's own); a few more cost nothing.
constexpr int HeldCount = 4;
HeldDirectory held[HeldCount];
unsigned useClock = 0;

// The last name resolved in a held directory, for a call that follows with
// the same path (extraction asks whether a file is there, then creates it).
// Good until the program changes a file (NoteEntry, ForgetNames) or waits
// (Settle): what another program changes meanwhile it might have changed a
// moment later as well.
struct ResolvedName {
    const HeldDirectory* Directory = nullptr;  // null: nothing kept
    std::string Wanted;
    std::string Name;
    int Lookup = -1;
    struct stat Info {};
} lastName;

void Free(HeldDirectory& slot) {
    if (slot.Fd >= 0) close(slot.Fd);
    slot = HeldDirectory{};
    if (lastName.Directory == &slot) lastName.Directory = nullptr;
}

HeldDirectory* FindHeld(const std::string& key) {
    for (HeldDirectory& slot : held)
        if (slot.Kept && slot.Key == key) return &slot;
    return nullptr;
}

// Keeps `fd` under `key`, in the slot used longest ago that no Location
// holds; null (the descriptor stays the caller's) when every slot is held.
HeldDirectory* Keep(std::string key, int fd, const std::string& path) {
    HeldDirectory* chosen = nullptr;
    for (HeldDirectory& slot : held)
        if (slot.Users == 0 && (!chosen || !slot.Kept || (chosen->Kept && slot.LastUsed < chosen->LastUsed)))
            chosen = &slot;
    if (!chosen) return nullptr;
    Free(*chosen);
    chosen->Key = std::move(key);
    chosen->Fd = fd;
    chosen->Path = path;
    chosen->Kept = true;
    return chosen;
}

void Release(HeldDirectory& slot) {
    if (--slot.Users == 0 && !slot.Kept) Free(slot);
}

// ---- The names of the directory last looked through -------------------------
//
// A name not there as spelt may be there in another case. Which names the
// directory holds is read once and kept (hostnames, in fixed memory) for as
// long as its modification time says it is unchanged, so that extracting
// many new files into one directory reads it once, not once per file. The
// program's own changes go into the names as they are made (NoteEntry), and
// the next change of the modification time is taken for theirs. Another
// program's change in that interval passes for the program's own: it
// decides only under which spelling an existing name is found, never what
// is followed.
struct Listing {
    bool Valid = false;
    bool Unconfirmed = false;  // the program changed a directory since Changed was read
    int Fd = -1;               // the directory listed, to confirm Changed before a wait
    dev_t Device = 0;
    ino_t Inode = 0;
    timespec Changed{};
} listing;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

// Whether the names read are still those of `directory`.
bool ListingCurrent(const struct stat& directory) {
    if (!listing.Valid || listing.Device != directory.st_dev || listing.Inode != directory.st_ino) return false;
    if (SameTime(listing.Changed, directory.st_mtim)) return true;
    if (!listing.Unconfirmed) return false;
    listing.Changed = directory.st_mtim;
    listing.Unconfirmed = false;
    return true;
}

// Calls `visit` with each entry name of `directory`; false when it cannot be read.
template <typename Visit>
bool ReadEntries(int directory, Visit visit) {
    int fd = openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* entries = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!entries) {
        if (fd >= 0) close(fd);
        return false;
    }
    while (dirent* entry = readdir(entries)) visit(entry->d_name);
    closedir(entries);
    return true;
}

void ReadListing(int directory, const struct stat& info) {
    listing.Valid = listing.Unconfirmed = false;
    if (listing.Fd >= 0) close(listing.Fd);
    listing.Fd = -1;
    hostnames::Clear();
    if (!ReadEntries(directory, [](const char* name) { hostnames::Add(name); })) return;
    listing.Fd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (listing.Fd < 0) return;
    listing.Valid = true;
    listing.Device = info.st_dev;
    listing.Inode = info.st_ino;
    listing.Changed = info.st_mtim;  // as before the read: a change during it shows next time
}

// The entry of `directory` that a DOS name means. Only a name that is not
// there as spelt is looked for among the directory's entries. `lookup` gets
// what lstat said of the name returned (0 with `info`, or an errno), or -1.
std::string ResolveName(int directory, const std::string& wanted, int& lookup, struct stat& info) {
    lookup = -1;
    if (wanted == "..") return wanted;
    if (fstatat(directory, wanted.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        lookup = 0;
        return wanted;
    }
    lookup = errno;
    if (errno != ENOENT) return wanted;
    struct stat dir;
    if (fstat(directory, &dir) != 0) return wanted;
    if (!ListingCurrent(dir))
        ReadListing(directory, dir);
    else if (listing.Fd < 0)  // let go at the last wait
        listing.Fd = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (!listing.Valid) return wanted;
    std::vector<std::string> candidates;
    if (hostnames::Find(wanted, candidates) == hostnames::Answer::Unknown) {
        const std::string folded = hostpaths::FoldedName(wanted);
        ReadEntries(directory, [&](const char* name) {
            if (hostpaths::FoldedName(name) == folded) candidates.emplace_back(name);
        });
    }
    std::string chosen = hostpaths::ChooseEntry(wanted, candidates);
    if (chosen.empty()) return wanted;
    lookup = -1;  // another name than the one looked at
    return chosen;
}

}  // namespace

void SetDestination(std::string_view dosText) {
    if (destinationSet && dosText == destination) return;
    destination.assign(dosText);
    destinationSet = true;
    destinationComponents = hostpaths::PathComponents(hostpaths::DosToHostPath(dosText)).size();
}

void NoteEntry(const std::string& name, bool present) {
    if (present)
        hostnames::Add(name);
    else
        hostnames::Remove(name);
    NoteChange();
}

void NoteChange() {
    listing.Unconfirmed = true;
    ForgetNames();
}

void ForgetNames() { lastName.Directory = nullptr; }

void Settle() {
    ForgetNames();
    for (HeldDirectory& slot : held) {
        if (slot.Users == 0)
            Free(slot);
        else
            slot.Kept = false;
    }
    if (listing.Valid && listing.Unconfirmed) {
        struct stat info;
        listing.Valid = fstat(listing.Fd, &info) == 0 && info.st_dev == listing.Device && info.st_ino == listing.Inode;
        listing.Changed = info.st_mtim;
        listing.Unconfirmed = false;
    }
    // The names stay, the directory known by its device and inode; its
    // descriptor would only take a low number from a child's channel.
    if (listing.Fd >= 0) close(listing.Fd);
    listing.Fd = -1;
}

Location::Location(Location&& other) noexcept
    : Directory(other.Directory), Name(std::move(other.Name)), FollowName(other.FollowName), Error(other.Error),
      Path(std::move(other.Path)), held_(other.held_), nameLookup_(other.nameLookup_), nameInfo_(other.nameInfo_) {
    other.Directory = -1;
    other.held_ = nullptr;
}

Location::~Location() {
    if (held_)
        Release(*held_);
    else if (Directory >= 0)
        close(Directory);
}

int Location::StatFlags() const { return FollowName ? 0 : AT_SYMLINK_NOFOLLOW; }

int Location::Stat(struct stat& info) const {
    // A missing name is missing either way; one that is no link is the same
    // whether links are followed or not.
    if (nameLookup_ > 0) return nameLookup_;
    if (nameLookup_ == 0 && (!FollowName || !S_ISLNK(nameInfo_.st_mode))) {
        info = nameInfo_;
        return 0;
    }
    return fstatat(Directory, Name.c_str(), &info, StatFlags()) == 0 ? 0 : errno;
}

int Hold(Location& at) {
    if (at.held_) {
        ++at.held_->Users;
        return at.held_->Fd;
    }
    int fd = at.Directory;  // the Location's own: it passes to the holder
    at.Directory = -1;
    return fd;
}

void LetGo(int directory) {
    if (directory < 0) return;
    for (HeldDirectory& slot : held)
        if (slot.Fd == directory && slot.Users > 0) return Release(slot);
    close(directory);
}

namespace {

// A DOS path as host components, and how many of them (from the first) a
// link may stand for.
struct HostComponents {
    bool Absolute;
    std::vector<std::string> Names;
    size_t Followed;
};

HostComponents Split(std::string_view dosPath, Links links) {
    std::string host = hostpaths::DosToHostPath(dosPath);
    HostComponents path{!host.empty() && host.front() == '/', hostpaths::PathComponents(host), 0};
    path.Followed = path.Names.size();
    if (links == Links::NotBelowDestination && destinationSet && dosPath.substr(0, destination.size()) == destination)
        path.Followed = destinationComponents;
    return path;
}

// What a directory of its first `count` components is held by.
std::string KeyOf(const HostComponents& path, size_t count) {
    std::string key(1, path.Absolute ? '/' : '.');
    key += std::to_string(path.Followed < count ? path.Followed : count);
    for (size_t i = 0; i < count; ++i) {
        key += '/';
        key += path.Names[i];
    }
    return key;
}

}  // namespace

bool IsHeld(std::string_view dosPath, Links links) {
    HostComponents path = Split(dosPath, links);
    return !path.Names.empty() && FindHeld(KeyOf(path, path.Names.size())) != nullptr;
}

Location Locate(std::string_view dosPath, Links links) {
    HostComponents path = Split(dosPath, links);
    const bool absolute = path.Absolute;
    const std::vector<std::string>& components = path.Names;
    const size_t followed = path.Followed;

    Location at;
    if (components.empty()) {
        at.Directory = open(absolute ? "/" : ".", DirectoryOnly | O_DIRECTORY | O_CLOEXEC);
        if (at.Directory < 0) at.Error = errno;
        at.Name = ".";
        at.Path = absolute ? "/" : ".";
        return at;
    }

    // The directory part is known by its host components and by how many of
    // them a link may stand for.
    size_t directories = components.size() - 1;
    std::string key = KeyOf(path, directories);
    HeldDirectory* found = FindHeld(key);
    if (found) {
        at.Directory = found->Fd;
        at.Path = found->Path;
    } else {
        at.Path = absolute ? "/" : "";
        at.Directory = open(absolute ? "/" : ".", DirectoryOnly | O_DIRECTORY | O_CLOEXEC);
        if (at.Directory < 0) at.Error = errno;
        for (size_t i = 0; i < directories; ++i) {
            int lookup;
            struct stat info;
            std::string name = at.Error ? components[i] : ResolveName(at.Directory, components[i], lookup, info);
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
        if (!at.Error) found = Keep(std::move(key), at.Directory, at.Path);
    }
    if (found) {
        found->LastUsed = ++useClock;
        ++found->Users;
        at.held_ = found;
    }
    const std::string& wanted = components.back();
    if (found && lastName.Directory == found && lastName.Wanted == wanted) {
        at.Name = lastName.Name;
        at.nameLookup_ = lastName.Lookup;
        at.nameInfo_ = lastName.Info;
    } else {
        at.Name = at.Error ? wanted : ResolveName(at.Directory, wanted, at.nameLookup_, at.nameInfo_);
        if (found) lastName = {found, wanted, at.Name, at.nameLookup_, at.nameInfo_};
    }
    at.FollowName = components.size() <= followed;
    at.Path += at.Name;
    return at;
}

}  // namespace hostlocate
