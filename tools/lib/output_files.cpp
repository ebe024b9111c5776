/*
 * Writes the output and its volumes under hidden temporary names beside their final ones, and
 * keeps those names in a process-wide table that a signal handler can read. Create claims a table
 * slot, makes the file with mkstemp and hands out a buffered File. Commit closes every File, then
 * renames them last to first. Discard, also run by the destructor, closes and unlinks whatever was
 * not renamed.
 */
#include "lib/output_files.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "lib/arj_writer.h"

namespace kevra::tool {

namespace fs = std::filesystem;

namespace {

// The temporary files in existence, for the signal handler: names in a
// fixed table, a slot marked in use before its file is created and freed
// once the file is renamed or removed.
constexpr size_t MostTemporaries = 128;
char TemporaryNames[MostTemporaries][PATH_MAX];
std::atomic<bool> TemporaryInUse[MostTemporaries];

// Claims the first free slot; the compare-exchange sets a flag only while it is still false, so
// two callers never get the same slot.
size_t TakeSlot() {
    for (size_t i = 0; i < MostTemporaries; ++i) {
        bool free = false;
        if (TemporaryInUse[i].compare_exchange_strong(free, true)) return i;
    }
    throw BuildError("too many output files at once");
}

// Unlinks each temporary still in use, then restores the default action and raises the signal
// again so the process ends as that signal ends it.
extern "C" void RemoveTemporariesAndDie(int signal) {
    for (size_t i = 0; i < MostTemporaries; ++i)
        if (TemporaryInUse[i].load()) ::unlink(TemporaryNames[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// umask can only be read by setting it, so it is set to 0 and put back at once; a mask of 022
// gives 0666 & ~022 = 0644 in place of mkstemp's 0600.
mode_t CreationMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// Only index % 100 goes into the digits, so 1 gives .A01 and 100 gives .A00; the new extension
// replaces the one after the name's final dot.
std::string VolumeName(const std::string& first, size_t index) {
    fs::path p(first);
    char extension[8];
    std::snprintf(extension, sizeof extension, ".A%02zu", index % 100);
    p.replace_extension(extension);
    return p.string();
}

bool NameForVolumes(const std::string& output, std::string& usable, std::string& error) {
    std::string part = fs::path(output).filename().string();
    size_t dot = part.find('.');
    if (dot == std::string::npos && !part.empty()) {
        usable = output + ".EXE";
        return true;
    }
    // Refused: an empty name, a leading dot, an extension not exactly three characters long, or a
    // second dot; SETUP.EXE passes, while .EXE, A.B.EXE and A.EXEC do not.
    if (dot == std::string::npos || dot == 0 || part.size() - dot - 1 != 3 || part.find('.', dot + 1) != std::string::npos) {
        error = output + ": with -v the output needs a name with one \".\" and a three-letter extension, such as SETUP.EXE:" +
                " the self-extractor finds its volumes by putting A01, A02 ... in place of those three letters";
        return false;
    }
    usable = output;
    return true;
}

std::vector<FileIdentity> ExistingOutputFiles(const std::string& output) {
    std::vector<FileIdentity> found;
    // Index 0 is the output itself and 1 to 100 are its volumes; device and inode also match the
    // same file reached by another path.
    for (size_t index = 0; index <= 100; ++index) {
        struct stat info {};
        std::string name = index == 0 ? output : VolumeName(output, index);
        if (::stat(name.c_str(), &info) == 0) found.emplace_back(info.st_dev, info.st_ino);
    }
    return found;
}

// A temporary output file, written through a buffer so that the archive's
// many small headers do not each cost a system call.
class OutputFiles::File : public ByteSink {
public:
    File(int fd, std::string finalName) : fd_(fd), name_(std::move(finalName)) {}
    ~File() override {
        if (fd_ >= 0) ::close(fd_);
    }

    void Write(const uint8_t* data, size_t size) override {
        buffer_.insert(buffer_.end(), data, data + size);
        if (buffer_.size() >= BufferSize) Flush();
    }
    uint64_t Size() const override { return flushed_ + buffer_.size(); }
    // Offsets below the flushed part go to the file after a flush; the rest overwrite buffered
    // bytes in place, so they must lie inside the buffer.
    void WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) override {
        if (offset < flushed_) {
            Flush();
            Put(bytes.data(), bytes.size(), offset);
        } else {
            std::copy(bytes.begin(), bytes.end(), buffer_.begin() + static_cast<std::ptrdiff_t>(offset - flushed_));
        }
    }
    // A size within the buffer only shortens it; a smaller size drops the buffer unwritten and
    // cuts the file.
    void Truncate(uint64_t size) override {
        if (size >= flushed_) {
            buffer_.resize(static_cast<size_t>(size - flushed_));
            return;
        }
        buffer_.clear();
        if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) Failed(errno);
        flushed_ = size;
    }

    // Writes what is left and closes the file.
    void Close() {
        Flush();
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) Failed(errno);
    }

private:
    static constexpr size_t BufferSize = size_t{1} << 20;

    void Flush() {
        Put(buffer_.data(), buffer_.size(), flushed_);
        flushed_ += buffer_.size();
        buffer_.clear();
    }
    // pwrite may write less than asked, so the loop resumes where it stopped and retries on EINTR;
    // a write of zero bytes counts as a full disk.
    void Put(const uint8_t* data, size_t size, uint64_t offset) {
        while (size > 0) {
            ssize_t n = ::pwrite(fd_, data, size, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) Failed(n < 0 ? errno : ENOSPC);
            data += n;
            size -= static_cast<size_t>(n);
            offset += static_cast<uint64_t>(n);
        }
    }
    [[noreturn]] void Failed(int error) const { throw BuildError("cannot write " + name_ + ": " + std::strerror(error)); }

    int fd_;
    std::string name_;
    std::vector<uint8_t> buffer_;
    uint64_t flushed_ = 0;
};

OutputFiles::OutputFiles() = default;
OutputFiles::~OutputFiles() { Discard(); }

ByteSink& OutputFiles::Create(const std::string& finalName) {
    fs::path final(finalName);
    // dir/SETUP.EXE gives dir/.SETUP.EXE.XXXXXX in the same directory, so the later rename stays
    // on one file system.
    std::string pattern = (final.parent_path() / ("." + final.filename().string() + ".XXXXXX")).string();
    if (pattern.size() >= PATH_MAX) throw BuildError("cannot write " + finalName + ": the name is too long");
    size_t slot = TakeSlot();
    char* temporary = TemporaryNames[slot];
    std::memcpy(temporary, pattern.c_str(), pattern.size() + 1);
    int fd = ::mkstemp(temporary);
    if (fd < 0) {
        std::string reason = std::strerror(errno);
        TemporaryInUse[slot] = false;
        throw BuildError("cannot write " + finalName + ": " + reason);
    }
    pending_.push_back({slot, finalName, std::make_unique<File>(fd, finalName)});
    if (::fchmod(fd, CreationMode()) != 0) throw BuildError("cannot write " + finalName + ": " + std::strerror(errno));
    return *pending_.back().file;
}

void OutputFiles::Commit() {
    // Every file is closed first, so a write error ends the commit before any rename.
    for (Pending& p : pending_) p.file->Close();
    // The first file last: it is the one users run, and it should not stand
    // there before its volumes do.
    for (auto p = pending_.rbegin(); p != pending_.rend(); ++p) {
        // After a failure, Discard unlinks only the files still marked in use; those already
        // renamed keep their final names.
        if (::rename(TemporaryNames[p->slot], p->final.c_str()) != 0) {
            std::string reason = std::strerror(errno);
            Discard();
            throw BuildError("cannot write " + p->final + ": " + reason);
        }
        TemporaryInUse[p->slot] = false;
    }
    pending_.clear();
}

void OutputFiles::Discard() {
    for (Pending& p : pending_) {
        p.file.reset();
        if (!TemporaryInUse[p.slot]) continue;  // renamed already
        ::unlink(TemporaryNames[p.slot]);
        TemporaryInUse[p.slot] = false;
    }
    pending_.clear();
}

void InstallCleanupOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction current {};
        ::sigaction(signal, nullptr, &current);
        if (current.sa_handler == SIG_IGN) continue;  // ignored at start: stays ignored
        struct sigaction action {};
        action.sa_handler = RemoveTemporariesAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

}  // namespace kevra::tool
