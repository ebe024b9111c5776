// Installation mode's temporary program on the host. The path may lie in a
// directory others can write to (TEMP): the file is made anew, never opened
// through a link or reused, and it can be run by its owner only.
#include <fcntl.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_dos.h"

dos::Result dos::CreateTemporary(const char* path) {
    std::string host = hostdos::HostPath(path);
    // A leftover of an earlier run goes first; unlink removes a link itself,
    // never what it points to. Whatever cannot be removed makes the create fail.
    unlink(host.c_str());
    int fd = open(host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) return {5, true};
    if (fd >= 0xFFFF) {
        close(fd);
        unlink(host.c_str());
        return {4, true};
    }
    return {static_cast<uint16_t>(fd), false};
}
