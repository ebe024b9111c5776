#include "platform/host/read_ahead.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace hostread {
namespace {

// Larger than any one DOS read (at most 65,535 bytes), so a read needs at
// most one refill; small enough to stay cheap in memory.
constexpr size_t BufferSize = 64 * 1024;

// The descriptor read ahead. Its own position is Start + Filled; the core's
// is Start + Cursor.
struct Ahead {
    int Fd = -1;
    off_t Start = 0;
    size_t Filled = 0;
    size_t Cursor = 0;
    uint8_t Bytes[BufferSize];
};

Ahead ahead;

// The last descriptor found not to be a regular file (a pipe, a device),
// read directly without asking again.
int directFd = -1;

ssize_t ReadRetrying(int fd, void* buffer, size_t count) {
    ssize_t n;
    do n = read(fd, buffer, count);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t ReadDirectly(int fd, void* buffer, size_t count) {
    size_t done = 0;
    while (done < count) {
        ssize_t n = ReadRetrying(fd, static_cast<uint8_t*>(buffer) + done, count - done);
        if (n < 0 && done == 0) return -1;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Makes `fd` the descriptor read ahead, if it is a regular file: what lies
// ahead of a pipe's position cannot be read without taking it away.
bool Adopt(int fd) {
    if (fd == ahead.Fd) return true;
    if (fd == directFd) return false;
    struct stat info;
    off_t here;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (here = lseek(fd, 0, SEEK_CUR)) < 0) {
        directFd = fd;
        return false;
    }
    Settle(ahead.Fd);
    ahead.Fd = fd;
    ahead.Start = here;
    ahead.Filled = ahead.Cursor = 0;
    return true;
}

}  // namespace

ssize_t Read(int fd, void* buffer, size_t count) {
    if (!Adopt(fd)) return ReadDirectly(fd, buffer, count);
    size_t done = 0;
    while (done < count) {
        if (ahead.Cursor == ahead.Filled) {
            ahead.Start += static_cast<off_t>(ahead.Filled);
            ahead.Filled = ahead.Cursor = 0;
            ssize_t n = ReadRetrying(fd, ahead.Bytes, BufferSize);
            if (n < 0 && done == 0) return -1;
            if (n <= 0) break;  // the end of the file, for now: the next read asks again
            ahead.Filled = static_cast<size_t>(n);
        }
        size_t take = ahead.Filled - ahead.Cursor;
        if (take > count - done) take = count - done;
        std::memcpy(static_cast<uint8_t*>(buffer) + done, ahead.Bytes + ahead.Cursor, take);
        ahead.Cursor += take;
        done += take;
    }
    return static_cast<ssize_t>(done);
}

off_t Seek(int fd, off_t offset, int whence) {
    if (fd != ahead.Fd || whence == SEEK_END) {
        Settle(fd);
        return lseek(fd, offset, whence);
    }
    off_t target = (whence == SEEK_SET ? 0 : ahead.Start + static_cast<off_t>(ahead.Cursor)) + offset;
    if (target >= ahead.Start && target <= ahead.Start + static_cast<off_t>(ahead.Filled)) {
        ahead.Cursor = static_cast<size_t>(target - ahead.Start);
        return target;
    }
    if (target < 0) {  // refused as the descriptor itself refuses it, the position unchanged
        Settle(fd);
        return lseek(fd, offset, whence);
    }
    off_t position = lseek(fd, target, SEEK_SET);
    if (position >= 0) {
        ahead.Start = position;
        ahead.Filled = ahead.Cursor = 0;
    }
    return position;
}

void Settle(int fd) {
    if (fd < 0 || fd != ahead.Fd) return;
    if (ahead.Cursor != ahead.Filled) lseek(fd, ahead.Start + static_cast<off_t>(ahead.Cursor), SEEK_SET);
    ahead.Fd = -1;
}

void Forget(int fd) {
    if (fd == ahead.Fd) ahead.Fd = -1;
    if (fd == directFd) directFd = -1;
}

}  // namespace hostread
