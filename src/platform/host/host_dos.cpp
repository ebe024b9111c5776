// The DOS services of src/platform/dos.h on POSIX. Handles are file
// descriptors; paths go through the host mapping; attributes are the host's
// permissions (read-only = no write permission).
#include "platform/host/host_dos.h"

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_terminal.h"
#include "platform/host/host_time.h"
#include "platform/host/temporary_file.h"

namespace hostdos {
namespace {

std::vector<uint8_t> commandTail = {0, '\r'};
std::vector<uint8_t> environment = {0, 0, 1, 0, 0};
uint32_t loadImageEnd = 0;
void (*moduleEntry)() = nullptr;

// Stamps set through 57h: applied at once and again at close, since DOS
// stamps a file when its handle closes and a later write must not undo it.
std::map<int, timespec> pendingStamps;

constexpr uint16_t ReadOnly = 0x01;
constexpr uint16_t DirectoryAttribute = 0x10;
constexpr uint16_t Archive = 0x20;

// DOS error codes for the failures the core can meet.
uint16_t DosError(int error) {
    switch (error) {
        case ENOENT: return 2;   // file not found
        case ENOTDIR: return 3;  // path not found
        case EMFILE:
        case ENFILE: return 4;   // too many open files
        case EBADF: return 6;    // invalid handle
        default: return 5;       // access denied
    }
}

dos::Result Failure(int error) { return {DosError(error), true}; }

bool IsReadOnlyFile(const std::string& hostPath) {
    struct stat info;
    return stat(hostPath.c_str(), &info) == 0 && S_ISREG(info.st_mode) && !(info.st_mode & S_IWUSR);
}

dos::Result HandleFrom(int fd) {
    if (fd < 0) return Failure(errno);
    if (fd >= 0xFFFF) {  // beyond a 16-bit handle (and NoHandle)
        close(fd);
        return {4, true};
    }
    return {static_cast<uint16_t>(fd), false};
}

}  // namespace

void SetCommandTail(std::vector<uint8_t> tail) { commandTail = std::move(tail); }
void SetEnvironment(std::vector<uint8_t> block) { environment = std::move(block); }
void SetLoadImageEnd(uint32_t offset) { loadImageEnd = offset; }
void SetModuleEntry(void (*entry)()) { moduleEntry = entry; }

std::string HostPath(const char* dosPath) { return hostpaths::DosToHostPath(dosPath); }

}  // namespace hostdos

using hostdos::HostPath;

namespace dos {

void CharOut(uint8_t character) { hostterm::ConsoleOut(character); }

uint8_t KeyIn() { return hostterm::KeyIn(STDIN_FILENO); }

uint8_t Version() { return 5; }

bool MakeDirectory(const char* path) { return mkdir(HostPath(path).c_str(), 0777) == 0; }

Result Create(const char* path, uint16_t attributes) {
    std::string host = HostPath(path);
    // DOS refuses to truncate a read-only file; the host would let root do it.
    if (hostdos::IsReadOnlyFile(host)) return {5, true};
    mode_t mode = (attributes & hostdos::ReadOnly) ? 0444 : 0666;
    return hostdos::HandleFrom(open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode));
}

