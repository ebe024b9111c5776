// The DOS file services on the host. Handles are file descriptors; paths are
// found by hostlocate (names resolved as DOS resolves them, no link followed
// below the destination); attributes are the host's permissions (read-only =
// no write permission). A created file is written beside the one it replaces
// and takes its name when the core commits it (hostoutputs).
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_attributes.h"
#include "platform/host/host_locate.h"
#include "platform/host/host_outputs.h"
#include "platform/host/host_time.h"
#include "platform/host/temporary_file.h"

using hostlocate::Links;
using hostlocate::Locate;
using hostlocate::Location;

namespace hostfiles {
namespace {

// Stamps set through 57h: applied at once and again at close, since DOS
// stamps a file when its handle closes and a later write must not undo it.
std::map<int, timespec> pendingStamps;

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

dos::Result HandleFrom(int fd) {
    if (fd < 0) return Failure(errno);
    if (fd >= 0xFFFF) {  // beyond a 16-bit handle (and NoHandle)
        close(fd);
        return {4, true};
    }
    return {static_cast<uint16_t>(fd), false};
}

// The program never changes its umask: read once.
mode_t CurrentUmask() {
    static const mode_t mask = [] {
        mode_t current = umask(0);
        umask(current);
        return current;
    }();
    return mask;
}

}  // namespace
}  // namespace hostfiles

namespace dos {

using namespace hostfiles;
using namespace hostattributes;

bool MakeDirectory(const char* path) {
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error || mkdirat(at.Directory, at.Name.c_str(), 0777) != 0) return false;
    hostlocate::NoteEntry(at.Directory, at.Name, true);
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
    bool exists = fstatat(at.Directory, at.Name.c_str(), &old, at.StatFlags()) == 0;
    // DOS refuses to truncate a read-only file (the host would let root do it)
    // and cannot create a file where a directory stands.
    if (exists && (S_ISDIR(old.st_mode) || IsReadOnlyFile(old))) return {5, true};
    // A replaced file keeps its permissions; a new one gets the umask's.
    mode_t mode = exists && S_ISREG(old.st_mode) ? old.st_mode & 0777 : 0666 & ~CurrentUmask();
    if (attributes & ReadOnly) mode = ModeWithAttributes(mode, ReadOnly, 0);
    int error = 0;
    int fd = hostoutputs::Begin(at.Directory, at.Name, path, mode, error);
    return fd < 0 ? Failure(error) : Result{static_cast<uint16_t>(fd), false};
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
    if (fstatat(at.Directory, at.Name.c_str(), &info, at.StatFlags()) != 0) return Failure(errno);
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
    auto stamp = pendingStamps.find(handle);
    if (stamp != pendingStamps.end()) {
        timespec times[2] = {stamp->second, stamp->second};
        futimens(handle, times);
        pendingStamps.erase(stamp);
    }
    close(handle);
}

Result Read(Handle handle, void* buffer, uint16_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, static_cast<uint8_t*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return Failure(errno);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return {static_cast<uint16_t>(done), false};
}

Result Write(Handle handle, const void* buffer, uint16_t count) {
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
    hostlocate::NoteEntry(at.Directory, at.Name, false);
    return true;
}

SeekResult Seek(Handle handle, int32_t offset, SeekFrom from) {
    // From the start DOS takes the offset as unsigned; from elsewhere as signed.
    off_t distance = from == SeekFrom::Start ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t position = lseek(handle, distance, whence);
    if (position < 0) return {DosError(errno), true};
    if (position > 0xFFFFFFFF) return {0x19, true};
    return {static_cast<uint32_t>(position), false};
}

Result GetAttributes(const char* path) {
    struct stat info;
    if (hostoutputs::StatPending(path, info)) return {AttributesOf(info), false};
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error) return PathFailure(at);
    if (fstatat(at.Directory, at.Name.c_str(), &info, at.StatFlags()) != 0) return Failure(errno);
    return {AttributesOf(info), false};  // a link not followed is a file, which extraction replaces
}

bool SetAttributes(const char* path, uint16_t attributes) {
    struct stat info;
    if (hostoutputs::StatPending(path, info))
        return hostoutputs::ChangePendingMode(path, ModeWithAttributes(info.st_mode, attributes, CurrentUmask()));
    Location at = Locate(path, Links::NotBelowDestination);
    if (at.Error || fstatat(at.Directory, at.Name.c_str(), &info, at.StatFlags()) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;  // directories keep their permissions
    if (!S_ISREG(info.st_mode)) return false;  // never what a link points to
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
    if (at.Error || fstatat(at.Directory, at.Name.c_str(), &a, at.StatFlags()) != 0) return false;
    Location other = Locate(otherPath, Links::NotBelowDestination);
    if (other.Error || fstatat(other.Directory, other.Name.c_str(), &b, other.StatFlags()) != 0) return false;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

FileStamp GetFileTime(Handle handle) {
    struct stat info;
    if (fstat(handle, &info) != 0) return {0, 0, true};
    hosttime::DosStamp stamp = hosttime::StampFromTime(info.st_mtime);
    return {stamp.Time, stamp.Date, false};
}

bool SetFileTime(Handle handle, uint16_t time, uint16_t date) {
    timespec when{hosttime::TimeFromStamp({time, date}), 0};
    timespec times[2] = {when, when};
    if (futimens(handle, times) != 0) return false;
    pendingStamps[handle] = when;
    return true;
}

}  // namespace dos

namespace platform {

void SetOutputRoot(const char* path, uint16_t length) { hostlocate::SetDestination(std::string_view(path, length)); }

bool CommitOutput(const char* path) { return hostoutputs::Commit(path); }

}  // namespace platform
