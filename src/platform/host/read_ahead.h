// Reads of a regular file served from a buffer filled ahead. The engine asks
// for its compressed data 2,048 bytes at a time and the walk for headers a
// few bytes at a time; on the host each of those would be a system call.
// One descriptor at a time (the archive's) is read ahead. The file position
// the core sees through DOS reads and seeks stays exactly what it would be
// without the buffer: only the descriptor's own position runs ahead, and it
// is put back before anything else relies on it.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace hostread {

// Reads up to `count` bytes at the file position, as read(2) repeated until
// `count` or the end of the file. -1 (errno set) only when nothing was read.
ssize_t Read(int fd, void* buffer, size_t count);

// lseek(2) with the position the core sees.
off_t Seek(int fd, off_t offset, int whence);

// The descriptor's own position becomes the one the core sees, and the
// buffer is dropped: before a write, a close or a hand-over of the
// descriptor.
void Settle(int fd);

// The descriptor is closed: whatever was read ahead for it is dropped.
void Forget(int fd);

}  // namespace hostread
