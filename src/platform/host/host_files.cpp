// The DOS file services on the host. Handles are file descriptors; paths are
// found by hostlocate (names resolved as DOS resolves them, no link followed
// below the destination); attributes are the host's permissions (read-only =
// no write permission). A created file is written beside the one it replaces
// and takes its name when the core commits it (hostoutputs).
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_attributes.h"
#include "platform/host/host_locate.h"
#include "platform/host/host_outputs.h"
#include "platform/host/host_time.h"
#include "platform/host/read_ahead.h"
#include "platform/host/temporary_file.h"

using hostlocate::Links;
using hostlocate::Locate;
using hostlocate::Location;

namespace hostfiles {
namespace {

// Stamps set through 57h, applied when the handle closes: DOS stamps a file
// then, so a later write does not undo it. Extraction sets one right before
// it closes the file; a few more are held, and any beyond those are applied
// at once instead.
struct PendingStamp {
    int Fd = -1;
    timespec When{};
};
PendingStamp pendingStamps[4];

PendingStamp* FindStamp(int fd) {
    for (PendingStamp& stamp : pendingStamps)
        if (stamp.Fd == fd) return &stamp;
    return nullptr;
}

// DOS error codes for the failures the core can meet.
uint16_t DosError(int error) {
    switch (error) {
        case ENOENT: return 2;   // file not found
        case ENOTDIR: return 3;  // path not found
        case EMFILE:
        case ENFILE: return 4;   // too many open files
        case EBADF: return 6;    // invalid handle
        case ENAMETOOLONG: return dos::NameNotHeld;
        default: return 5;       // access denied
    }
}

dos::Result Failure(int error) { return {DosError(error), true}; }

// A directory on the way that cannot be entered: the path is not found.
dos::Result PathFailure(const Location& at) { return Failure(at.Error == ENOENT ? ENOTDIR : at.Error); }

// A new handle: no stamp waits for it, whatever one waited for a
// descriptor of that number closed elsewhere.
dos::Result NewHandle(int fd) {
    if (PendingStamp* stale = FindStamp(fd)) stale->Fd = -1;
    return {static_cast<uint16_t>(fd), false};
}

dos::Result HandleFrom(int fd) {
    if (fd < 0) return Failure(errno);
    if (fd >= 0xFFFF) {  // beyond a 16-bit handle (and NoHandle)
        close(fd);
        return {4, true};
    }
    return NewHandle(fd);
}

}  // namespace
}  // namespace hostfiles

namespace dos {

using namespace hostfiles;
using namespace hostattributes;

bool MakeDirectory(const char* path) {
    // Extraction makes each member's directories again: one held open is there.
    if (hostlocate::IsHeld(path, Links::NotBelowDestination)) return false;
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error || mkdirat(at.Directory, at.Name.c_str(), 0777) != 0) return false;
    hostlocate::NoteEntry(at.Name, true);
    return true;
}

Result Create(const char* path, uint16_t attributes) {
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error) return PathFailure(at);
    // The file is written under another name first: a name too long for the
    // file system would only fail when it takes its place.
    if (at.Name.size() > NAME_MAX) return {dos::NameNotHeld, true};
    hostoutputs::Discard(path);  // created again before it was committed: begins anew
    struct stat old;
    bool exists = at.Stat(old) == 0;
    // DOS refuses to truncate a read-only file (the host would let root do it)
    // and cannot create a file where a directory stands.
    if (exists && (S_ISDIR(old.st_mode) || IsReadOnlyFile(old))) return {5, true};
    // A replaced file keeps its permissions; a new one gets the umask's.
    mode_t mode = exists && S_ISREG(old.st_mode) ? old.st_mode & 0777 : 0666 & ~CurrentUmask();
    if (attributes & ReadOnly) mode = ModeWithAttributes(mode, ReadOnly, 0);
    int error = 0;
    int fd = hostoutputs::Begin(hostlocate::Hold(at), at.Name, path, mode, error);
    return fd < 0 ? Failure(error) : NewHandle(fd);
}

Result Open(const char* path, OpenMode mode) {
    if (mode == OpenMode::ReadOnly) {
        Location at = Locate(path, Links::Follow);
        if (at.Error) return PathFailure(at);
        int fd = openat(at.Directory, at.Name.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info;
        if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // DOS opens files only
            close(fd);
            return {5, true};
        }
        return HandleFrom(fd);
    }
    // Write-only: the next piece of a file this run is writing, or an
    // existing file whose stamp is wanted.
    struct stat info;
    if (hostoutputs::StatPending(path, info)) {
        if (IsReadOnlyFile(info)) return {5, true};  // made read-only by its member: refused, as on DOS
        return HandleFrom(hostoutputs::Reopen(path));
    }
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error) return PathFailure(at);
    if (int error = at.Stat(info)) return Failure(error);
    if (S_ISDIR(info.st_mode) || IsReadOnlyFile(info)) return {5, true};
    int nofollow = at.FollowName ? 0 : O_NOFOLLOW;
    if (S_ISREG(info.st_mode))
        return HandleFrom(openat(at.Directory, at.Name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | nofollow));
