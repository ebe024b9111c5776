#include "lib/input_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/dos_time.h"

namespace kevra::tool {

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> ReadWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw BuildError("cannot read " + path.string());
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw BuildError("cannot read " + path.string());
    if (data.size() > 0xFFFFFFFFull) throw BuildError(path.string() + " is larger than 4 GB, which ARJ cannot hold");
    return data;
}

MemberSpec MemberFromFile(const fs::path& path, const std::string& hostName, NameConverter convert) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw BuildError("cannot read " + path.string());
    MemberSpec m;
    std::string reason;
    if (!convert(hostName, m.storedName, reason)) throw BuildError("cannot store the name " + hostName + ": " + reason);
    m.data = ReadWholeFile(path);
    DosStamp stamp = DosStampFromTime(info.st_mtime);
    m.dosTime = stamp.time;
    m.dosDate = stamp.date;
    m.attributes = 0x20;                           // archive: not backed up since written
    if (!(info.st_mode & S_IWUSR)) m.attributes |= 0x01;  // read-only
    return m;
}

}  // namespace

bool AsciiNames(const std::string& hostName, std::string& stored, std::string& reason) {
    for (unsigned char c : hostName)
        if (c < 0x20 || c >= 0x7F) {
            reason = "only ASCII names can be stored";
            return false;
        }
    stored = hostName;
    return true;
}

bool IsDosName(const std::string& namePart) {
    size_t dot = namePart.find('.');
    std::string base = namePart.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : namePart.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string::npos) return false;
    return std::none_of(namePart.begin(), namePart.end(), [](unsigned char c) {
        return c < 0x20 || std::string_view("\"*+,/:;<=>?[\\]| ").find(static_cast<char>(c)) != std::string_view::npos;
    });
}

std::vector<MemberSpec> GatherMembers(const std::vector<std::string>& arguments, NameConverter convert,
                                      std::vector<std::string>& notes) {
    std::vector<MemberSpec> members;
    for (const std::string& argument : arguments) {
        std::error_code error;
        fs::path root(argument);
        fs::file_status status = fs::status(root, error);
        if (error || !fs::exists(status)) throw BuildError("cannot read " + argument + ": no such file or directory");
        if (fs::is_regular_file(status)) {
            std::string name = root.filename().string();
            if (name.empty() || name == "." || name == "..") throw BuildError("cannot take a name from " + argument);
            members.push_back(MemberFromFile(root, name, convert));
            continue;
        }
        if (!fs::is_directory(status)) throw BuildError(argument + " is neither a file nor a directory");
        std::vector<std::pair<std::string, fs::path>> files;
        fs::recursive_directory_iterator walk(root, fs::directory_options::none, error);
        if (error) throw BuildError("cannot read the directory " + argument + ": " + error.message());
        for (auto it = walk; it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (error) throw BuildError("cannot read the directory " + argument + ": " + error.message());
            const fs::directory_entry& entry = *it;
            std::string relative = entry.path().lexically_relative(root).generic_string();
            if (entry.is_symlink(error) && entry.is_directory(error)) {
                notes.push_back("passed over the link to a directory " + entry.path().string());
                it.disable_recursion_pending();
                continue;
            }
            if (entry.is_directory(error)) continue;  // directories are implied by their files' paths
            if (!entry.is_regular_file(error)) {
                notes.push_back("passed over the special file " + entry.path().string());
                continue;
            }
            files.emplace_back(relative, entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& [relative, path] : files) members.push_back(MemberFromFile(path, relative, convert));
    }
    return members;
}

}  // namespace kevra::tool
