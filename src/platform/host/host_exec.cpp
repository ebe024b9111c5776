// DOS function 4Bh on the host: the child is a native program at the
// mapped path, its command tail split at blanks into its arguments. No
// shell sees the tail.
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/dos.h"
#include "platform/host/host_dos.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_terminal.h"
#include "platform/host/service_channel.h"
#include "platform/host/service_channel.h"

namespace hostexec {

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
// runs; false when it could not be started.
// Its exit code is not asked for, as DOS keeps it until function 4Dh.
bool RunChild(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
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
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
        hostservice::PrepareChild();
        execv(program.c_str(), argv.data());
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
        hostservice::ServeUntilExit(child);  // an installer's calls, then its end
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
    return hostexec::RunChild(hostdos::HostPath(path), hostexec::TailArguments(commandTail));
}
