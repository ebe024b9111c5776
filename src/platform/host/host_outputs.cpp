#include "platform/host/host_outputs.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    int Directory = -1;
    int Own = -1;  // the program's own descriptor of the temporary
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
    close(entry.Directory);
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
    if (!entry) {
        error = EMFILE;
        return -1;
    }
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        static const long pid = getpid();
        std::snprintf(entry->Temporary, sizeof entry->Temporary, ".kevra-%ld-%u", pid, serial++);
        fd = openat(directory, entry->Temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error = errno;
        return -1;
    }
    hostlocate::NoteEntry(directory, entry->Temporary, true);
    fchmod(fd, mode);  // exactly the old file's permissions, past the umask
    int handle = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    int kept = fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (handle < 0 || handle >= 0xFFFF || kept < 0) {
        error = handle < 0 || kept < 0 ? errno : EMFILE;
        unlinkat(directory, entry->Temporary, 0);
        hostlocate::NoteEntry(directory, entry->Temporary, false);
        for (int open : {fd, handle, kept})
            if (open >= 0) close(open);
        return -1;
    }
    static const bool cleanupSet = [] {
        std::atexit(DiscardAll);  // every way out: Terminate, a key read's end of input, a failed start
        hostterm::AddSignalCleanup(DiscardAllFromSignal);
        return true;
    }();
    (void)cleanupSet;
    entry->Directory = kept;
    entry->Own = fd;
    entry->Name = name;
    entry->DosPath = dosPath;
    entry->Live = 1;
    return handle;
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

bool ChangePendingMode(const std::string& dosPath, mode_t mode) {
    Pending* entry = Find(dosPath);
    return entry && fchmod(entry->Own, mode) == 0;
}

bool Commit(const std::string& dosPath) {
    hostterm::SignalsHeld held;
    Pending* entry = Find(dosPath);
    if (!entry) return false;
    // rename replaces whatever stands at the name, a link included, and
    // never writes through it.
    if (renameat(entry->Directory, entry->Temporary, entry->Directory, entry->Name.c_str()) != 0) return false;
    hostlocate::NoteEntry(entry->Directory, entry->Temporary, false);
    hostlocate::NoteEntry(entry->Directory, entry->Name, true);
    Release(*entry);
    return true;
}

bool Discard(const std::string& dosPath) {
    hostterm::SignalsHeld held;
    Pending* entry = Find(dosPath);
    if (!entry) return false;
    unlinkat(entry->Directory, entry->Temporary, 0);
    hostlocate::NoteEntry(entry->Directory, entry->Temporary, false);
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
