// Writes the hostile-archive table for the end-to-end runners:
//   make_hostile_archives STUB OUTDIR
// For each case OUTDIR/NAME/ holds start/ (SETUP.EXE made with STUB, the
// further volumes, the files present before the run), expect/ (every file
// afterwards), and the files tail, keys, exit, console (the bytes behind the
// banner and the first line end) and, when they apply, ends-only (console is
// only the end of what is printed) and host-only (DOS cannot meet the case).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "lib/sfx.h"
#include "loader/image_layout.h"
#include "support/hostile_archives.h"

namespace fs = std::filesystem;

namespace {

void Save(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void Save(const fs::path& path, const hostile::Bytes& bytes) { Save(path, std::string(bytes.begin(), bytes.end())); }

// DOS names become host paths: "\" separates directories.
fs::path HostName(const std::string& dosName) {
    std::string name = dosName;
    for (char& c : name)
        if (c == '\\') c = '/';
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_hostile_archives STUB OUTDIR\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    hostile::Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stub.empty()) {
        std::fprintf(stderr, "make_hostile_archives: %s: cannot read the stub\n", argv[1]);
        return 1;
    }
    for (const hostile::Case& c : hostile::Cases()) {
        fs::path dir = fs::path(argv[2]) / c.Name;
        fs::remove_all(dir);
        hostile::Bytes exe = kevra::tool::MakeSelfExtracting(stub, c.Volumes[0], kevra::tool::WrittenArchive{});
        if (c.GarbledFlagByte != 0) {
            // The flag byte follows the banner and OutputMode in the head block.
            uint32_t head = image_layout::EntryFileOffset(exe.data()) - image_layout::HeadBlockSize;
            exe[head + 14] = c.GarbledFlagByte;
        }
        std::vector<std::pair<std::string, hostile::Bytes>> volumes = {{"SETUP.EXE", exe}};
        for (size_t i = 1; i < c.Volumes.size(); ++i) {
            char name[32];  // room for any size_t, as the compiler checks
            std::snprintf(name, sizeof name, "SETUP.A%02zu", i);
            volumes.push_back({name, c.Volumes[i]});
        }
        for (const auto& [name, bytes] : volumes) {
            Save(dir / "start" / name, bytes);
            Save(dir / "expect" / name, bytes);
        }
        for (const auto& [name, text] : c.Before) Save(dir / "start" / HostName(name), text);
        for (const auto& [name, text] : c.After) Save(dir / "expect" / HostName(name), text);
        fs::create_directories(dir / "expect");
        Save(dir / "tail", c.Tail);
        Save(dir / "keys", c.Keys);
        Save(dir / "exit", std::to_string(c.ExitCode));
        Save(dir / "console", c.Console);
        if (c.ConsoleEndsOnly) Save(dir / "ends-only", std::string());
        if (!c.Dos) Save(dir / "host-only", std::string());
    }
    return 0;
}
