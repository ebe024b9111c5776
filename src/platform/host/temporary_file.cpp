#include "platform/host/temporary_file.h"

#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_terminal.h"

namespace hosttemp {
namespace {

// Plain buffers: a signal handler reads them.
char claimedDosPath[256];  // the DOS path the core named the program by
bool claimed = false;
char directory[PATH_MAX];  // the private directory, for its final rmdir
int directoryFd = -1;
char name[NAME_MAX + 1];
bool present = false;  // the program exists in the directory

bool Copy(char* to, size_t size, const std::string& from) {
    if (from.size() >= size) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

void RemoveAtSignalOrExit() { RemoveTemporaryProgram(); }

// A directory this user alone can enter and change.
bool IsPrivateDirectory(int fd) {
    struct stat info;
    return fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

}  // namespace

bool IsTemporaryProgram(const char* dosPath) { return claimed && std::strcmp(dosPath, claimedDosPath) == 0; }

bool RemoveTemporaryProgram() {
    hostterm::SignalsHeld held;
    bool removed = false;
    if (present) removed = unlinkat(directoryFd, name, 0) == 0;
    present = false;
    if (directoryFd >= 0) {
        close(directoryFd);
        directoryFd = -1;
        // By name: a directory cannot be removed through a descriptor. What
        // stands under that name now is at most an empty directory.
        rmdir(directory);
    }
    return removed;
}

int DirectoryDescriptor() { return present ? directoryFd : -1; }
const char* DirectoryPath() { return directory; }
const char* ProgramName() { return present ? name : nullptr; }

void ForgetInChild() {
    claimed = present = false;
    directoryFd = -1;
}

}  // namespace hosttemp

dos::Result dos::CreateTemporary(const char* path) {
    using namespace hosttemp;
    RemoveTemporaryProgram();  // one program a run
    std::string host = hostdos::HostPath(path);
    size_t slash = host.rfind('/');
    std::string parent = slash == std::string::npos ? "." : host.substr(0, slash);
    std::string file = slash == std::string::npos ? host : host.substr(slash + 1);
    if (file.empty() || !Copy(claimedDosPath, sizeof claimedDosPath, path)) return {2, true};

    static bool cleanupRegistered = false;
    if (!cleanupRegistered) {
        cleanupRegistered = true;
        std::atexit(RemoveAtSignalOrExit);
        hostterm::AddSignalCleanup(RemoveAtSignalOrExit);
    }
    hostterm::SignalsHeld held;
    claimed = true;  // from here on the path never reaches a file of that name in TEMP
    if (!Copy(name, sizeof name, file)) return {3, true};
    // Another user may move the new directory aside and put one of theirs
    // in its place before it is opened: then it is made anew. On a loaded
    // machine a watcher wins that race several times running, so the limit
    // is generous; it only bounds a run against an attacker who always wins.
    for (int attempt = 0; directoryFd < 0 && attempt < 100; ++attempt) {
        if (!Copy(directory, sizeof directory, parent + "/kevra.XXXXXX")) return {3, true};
        if (mkdtemp(directory) == nullptr) return {3, true};
        directoryFd = open(directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (directoryFd >= 0 && !IsPrivateDirectory(directoryFd)) {
            close(directoryFd);
            directoryFd = -1;
        }
    }
    if (directoryFd < 0) return {5, true};
    int fd = openat(directoryFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
    if (fd < 0) {
        RemoveTemporaryProgram();
        return {5, true};
    }
    present = true;
    fchmod(fd, 0700);  // runnable by its owner whatever the umask
    if (fd >= 0xFFFF) {
        close(fd);
        RemoveTemporaryProgram();
        return {4, true};
    }
    return {static_cast<uint16_t>(fd), false};
}
