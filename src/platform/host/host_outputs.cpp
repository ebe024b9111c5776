#include "platform/host/host_outputs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/host_attributes.h"
#include "platform/host/host_locate.h"
#include "platform/host/host_terminal.h"

namespace hostoutputs {
namespace {

// A run has one output in progress, two across a volume change; a few more
// cost nothing.
constexpr int Capacity = 8;

struct Pending {
    // Set last when the entry is complete and cleared first: the signal
    // handler reads Directory and Temporary only while it is set.
    volatile sig_atomic_t Live = 0;
    int Directory = -1;  // held by hostlocate::Hold
    int Own = -1;        // the temporary's descriptor, the core's handle too
    mode_t Mode = 0;     // its permissions, as last set
    char Temporary[40] = {};
    std::string Name;
    std::string DosPath;
};

Pending pending[Capacity];
unsigned serial = 0;

Pending* Find(const std::string& dosPath) {
    for (Pending& entry : pending)
        if (entry.Live && entry.DosPath == dosPath) return &entry;
    return nullptr;
}

void Release(Pending& entry) {
    entry.Live = 0;
    close(entry.Own);
    hostlocate::LetGo(entry.Directory);
    entry.Own = entry.Directory = -1;
    entry.Name.clear();
    entry.DosPath.clear();
}

}  // namespace

int Begin(int directory, const std::string& name, const std::string& dosPath, mode_t mode, int& error) {
    hostterm::SignalsHeld held;
    Pending* entry = nullptr;
    for (Pending& candidate : pending)
        if (!candidate.Live) entry = &candidate;
    int fd = -1;
    error = EMFILE;
    for (int attempt = 0; entry && attempt < 100 && fd < 0; ++attempt) {
        static const long pid = getpid();
        std::snprintf(entry->Temporary, sizeof entry->Temporary, ".kevra-%ld-%u", pid, serial++);
        fd = openat(directory, entry->Temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        error = errno;
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) hostlocate::NoteChange();
    if (fd >= 0xFFFF) {  // beyond a 16-bit handle
        unlinkat(directory, entry->Temporary, 0);
        close(fd);
        fd = -1;
        error = EMFILE;
    }
    if (fd < 0) {
        hostlocate::LetGo(directory);
        return -1;
    }
    if (mode & hostattributes::CurrentUmask()) fchmod(fd, mode);  // exactly the old file's permissions, past the umask
    static const bool cleanupSet = [] {
        std::atexit(DiscardAll);  // every way out: Terminate, a key read's end of input, a failed start
        hostterm::AddSignalCleanup(DiscardAllFromSignal);
        return true;
    }();
    (void)cleanupSet;
    entry->Directory = directory;
    entry->Own = fd;
    entry->Mode = mode;
    entry->Name = name;
    entry->DosPath = dosPath;
    entry->Live = 1;
    return fd;
}

bool IsPending(const std::string& dosPath) { return Find(dosPath) != nullptr; }

int Reopen(const std::string& dosPath) {
    Pending* entry = Find(dosPath);
    if (!entry) return -1;
    int fd = fcntl(entry->Own, F_DUPFD_CLOEXEC, 0);
    if (fd >= 0) lseek(fd, 0, SEEK_END);
    return fd;
}

bool StatPending(const std::string& dosPath, struct stat& info) {
    Pending* entry = Find(dosPath);
    return entry && fstat(entry->Own, &info) == 0;
}

bool PendingMode(const std::string& dosPath, mode_t& mode) {
    Pending* entry = Find(dosPath);
    if (entry) mode = entry->Mode;
    return entry != nullptr;
}

bool ChangePendingMode(const std::string& dosPath, mode_t mode) {
    Pending* entry = Find(dosPath);
    if (!entry) return false;
    if (mode == entry->Mode) return true;
    if (fchmod(entry->Own, mode) != 0) return false;
    entry->Mode = mode;
    return true;
}

bool IsPendingHandle(int fd) {
    for (Pending& entry : pending)
        if (entry.Live && entry.Own == fd) return true;
    return false;
}

bool Commit(const std::string& dosPath) {
    hostterm::SignalsHeld held;
    Pending* entry = Find(dosPath);
    if (!entry) return false;
    // rename replaces whatever stands at the name, a link included, and
    // never writes through it.
    if (renameat(entry->Directory, entry->Temporary, entry->Directory, entry->Name.c_str()) != 0) return false;
    hostlocate::NoteEntry(entry->Name, true);
    Release(*entry);
    return true;
}

bool Discard(const std::string& dosPath) {
    hostterm::SignalsHeld held;
    Pending* entry = Find(dosPath);
    if (!entry) return false;
    unlinkat(entry->Directory, entry->Temporary, 0);
    hostlocate::NoteChange();
    Release(*entry);
    return true;
}

void DiscardAll() {
    hostterm::SignalsHeld held;
    for (Pending& entry : pending) {
        if (!entry.Live) continue;
        unlinkat(entry.Directory, entry.Temporary, 0);
        Release(entry);
    }
}

void DiscardAllFromSignal() {
    for (Pending& entry : pending)
        if (entry.Live) unlinkat(entry.Directory, entry.Temporary, 0);
}

}  // namespace hostoutputs
