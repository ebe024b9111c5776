/*
 * Maps between DOS attribute bits and POSIX permissions: AttributesOf reads a stat, and
 * ModeWithAttributes computes a new mode using the umask from CurrentUmask.
 */
#include "platform/host/host_attributes.h"

namespace hostattributes {

bool IsReadOnlyFile(const struct stat& info) { return S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR); }

uint16_t AttributesOf(const struct stat& info) {
    if (S_ISDIR(info.st_mode)) return Directory;
    return static_cast<uint16_t>(Archive | (IsReadOnlyFile(info) ? ReadOnly : 0));
}

mode_t ModeWithAttributes(mode_t mode, uint16_t attributes, mode_t umask) {
    mode &= 07777;
    if (attributes & ReadOnly) return mode & ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    if (mode & S_IWUSR) return mode;
    mode_t writable = ((mode & S_IRUSR) ? S_IWUSR : 0) | ((mode & S_IRGRP) ? S_IWGRP : 0) |
                      ((mode & S_IROTH) ? S_IWOTH : 0);
    // Mode 0444 with umask 022 gains 0200 from the read bits, while 0020 and 0002 are masked off,
    // giving 0644.
    return mode | (writable & ~umask) | S_IWUSR;
}

mode_t CurrentUmask() {
    static const mode_t mask = [] {
        // The umask can only be read by setting it, so it is set back at once.
        mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

}  // namespace hostattributes
