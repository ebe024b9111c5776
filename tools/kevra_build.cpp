// kevra-build: packs files into an ARJ archive and writes the
// self-extracting file (stub, BuildParameters, archive), or the archive
// alone with --plain.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/arj_writer.h"
#include "lib/crc32.h"
#include "lib/dos_time.h"
#include "lib/input_files.h"
#include "lib/sfx.h"
#include "stub_data.h"

#if __has_include("platform/host/host_paths.h") && defined(KEVRA_BUILD_HAS_CP437)
#include "platform/host/host_paths.h"
#endif

namespace {

using namespace kevra::tool;

constexpr int ExitFailure = 2;

const char Usage[] =
    "usage: kevra-build -o OUT.EXE [options] FILE|DIR...\n"
    "       kevra-build -o OUT.EXE [options] --archive ARCHIVE.ARJ\n"
    "Packs the files (directories recursively, paths stored relative to the\n"
    "directory given) into an ARJ archive behind the KEVRA Small self-extractor.\n"
    "  -o FILE         output file (further volumes: its name with .A01, .A02 ...)\n"
    "  -m 0|1|2|3      method: 0 stored, 1 smallest (default), 3 fastest\n"
    "  -g PASSWORD     garble every member with PASSWORD (\"-\": read it from standard input)\n"
    "  -z FILE         archive comment from FILE\n"
    "  -c TEXT         comment for every member\n"
    "  -v SIZE         split into volumes of at most SIZE bytes (suffix k or m: x1024)\n"
    "  -i INSTALLER    carry INSTALLER (a DOS .EXE) as the installation program\n"
    "  --archive FILE  wrap an existing archive instead of packing files\n"
    "  --stub FILE     self-extractor stub to use instead of the built-in one\n"
    "  --plain         write the ARJ archive alone, no self-extractor\n";

struct Options {
    std::string output;
    int method = 1;
    bool garble = false;
    std::string password;
    std::string commentFile;
    std::string memberComment;
    uint32_t volumeSize = 0;
    std::string installerFile;
    std::string archiveFile;
    std::string stubFile;
    bool plain = false;
    std::vector<std::string> inputs;
};

[[noreturn]] void Fail(const std::string& message) {
    std::cerr << "kevra-build: " << message << "\n";
    std::exit(ExitFailure);
}

std::vector<uint8_t> ReadFile(const std::string& path, const char* what) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail(std::string("cannot read the ") + what + " " + path + ": " + std::strerror(errno));
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) Fail(std::string("cannot read the ") + what + " " + path);
    return data;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) Fail("cannot write " + path + ": " + std::strerror(errno));
}

uint32_t ParseSize(const std::string& text) {
    size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (...) {
        Fail("-v needs a size in bytes, not \"" + text + "\"");
    }
    std::string suffix = text.substr(used);
    if (suffix == "k" || suffix == "K") value *= 1024;
    else if (suffix == "m" || suffix == "M") value *= 1024 * 1024;
    else if (!suffix.empty()) Fail("-v needs a size in bytes, not \"" + text + "\"");
    if (value == 0 || value > 0xFFFFFFFFull) Fail("-v size out of range: " + text);
    return static_cast<uint32_t>(value);
}

Options ParseArguments(int argc, char** argv) {
    Options o;
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc) Fail(std::string(argv[i]) + " needs a value\n" + Usage);
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::cout << Usage;
            std::exit(0);
        } else if (a == "-o") {
            o.output = value(i);
        } else if (a == "-m") {
            std::string m = value(i);
            if (m.size() != 1 || m[0] < '0' || m[0] > '3') Fail("-m takes 0, 1, 2 or 3, not \"" + m + "\"");
            o.method = m[0] - '0';
        } else if (a == "-g") {
            o.garble = true;
            o.password = value(i);
        } else if (a == "-z") {
            o.commentFile = value(i);
        } else if (a == "-c") {
            o.memberComment = value(i);
        } else if (a == "-v") {
            o.volumeSize = ParseSize(value(i));
        } else if (a == "-i") {
            o.installerFile = value(i);
        } else if (a == "--archive") {
            o.archiveFile = value(i);
        } else if (a == "--stub") {
            o.stubFile = value(i);
        } else if (a == "--plain") {
            o.plain = true;
        } else if (a == "--") {
            for (++i; i < argc; ++i) o.inputs.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            Fail("unknown option " + a + "\n" + Usage);
        } else {
            o.inputs.push_back(a);
        }
    }
    if (o.output.empty()) Fail(std::string("no output file given (-o)\n") + Usage);
    if (o.archiveFile.empty() == o.inputs.empty())
        Fail(o.inputs.empty() ? std::string("nothing to pack: give files or directories, or --archive\n") + Usage
                              : "--archive wraps an existing archive; it takes no files to pack");
    if (!o.archiveFile.empty() && (o.garble || !o.commentFile.empty() || !o.memberComment.empty() || o.volumeSize))
        Fail("-g, -z, -c and -v apply to packed files, not to a wrapped --archive");
    if (o.garble && o.password == "-") {
        if (!std::getline(std::cin, o.password)) o.password.clear();
        if (!o.password.empty() && o.password.back() == '\r') o.password.pop_back();
    }
    if (o.garble && o.password.empty()) Fail("-g needs a password of at least one character");
    if (o.garble && o.password.size() > 255) Fail("a password of more than 255 characters cannot be typed at the extractor");
    return o;
}

