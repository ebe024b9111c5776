// DOS paths found on the host, one component at a time from a directory held
// open: each name resolved as DOS resolves it (the exact spelling first, else
// the one entry that differs only in case), and symbolic links below the
// extraction's destination never followed.
//
// A directory once found stays open for the paths that follow (an archive's
// members mostly share a few), so a path in it costs no walk. What such a
// descriptor reaches is the directory that was found, whatever another
// program renames meanwhile: nothing it holds is a link. The directories
// held are let go (Settle) whenever the program waits for someone else: a
// key, an installation program, one of its service calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace hostlocate {

// Extraction's output paths begin with the destination the user typed (its
// DOS text). Along those components links are followed as the user meant
// them; every component after them, and the last one, must be what it is.
void SetDestination(std::string_view dosText);

enum class Links {
    Follow,           // every link (the archive, its volumes, the program)
    NotBelowDestination,  // none after the destination, for paths that begin with it
};

struct HeldDirectory;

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

    // fstatat of the last component with StatFlags(): 0, or an errno. The
    // lookup made while resolving the name serves when it asked the same.
    int Stat(struct stat& info) const;

private:
    friend Location Locate(std::string_view, Links);
    friend int Hold(Location&);
    HeldDirectory* held_ = nullptr;  // the shared descriptor, or null when Directory is the Location's own
    int nameLookup_ = -1;            // lstat of Name while resolving: 0, an errno, or -1 not asked
    struct stat nameInfo_ {};
};

Location Locate(std::string_view dosPath, Links links);

// Whether `dosPath` names a directory held open: found, and so there, a
// moment ago.
bool IsHeld(std::string_view dosPath, Links links);

// Keeps the directory of `at` open after `at` is gone, for a file that
// stays there; returns its descriptor, to be let go by LetGo.
int Hold(Location& at);
void LetGo(int directory);

// The program has just made (`present`) or removed the entry `name` in a
// directory. The directory's names as last read stay valid: the change in
// its modification time that follows is the program's own. Only the
// program's own changes may be noted; any other shows in the modification
// time, and the names are read again.
void NoteEntry(const std::string& name, bool present);

// The same for a change no name needs to be found by: the program's own
// temporary names.
void NoteChange();

// The program has changed a file's permissions: what it learnt of names is
// looked at again.
void ForgetNames();

// The program waits for someone else, who may change the directories: those
// held open are let go and found again by name, and the directory's names
// are read again if anything changed them.
void Settle();

}  // namespace hostlocate
