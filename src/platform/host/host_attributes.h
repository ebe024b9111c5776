// DOS attributes on the host's permissions: read-only is the lack of the
// owner's write permission.
#pragma once

#include <cstdint>
#include <sys/stat.h>

namespace hostattributes {

constexpr uint16_t ReadOnly = 0x01;
constexpr uint16_t Directory = 0x10;
constexpr uint16_t Archive = 0x20;

bool IsReadOnlyFile(const struct stat& info);

// What function 43h reports: a directory, or a file (the archive bit, and
// read-only without the owner's write permission). Anything else that is not
// a directory, a link not followed included, reports as a file.
uint16_t AttributesOf(const struct stat& info);

// The permissions that setting `attributes` gives a file of `mode`: read-only
// removes all write permission; otherwise write permission comes back for
// whoever may read, within `umask`, and always for the owner.
mode_t ModeWithAttributes(mode_t mode, uint16_t attributes, mode_t umask);

// The process's umask (the program never changes it: read once).
mode_t CurrentUmask();

}  // namespace hostattributes