Result Open(const char* path, OpenMode mode) {
    std::string host = HostPath(path);
    if (mode == OpenMode::WriteOnly && hostdos::IsReadOnlyFile(host)) return {5, true};
    int fd = open(host.c_str(), (mode == OpenMode::WriteOnly ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {  // DOS opens files only
        close(fd);
        return {5, true};
    }
    return hostdos::HandleFrom(fd);
}

void Close(Handle handle) {
    auto stamp = hostdos::pendingStamps.find(handle);
    if (stamp != hostdos::pendingStamps.end()) {
        timespec times[2] = {stamp->second, stamp->second};
        futimens(handle, times);
        hostdos::pendingStamps.erase(stamp);
    }
    close(handle);
}

Result Read(Handle handle, void* buffer, uint16_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = read(handle, static_cast<uint8_t*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return hostdos::Failure(errno);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return {static_cast<uint16_t>(done), false};
}

Result Write(Handle handle, const void* buffer, uint16_t count) {
    if (count == 0) {  // DOS: a write of 0 bytes cuts the file at the current position
        off_t here = lseek(handle, 0, SEEK_CUR);
        if (here < 0 || ftruncate(handle, here) != 0) return hostdos::Failure(errno);
        return {0, false};
    }
    size_t done = 0;
    while (done < count) {
        ssize_t n = write(handle, static_cast<const uint8_t*>(buffer) + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0) return hostdos::Failure(errno);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return {static_cast<uint16_t>(done), false};
}

bool Delete(const char* path) {
    if (hosttemp::IsTemporaryProgram(path)) return hosttemp::RemoveTemporaryProgram();
    std::string host = HostPath(path);
    if (hostdos::IsReadOnlyFile(host)) return false;  // DOS does not delete read-only files
    return unlink(host.c_str()) == 0;
}

SeekResult Seek(Handle handle, int32_t offset, SeekFrom from) {
    // From the start DOS takes the offset as unsigned; from elsewhere as signed.
    off_t distance = from == SeekFrom::Start ? static_cast<off_t>(static_cast<uint32_t>(offset)) : offset;
    int whence = from == SeekFrom::Start ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t position = lseek(handle, distance, whence);
    if (position < 0) return {hostdos::DosError(errno), true};
    if (position > 0xFFFFFFFF) return {0x19, true};
    return {static_cast<uint32_t>(position), false};
}

Result GetAttributes(const char* path) {
    struct stat info;
    if (stat(HostPath(path).c_str(), &info) != 0) return hostdos::Failure(errno);
    if (S_ISDIR(info.st_mode)) return {hostdos::DirectoryAttribute, false};
    return {static_cast<uint16_t>(hostdos::Archive | ((info.st_mode & S_IWUSR) ? 0 : hostdos::ReadOnly)), false};
}

bool SetAttributes(const char* path, uint16_t attributes) {
    std::string host = HostPath(path);
    struct stat info;
    if (stat(host.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return true;  // directories keep their permissions
    mode_t mode = info.st_mode & 07777;
    if (attributes & hostdos::ReadOnly) {
        mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
    } else if (!(mode & S_IWUSR)) {
        // Write permission back for whoever may read, within the umask.
        mode_t mask = umask(0);
        umask(mask);
        mode_t writable = ((mode & S_IRUSR) ? S_IWUSR : 0) | ((mode & S_IRGRP) ? S_IWGRP : 0) |
                          ((mode & S_IROTH) ? S_IWOTH : 0);
        mode |= (writable & ~mask) | S_IWUSR;
    }
    return chmod(host.c_str(), mode) == 0;
}

bool ResizeMemory(uint16_t) { return true; }

void Terminate(uint8_t exitCode) { hostterm::Exit(exitCode); }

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
    hostdos::pendingStamps[handle] = when;
    return true;
}

const uint8_t* CommandTail() { return hostdos::commandTail.data(); }

uint8_t EnvironmentByte(uint16_t offset) {
    return offset < hostdos::environment.size() ? hostdos::environment[offset] : 0;
}

}  // namespace dos

namespace platform {

uint32_t LoadImageEnd() { return hostdos::loadImageEnd; }

// Both stages are compiled into `kevra`: once the carried module has been
// decoded and proven intact, its native code runs. The entry never returns;
// without one the run fails.
void EnterModule(const uint8_t*, uint16_t) {
    if (hostdos::moduleEntry) hostdos::moduleEntry();
    dos::Terminate(1);
}

// The host counts as an 80386 or later, which reads back bits 12-14 as
// loaded and bit 15 as 0 in real mode.
uint16_t FlagsReadBack(uint16_t value) { return value & 0x7FFF; }

}  // namespace platform
