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

size_t TakeSlot() {
    for (size_t i = 0; i < MostTemporaries; ++i) {
        bool free = false;
        if (TemporaryInUse[i].compare_exchange_strong(free, true)) return i;
    }
    throw BuildError("too many output files at once");
}

extern "C" void RemoveTemporariesAndDie(int signal) {
    for (size_t i = 0; i < MostTemporaries; ++i)
        if (TemporaryInUse[i].load()) ::unlink(TemporaryNames[i]);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

mode_t CreationMode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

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
    for (size_t index = 0; index <= 100; ++index) {
        struct stat info {};
        std::string name = index == 0 ? output : VolumeName(output, index);
        if (::stat(name.c_str(), &info) == 0) found.emplace_back(info.st_dev, info.st_ino);
    }
    return found;
}

OutputFiles::~OutputFiles() { Discard(); }

void OutputFiles::Add(const std::string& finalName, const std::vector<uint8_t>& data) {
    fs::path final(finalName);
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
    pending_.push_back({slot, finalName});
    bool written = ::fchmod(fd, CreationMode()) == 0 && WriteAll(fd, data.data(), data.size());
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written) throw BuildError("cannot write " + finalName + ": " + std::strerror(error));
}

void OutputFiles::Commit() {
    // The first file last: it is the one users run, and it should not stand
    // there before its volumes do.
    for (auto p = pending_.rbegin(); p != pending_.rend(); ++p) {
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
