// DOS functions 4Bh and 4Dh on the host: the child is a native program,
// its command tail split at blanks into its arguments (no shell sees the
// tail). Installation mode's temporary program is started through its
// private directory's descriptor, never by a path in TEMP.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_locate.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_terminal.h"
#include "platform/host/service_channel.h"
#include "platform/host/temporary_file.h"

extern char** environ;

namespace hostexec {

// What 4Dh reports about the last child: AL its exit code, AH how it ended.
uint16_t lastChildReturn = 0;

uint16_t ChildReturnFromStatus(int status) {
    if (WIFSIGNALED(status)) return dos::ChildCtrlC << 8;  // ended from outside, as by Ctrl-C
    return static_cast<uint16_t>(WEXITSTATUS(status));
}

// The arguments in a DOS command tail (length byte, text, carriage return).
std::vector<std::string> TailArguments(const uint8_t* tail) {
    std::vector<std::string> arguments;
    std::string text(reinterpret_cast<const char*>(tail + 1), tail[0]);
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\r') ++end;
        if (end > at) arguments.push_back(hostpaths::Cp437ToUtf8(text.substr(at, end - at)));
        at = end + 1;
    }
    return arguments;
}

// Runs the program and waits for it, serving the installer service while it
// runs; false when it could not be started. `directoryFd` >= 0 starts
// `program` from that directory (a name in it), else `program` is a path.
// Its exit code waits for function 4Dh, as on DOS.
bool RunChild(int directoryFd, const std::string& program, const std::string& shownName,
              const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(shownName.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec
    // closes it empty.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    struct sigaction ignore {}, oldInt, oldQuit;
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &oldInt);  // the child takes the terminal's Ctrl-C, as system() does
    sigaction(SIGQUIT, &ignore, &oldQuit);
    pid_t child = fork();
    if (child == 0) {
        hosttemp::ForgetInChild();  // first: a signal here must not remove the parent's program
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        hostservice::PrepareChild();
        if (directoryFd >= 0) {
            // Open across exec: a "#!" script is read through /dev/fd/N/name.
            fcntl(directoryFd, F_SETFD, 0);
            execveat(directoryFd, program.c_str(), argv.data(), environ, 0);
        } else {
            execv(program.c_str(), argv.data());
        }
        int error = errno;
        (void)!write(report[1], &error, sizeof error);
        _exit(127);
    }
    close(report[1]);
    bool started = false;
    if (child > 0) {
        int error = 0;
        ssize_t n;
        do n = read(report[0], &error, sizeof error);
        while (n < 0 && errno == EINTR);
        started = n == 0;
        int status = hostservice::ServeUntilExit(child);  // an installer's calls, then its end
        lastChildReturn = started ? ChildReturnFromStatus(status) : 0;
    }
    close(report[0]);
    sigaction(SIGINT, &oldInt, nullptr);
    sigaction(SIGQUIT, &oldQuit, nullptr);
    return started;
}

}  // namespace hostexec

bool dos::Exec(const char* path, const uint8_t* commandTail) {
    hostterm::FlushConsole();
    hostterm::RestoreTerminal();
    hostlocate::Settle();  // the program run may change the files
    std::vector<std::string> arguments = hostexec::TailArguments(commandTail);
    if (hosttemp::IsTemporaryProgram(path)) {
        const char* name = hosttemp::ProgramName();
        if (name == nullptr) return false;  // already removed
        return hostexec::RunChild(hosttemp::DirectoryDescriptor(), name,
                                  std::string(hosttemp::DirectoryPath()) + "/" + name, arguments);
    }
    std::string program = hostdos::HostPath(path);
    return hostexec::RunChild(-1, program, program, arguments);
}

uint16_t dos::ChildExitCode() { return hostexec::lastChildReturn; }
