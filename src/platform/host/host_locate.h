// DOS paths found on the host, one component at a time from a directory held
// open: each name resolved as DOS resolves it (the exact spelling first, else
// the one entry that differs only in case), and symbolic links below the
// extraction's destination never followed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostlocate {

// Extraction's output paths begin with the destination the user typed (its
// DOS text). Along those components links are followed as the user meant
// them; every component after them, and the last one, must be what it is.
void SetDestination(std::string_view dosText);

enum class Links {
    Follow,           // every link (the archive, its volumes, the program)
    NotBelowDestination,  // none after the destination, for paths that begin with it
};

// Where a DOS path lies: the directory that holds its last component, held
// open, and that component's name there.
struct Location {
    int Directory = -1;
    std::string Name;        // the last component's host name; "." for a directory itself
    bool FollowName = true;  // a link standing at Name may be followed
    int Error = 0;           // errno when a directory on the way cannot be entered
    std::string Path;        // the host path as resolved, for messages and for exec

    Location() = default;
    Location(Location&& other) noexcept;
    Location& operator=(Location&&) = delete;
    ~Location();

    // fstatat flags for the last component.
    int StatFlags() const;
};

Location Locate(std::string_view dosPath, Links links);

// The program has just made (`present`) or removed the entry `name` in
// `directory`: a listing kept of that directory stays valid. Only the
// program's own changes may be noted; any other shows in the directory's
// modification time, and the listing is read again.
void NoteEntry(int directory, const std::string& name, bool present);

}  // namespace hostlocate
