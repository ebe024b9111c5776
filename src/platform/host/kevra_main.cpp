// `kevra [-C DIR] FILE [command tail...]`: runs a self-extracting file as
// DOS would, with the host's files, terminal and environment behind the DOS
// services.
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "loader/shared_context.h"
#include "loader/startup.h"
#include "module/extractor_main.h"
#include "platform/host/archive_search.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_program.h"
#include "platform/host/host_terminal.h"

extern char** environ;

namespace {

constexpr int HostError = 2;

const char Synopsis[] =
    "usage: kevra [-C DIR] FILE [command tail...]\n"
    "       kevra --help | --version\n";

const char Help[] =
    "Runs the KEVRA self-extracting file FILE as DOS would; also a plain ARJ\n"
    "archive, or an ARJ archive found inside any other file (another program's\n"
    "self-extracting .EXE). The words after FILE are its DOS command tail, passed\n"
    "untouched: a word beginning with / is a DOS switch, not a host path. Run FILE\n"
    "with no command tail to see its own usage or to start the installation it\n"
    "carries.\n"
    "\n"
    "  -C DIR      run as if started in DIR: FILE, the destination and further\n"
    "              volumes are found there\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "A destination is a DOS path: end it with \\ (quoted for the shell), as in\n"
    "  kevra SETUP.EXE -x -y 'out\\'      or reach it with -C:\n"
    "  kevra -C out ../SETUP.EXE -x -y\n"
    "The console shows what a DOS screen shows (KEVRA_CONSOLE=raw: the DOS bytes).\n"
    "Exit codes: the program's own (0, 1), 2 for a host error. See kevra(1).\n";

[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "kevra: %s\n", message.c_str());
    std::exit(HostError);
}

// Opens a program file as DOS would: read-only, and a directory is no file
// (errno EISDIR then).
int OpenProgramFile(const std::string& dosName) {
    int fd = open(hostdos::HostPath(dosName.c_str()).c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    hostprogram::HostArguments arguments = hostprogram::ParseHostArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!arguments.error.empty() || (arguments.file.empty() && !arguments.help && !arguments.version)) {
        if (arguments.error.empty()) std::fputs(Synopsis, stderr);
        else std::fprintf(stderr, "kevra: %s\n", arguments.error.c_str());
        std::fputs("Try 'kevra --help' for more information.\n", stderr);
        return HostError;
    }
    if (arguments.help) {
        std::printf("%s%s", Synopsis, Help);
        return 0;
    }
    if (arguments.version) {
        std::printf("kevra (KEVRA Small) %s\n", KEVRA_VERSION);
        return 0;
    }
    for (const std::string& directory : arguments.directories)
        if (chdir(directory.c_str()) != 0) Fail(directory + ": " + std::strerror(errno));
    std::setlocale(LC_CTYPE, "");
    const std::string& file = arguments.file;

    std::string programPath;  // as DOS would see it: code page 437
    if (!hostpaths::Utf8ToCp437(file, programPath))
        Fail(file + ": the name has characters that code page 437 does not have");
    if (programPath.size() > MaxArchivePathLength)
        Fail(file + ": the name is longer than " + std::to_string(MaxArchivePathLength) + " characters");

    std::vector<uint8_t> tail;
    std::string error;
    if (!hostprogram::BuildCommandTail(arguments.tail, tail, error)) Fail(error);

    // The Loader comes from the file the Loader will open: FILE, else KV.EXE
    // in the current directory. With neither, the Loader's own start-up
    // reports it. A FILE that is not there at all is a mistyped name, not a
    // program that lost its own file.
    std::string imageName = programPath;
    int fd = OpenProgramFile(imageName);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) Fail(file + ": " + std::strerror(errno));
        std::fprintf(stderr, "kevra: cannot open %s: %s\n", file.c_str(), std::strerror(errno));
        imageName = FallbackName();
        fd = OpenProgramFile(imageName);
    }
    hostprogram::ImageKind kind = hostprogram::ImageKind::SelfExtracting;
    uint32_t loadImageEnd = 0;
    uint64_t archiveStart = 0;
    if (fd >= 0) {
        kind = hostprogram::ReadImage(fd, Head, loadImageEnd);
        if (kind == hostprogram::ImageKind::Foreign) {
            // Another program's self-extracting file, or an archive behind
            // other bytes: run the archive found inside as a plain one.
            std::optional<uint64_t> found = archivesearch::FindArchive(fd);
            if (!found) Fail(hostpaths::Cp437ToUtf8(imageName) + ": no ARJ archive found");
            kind = hostprogram::ImageKind::PlainArchive;
            archiveStart = *found;
        }
        close(fd);
    }

    hostdos::SetCommandTail(tail);
    hostdos::SetEnvironment(hostprogram::BuildEnvironmentBlock(environ, programPath));
    hostdos::SetLoadImageEnd(loadImageEnd);
    hostdos::SetModuleEntry(ExtractorMain);
    hostterm::StartConsole(STDOUT_FILENO, hostterm::ChooseConsoleEncoding(std::getenv("KEVRA_CONSOLE"),
                                                                          isatty(STDOUT_FILENO),
                                                                          nl_langinfo(CODESET)));
    hostterm::InstallSignalRestore();

    if (kind == hostprogram::ImageKind::PlainArchive) {
        // ArchiveOffset is a 16-bit word of the file format; the Loader is
        // given the full position.
        Head.Build.ArchiveOffset = static_cast<uint16_t>(archiveStart <= 0xFFFF ? archiveStart : 0);
        LoaderMainWithoutModule(static_cast<uint32_t>(archiveStart));
    }
    LoaderMain();
}
