/*
 * Turns path arguments into archive entries; their data is read later by ReadWholeFile. Each
 * argument is resolved against its -C directory, given a stored name by StoredPathOf, and checked
 * with stat. A regular file becomes one entry, and a directory is walked recursively. A Gatherer
 * collects entries and notes across all arguments. Files matching an excluded device and inode
 * pair are skipped with a note. ReadWholeFile returns a file's bytes and rejects anything over 4
 * GB.
 */
#include "lib/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "lib/arj_writer.h"
#include "lib/stored_paths.h"

namespace kevra::tool {

namespace fs = std::filesystem;

namespace {

std::string HostPathOf(const InputArgument& argument) {
    // For example, directory "src" with path "a/b" gives "src/a/b"; an absolute path or an
    // argument without -C is used unchanged.
    if (argument.directory.empty() || argument.path.starts_with('/')) return argument.path;
    return (fs::path(argument.directory) / argument.path).string();
}

class Gatherer {
public:
    explicit Gatherer(const std::vector<FileIdentity>& excluded) : excluded_(excluded) {}

    void Argument(const InputArgument& argument) {
        std::string hostPath = HostPathOf(argument);
        StoredPath stored = StoredPathOf(argument.path);
        // The set makes each distinct stripped prefix produce a single note, however many
        // arguments share it.
        if (!stored.removed.empty() && removedNoted_.insert(stored.removed).second)
            result_.notes.push_back("removing leading '" + stored.removed + "' from member names");
        struct stat info {};
        // stat follows symbolic links, so a link argument is judged by its target.
        if (::stat(hostPath.c_str(), &info) != 0)
            throw BuildError("cannot read " + hostPath + ": " + std::strerror(errno));
        if (S_ISREG(info.st_mode)) {
            if (stored.name.empty()) throw BuildError("cannot take a member name from " + argument.path);
            Add(hostPath, stored.name, info, false);
        } else if (S_ISDIR(info.st_mode)) {
            Directory(hostPath, stored.name, info);
        } else {
            throw BuildError(hostPath + " is neither a file nor a directory");
        }
    }

    GatherResult Take() { return std::move(result_); }

private:
    bool Excluded(const struct stat& info, const std::string& hostPath) {
        if (std::find(excluded_.begin(), excluded_.end(), FileIdentity{info.st_dev, info.st_ino}) == excluded_.end())
            return false;
        result_.notes.push_back(hostPath + ": file is the output; not packed");
        return true;
    }

    void Add(const std::string& hostPath, const std::string& storedName, const struct stat& info, bool directory) {
        if (Excluded(info, hostPath)) return;
        InputEntry e;
        e.hostPath = hostPath;
        e.storedName = storedName;
        e.directory = directory;
        // Only the owner's write bit decides read-only; directories are always recorded with size
        // 0.
        e.size = directory ? 0 : static_cast<uint64_t>(info.st_size);
        e.modified = info.st_mtime;
        e.readOnly = !(info.st_mode & S_IWUSR);
        result_.entries.push_back(std::move(e));
    }

    // Files below `root` in sorted order; a directory with nothing stored
    // below it becomes an entry of its own, so that it comes back out.
    void Directory(const std::string& root, const std::string& storedRoot, const struct stat& rootInfo) {
        struct Found {
            std::string relative, hostPath;
            struct stat info;
            bool directory;
        };
        std::vector<Found> found;
        std::error_code error;
        fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
        if (error) throw BuildError("cannot read the directory " + root + ": " + error.message());
        // increment(error) is used instead of ++, so a failed step becomes a BuildError naming the
        // root rather than a filesystem_error.
        for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) throw BuildError("cannot read the directory " + root + ": " + error.message());
            const fs::directory_entry& entry = *it;
            std::string hostPath = entry.path().string();
            struct stat info {};
            if (::stat(hostPath.c_str(), &info) != 0) {
                result_.notes.push_back("passed over " + hostPath + ": " + std::strerror(errno));
                continue;
            }
            // stat above followed the link, so is_symlink is needed to tell a linked directory
            // apart; disable_recursion_pending keeps the walk from descending into it.
            bool link = entry.is_symlink(error);
            if (S_ISDIR(info.st_mode) && link) {
                result_.notes.push_back("passed over the link to a directory " + hostPath);
                it.disable_recursion_pending();
                continue;
            }
            if (!S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode)) {
                result_.notes.push_back("passed over the special file " + hostPath);
                continue;
            }
            // The relative path uses "/" separators, and it serves both as the sort key and as the
            // tail of the stored name.
            found.push_back({entry.path().lexically_relative(root).generic_string(), hostPath, info, S_ISDIR(info.st_mode)});
        }
        // Sorting makes the entry order independent of the order the directory iteration returns.
        std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.relative < b.relative; });
        std::set<std::string> holdSomething;  // directories with an entry below them
        // For "a/b/c.txt" this inserts "a" and "a/b", so neither becomes its own entry, while an
        // empty "a/d" does.
        for (const Found& f : found)
            for (size_t slash = f.relative.find('/'); slash != std::string::npos; slash = f.relative.find('/', slash + 1))
                holdSomething.insert(f.relative.substr(0, slash));
        size_t before = result_.entries.size();
        for (const Found& f : found)
            if (!f.directory || !holdSomething.contains(f.relative))
                Add(f.hostPath, JoinStored(storedRoot, f.relative), f.info, f.directory);
        // When nothing below the root was added (the root is empty, or everything below it was
        // skipped), the root itself is stored as a directory, unless it has no stored name.
        if (result_.entries.size() == before && !storedRoot.empty()) Add(root, storedRoot, rootInfo, true);
    }

    const std::vector<FileIdentity>& excluded_;
    GatherResult result_;
    std::set<std::string> removedNoted_;
};

}  // namespace

GatherResult GatherInputs(const std::vector<InputArgument>& arguments, const std::vector<FileIdentity>& excluded) {
    Gatherer gatherer(excluded);
    for (const InputArgument& argument : arguments) gatherer.Argument(argument);
    return gatherer.Take();
}

std::vector<uint8_t> ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // errno is read only when the stream failed to open, so the message reflects that failure.
    if (!in) throw BuildError("cannot read " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // bad() reports a read error that occurred while the iterators were copying the file.
    if (in.bad()) throw BuildError("cannot read " + path);
    // The limit is checked after reading, so an oversized file is read in full before it is
    // rejected.
    if (data.size() > 0xFFFFFFFFull) throw BuildError(path + " is larger than 4 GB, which ARJ cannot hold");
    return data;
}

}  // namespace kevra::tool