bool StoreName(const std::string& hostName, std::string& stored, std::string& reason) {
#ifdef KEVRA_BUILD_HAS_CP437
    if (!hostpaths::Utf8ToCp437(hostName, stored)) {
        reason = "it holds a character code page 437 has no byte for";
        return false;
    }
    for (unsigned char c : stored)
        if (c < 0x20) {
            reason = "it holds a control character";
            return false;
        }
    return true;
#else
    return AsciiNames(hostName, stored, reason);
#endif
}

// Comment text as the extractor prints it: line ends as single line feeds
// (it adds the carriage returns itself), no NUL inside.
std::string CommentText(const std::vector<uint8_t>& bytes) {
    std::string text;
    for (uint8_t b : bytes) {
        if (b == '\r') continue;
        if (b == 0) Fail("the comment holds a NUL byte");
        text.push_back(static_cast<char>(b));
    }
    return text;
}

// OUT.EXE -> OUT.A01, OUT.A02 ... OUT.A99, OUT.A00: the names the
// extractor looks for.
std::string VolumeName(const std::string& first, size_t index) {
    std::filesystem::path p(first);
    char extension[8];
    std::snprintf(extension, sizeof extension, ".A%02zu", index % 100);
    p.replace_extension(extension);
    return p.string();
}

std::vector<uint8_t> Stub(const Options& o) {
    if (!o.stubFile.empty()) return ReadFile(o.stubFile, "stub");
    if (KevraStubSize == 0)
        Fail("this kevra-build was built without the DOS self-extractor stub (the DOS build was not available);"
             " use --plain to write the archive alone, or --stub FILE");
    return std::vector<uint8_t>(KevraStub, KevraStub + KevraStubSize);
}

// A garble modifier per member that varies with name and data but stays the
// same from build to build.
uint8_t ModifierFor(const MemberSpec& m) {
    uint32_t crc = Crc32(reinterpret_cast<const uint8_t*>(m.storedName.data()), m.storedName.size());
    return static_cast<uint8_t>(crc ^ (Crc32(m.data.data(), m.data.size()) >> 8));
}

int Run(const Options& o) {
    std::vector<uint8_t> stub;
    if (!o.plain) stub = Stub(o);
    std::vector<uint8_t> installer;
    if (!o.installerFile.empty()) {
        installer = ReadFile(o.installerFile, "installer");
        if (installer.empty()) Fail("the installer " + o.installerFile + " is empty");
    }

    WrittenArchive written;
    if (!o.archiveFile.empty()) {
        std::vector<uint8_t> archive = ReadFile(o.archiveFile, "archive");
        if (!installer.empty()) {
            written = AttachInstaller(archive, installer, 1);
        } else {
            if (HasInstallerRecord(archive))
                Fail("the archive carries an installer record whose sizes cannot be recovered; give the installer with -i");
            written.volumes = {std::move(archive)};
        }
    } else {
        std::vector<std::string> notes;
        ArchiveSpec spec;
        spec.archiveName = std::filesystem::path(o.output).filename().string();
        std::string reason;
        if (!StoreName(spec.archiveName, spec.archiveName, reason)) spec.archiveName = "ARCHIVE";
        DosStamp now = DosStampFromTime(std::time(nullptr));
        spec.dosTime = now.time;
        spec.dosDate = now.date;
        if (!o.commentFile.empty()) spec.comment = CommentText(ReadFile(o.commentFile, "comment file"));
        spec.members = GatherMembers(o.inputs, StoreName, notes);
        for (const std::string& note : notes) std::cerr << "kevra-build: " << note << "\n";
        if (spec.members.empty()) Fail("no files to pack");
        for (MemberSpec& m : spec.members) {
            m.method = static_cast<uint8_t>(o.method);
            m.comment = o.memberComment;
            if (o.garble) {
                m.garbled = true;
                m.garbleModifier = ModifierFor(m);
            }
            size_t slash = m.storedName.rfind('/');
            std::string part = m.storedName.substr(slash == std::string::npos ? 0 : slash + 1);
            if (part.size() > 12) std::cerr << "kevra-build: note: " << m.storedName << ": DOS keeps names of at most 8.3 characters\n";
        }
        spec.password = o.password;
        spec.storeWhenLarger = true;
        spec.installer = installer;
        spec.volumeSize = o.volumeSize;
        if (o.volumeSize != 0 && !o.plain) {
            if (stub.size() >= o.volumeSize)
                Fail("a volume size of " + std::to_string(o.volumeSize) + " leaves no room beside the " +
                     std::to_string(stub.size()) + "-byte self-extractor");
            spec.firstVolumeSize = static_cast<uint32_t>(o.volumeSize - stub.size());
        }
        written = WriteArchive(spec);
        if (written.volumes.size() > 101)
            Fail("the archive needs " + std::to_string(written.volumes.size()) +
                 " volumes; names .A01 to .A99 and .A00 allow 101: choose a larger -v");
    }

    std::vector<uint8_t> first = o.plain ? written.volumes[0] : MakeSelfExtracting(stub, written.volumes[0], written);
    WriteFile(o.output, first);
    for (size_t v = 1; v < written.volumes.size(); ++v) WriteFile(VolumeName(o.output, v), written.volumes[v]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options = ParseArguments(argc, argv);
    try {
        return Run(options);
    } catch (const BuildError& e) {
        Fail(e.what());
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}