#ifdef O_PATH
    // A link, a pipe, a device: never opened through; a handle that shows its
    // own stamp, and the file is replaced if the member is extracted.
    return HandleFrom(openat(at.Directory, at.Name.c_str(), O_PATH | O_CLOEXEC | nofollow));
#else
    return {5, true};
#endif
}

void Close(Handle handle) {
    if (PendingStamp* stamp = FindStamp(handle)) {
        timespec times[2] = {stamp->When, stamp->When};
        futimens(handle, times);
        stamp->Fd = -1;
    }
    if (hostoutputs::IsPendingHandle(handle)) return;  // closed when it is committed or discarded
    hostread::Forget(handle);
    close(handle);
}

Result Read(Handle handle, void* buffer, uint16_t count) {
    ssize_t done = hostread::Read(handle, buffer, count);
    if (done < 0) return Failure(errno);
    return {static_cast<uint16_t>(done), false};
}

Result Write(Handle handle, const void* buffer, uint16_t count) {
    hostread::Settle(handle);
    if (count == 0) {  // DOS: a write of 0 bytes cuts the file at the current position
        off_t here = lseek(handle, 0, SEEK_CUR);
        if (here < 0 || ftruncate(handle, here) != 0) return Failure(errno);
        return {0, false};
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, static_cast<const uint8_t*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return Failure(errno);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return {static_cast<uint16_t>(done), false};
}

bool Delete(const char* path) {
    if (hosttemp::IsTemporaryProgram(path)) return hosttemp::RemoveTemporaryProgram();
    // The file this run was writing: its temporary goes, the old file stays.
    if (hostoutputs::Discard(path)) return true;
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error) return false;
    struct stat info;
    if (fstatat(at.Directory, at.Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (IsReadOnlyFile(info)) return false;  // DOS does not delete read-only files
    if (unlinkat(at.Directory, at.Name.c_str(), 0) != 0) return false;  // a link goes itself, never its target
    hostlocate::NoteEntry(at.Name, false);
    return true;
}

SeekResult Seek(Handle handle, int32_t offset, SeekFrom from) {
    // From the start DOS takes the offset as unsigned; from elsewhere as signed.
    off_t distance = from == SeekFrom::Start ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t position = hostread::Seek(handle, distance, whence);
    if (position < 0) return {DosError(errno), true};
    if (position > 0xFFFFFFFF) return {0x19, true};
    return {static_cast<uint32_t>(position), false};
}

Result GetAttributes(const char* path) {
    struct stat info;
    if (hostoutputs::StatPending(path, info)) return {AttributesOf(info), false};
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error) return PathFailure(at);
    if (int error = at.Stat(info)) return Failure(error);
    return {AttributesOf(info), false};  // a link not followed is a file, which extraction replaces
}

bool SetAttributes(const char* path, uint16_t attributes) {
    struct stat info;
    mode_t pendingMode;
    if (hostoutputs::PendingMode(path, pendingMode))
        return hostoutputs::ChangePendingMode(path, ModeWithAttributes(pendingMode, attributes, CurrentUmask()));
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error || at.Stat(info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;  // directories keep their permissions
    if (!S_ISREG(info.st_mode)) return false;  // never what a link points to
    hostlocate::ForgetNames();
    // Changed through a descriptor, so that no link put in its place meanwhile is followed.
    int fd = openat(at.Directory, at.Name.c_str(),
                    O_RDONLY | O_NONBLOCK | O_CLOEXEC | (at.FollowName ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    bool changed = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   fchmod(fd, ModeWithAttributes(info.st_mode, attributes, CurrentUmask())) == 0;
    close(fd);
    return changed;
}

bool SameFile(const char* path, const char* otherPath) {
    struct stat a, b;
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error || at.Stat(a) != 0) return false;
    Location other = Locate(otherPath, Links::NotBelowDestination);
    if (other.Error || other.Stat(b) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileStamp GetFileTime(Handle handle) {
    struct stat info;
    if (fstat(handle, &info) != 0) return {0, 0, true};
    const PendingStamp* pending = FindStamp(handle);
    hosttime::DosStamp stamp = hosttime::StampFromTime(pending ? pending->When.tv_sec : info.st_mtime);
    return {stamp.Time, stamp.Date, false};
}

bool SetFileTime(Handle handle, uint16_t time, uint16_t date) {
    timespec when{hosttime::TimeFromStamp({time, date}), 0};
    PendingStamp* slot = FindStamp(handle);
    if (!slot) slot = FindStamp(-1);
    if (!slot) {  // no room to wait for the close
        timespec times[2] = {when, when};
        return futimens(handle, times) == 0;
    }
    slot->Fd = handle;
    slot->When = when;
    return true;
}

}  // namespace dos

namespace platform {

void SetOutputRoot(const char* path, uint16_t length) { hostlocate::SetDestination(std::string_view(path, length)); }

bool CommitOutput(const char* path) { return hostoutputs::Commit(path); }

}  // namespace platform
