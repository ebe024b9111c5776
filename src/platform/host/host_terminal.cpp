#include "platform/host/host_terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <termios.h>
#include <unistd.h>

#include "platform/host/dos_screen.h"

namespace hostterm {
namespace {

int consoleFd = 1;
ConsoleEncoding consoleEncoding = ConsoleEncoding::Raw;
bool consoleIsTerminal = false;
DosScreen screen(false);
std::string rendered;  // one byte's rendering, kept to reuse its storage
char buffer[4096];
size_t buffered = 0;
timespec lastFlush{};

// Written by the key reader, read by the signal handler.
volatile sig_atomic_t rawActive = 0;
int terminalFd = -1;
termios savedTerminal;

void (*signalCleanups[4])();
int signalCleanupCount = 0;

bool EqualsIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20)) return false;
    return *a == *b;
}

// Asked at every console byte: the coarse clock (a few milliseconds fine,
// plenty for a 50 ms rule) is the cheapest there is.
#ifdef CLOCK_MONOTONIC_COARSE
constexpr clockid_t ConsoleClock = CLOCK_MONOTONIC_COARSE;
#else
constexpr clockid_t ConsoleClock = CLOCK_MONOTONIC;
#endif

long MillisecondsSince(const timespec& then) {
    timespec now;
    clock_gettime(ConsoleClock, &now);
    return (now.tv_sec - then.tv_sec) * 1000 + (now.tv_nsec - then.tv_nsec) / 1000000;
}

void Append(const char* bytes, size_t count) {
    if (buffered + count > sizeof buffer) FlushConsole();
    std::memcpy(buffer + buffered, bytes, count);
    buffered += count;
}

// A signal that came while SignalsHeld was in force, to be acted on when it ends.
volatile sig_atomic_t holdDepth = 0;
volatile sig_atomic_t heldSignal = 0;

void OnSignal(int signal);

void InstallHandler(int signal) {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
}

// Puts the terminal back, runs the clean-ups and ends the program by the
// signal, as its default action would have.
void EndBySignal(int signal) {
    RestoreTerminal();
    for (int i = 0; i < signalCleanupCount; ++i) signalCleanups[i]();
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // In the handler the signal is blocked until it returns; outside it,
    // raise ends the program at once.
    raise(signal);
}

void OnSignal(int signal) {
    if (holdDepth > 0) {
        if (heldSignal == 0) heldSignal = signal;
        InstallHandler(signal);  // SA_RESETHAND took it away: a second one is held as well
        return;
    }
    EndBySignal(signal);
}

// A closed pipe is not worth dying for: the console has no failure, and its
// bytes are dropped. A handler rather than SIG_IGN, so that the default
// comes back for the programs the installation mode runs.
void OnBrokenPipe(int) {}

}  // namespace

ConsoleEncoding ChooseConsoleEncoding(const char* kevraConsole, bool outputIsTerminal, const char* codeset) {
    if (kevraConsole && EqualsIgnoringCase(kevraConsole, "raw")) return ConsoleEncoding::Raw;
    if (kevraConsole && EqualsIgnoringCase(kevraConsole, "utf8")) return ConsoleEncoding::Rendered;
    bool utf8 = codeset && (EqualsIgnoringCase(codeset, "UTF-8") || EqualsIgnoringCase(codeset, "UTF8"));
    return outputIsTerminal || utf8 ? ConsoleEncoding::Rendered : ConsoleEncoding::Raw;
}

void StartConsole(int fd, ConsoleEncoding encoding) {
    FlushConsole();
    consoleFd = fd;
    consoleEncoding = encoding;
    consoleIsTerminal = isatty(fd);
    screen = DosScreen(consoleIsTerminal);
    clock_gettime(ConsoleClock, &lastFlush);
}

void ConsoleOut(uint8_t byte) {
    if (consoleEncoding == ConsoleEncoding::Rendered) {
        rendered.clear();
        screen.Put(byte, rendered);
        Append(rendered.data(), rendered.size());
    } else {
        char c = static_cast<char>(byte);
        Append(&c, 1);
    }
    if ((byte == '\n' && consoleIsTerminal) || MillisecondsSince(lastFlush) >= 50) FlushConsole();
}

void FlushConsole() {
    size_t done = 0;
    while (done < buffered) {
        ssize_t n = write(consoleFd, buffer + done, buffered - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the console has no failure: what cannot be shown is dropped
        done += static_cast<size_t>(n);
    }
    buffered = 0;
    clock_gettime(ConsoleClock, &lastFlush);
}

int ReadKey(int fd) {
    termios saved;
    bool terminal = tcgetattr(fd, &saved) == 0;
    if (terminal) {
        savedTerminal = saved;
        terminalFd = fd;
        rawActive = 1;
        termios raw = saved;
        raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
        raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &raw);
    }
    // The question goes out only once the terminal is raw, so that a key
    // typed at its sight is neither echoed nor held for a whole line.
    FlushConsole();
    uint8_t byte = 0;
    ssize_t n;
    do n = read(fd, &byte, 1);
    while (n < 0 && errno == EINTR);
    if (terminal) RestoreTerminal();
    return n == 1 ? byte : -1;
}

uint8_t KeyIn(int fd) {
    int key = ReadKey(fd);
    if (key == 0x03) {
        for (char c : {'^', 'C', '\r', '\n'}) ConsoleOut(static_cast<uint8_t>(c));
    }
    if (key < 0 || key == 0x03) Exit(1);
    return static_cast<uint8_t>(key);
}

void InstallSignalRestore() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction old;
        if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        InstallHandler(signal);
    }
    struct sigaction pipe {};
    pipe.sa_handler = OnBrokenPipe;
    pipe.sa_flags = SA_RESTART;
    sigemptyset(&pipe.sa_mask);
    sigaction(SIGPIPE, &pipe, nullptr);
}

void AddSignalCleanup(void (*cleanup)()) {
    if (signalCleanupCount < static_cast<int>(sizeof signalCleanups / sizeof *signalCleanups))
        signalCleanups[signalCleanupCount++] = cleanup;
}

// Held without a system call: the handler sees the depth and leaves the
// signal for the end of the outermost hold.
SignalsHeld::SignalsHeld() {
    holdDepth = holdDepth + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

SignalsHeld::~SignalsHeld() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    holdDepth = holdDepth - 1;
    if (holdDepth == 0 && heldSignal != 0) EndBySignal(heldSignal);
}

void RestoreTerminal() {
    if (!rawActive) return;
    tcsetattr(terminalFd, TCSANOW, &savedTerminal);
    rawActive = 0;
}

void Exit(int code) {
    FlushConsole();
    RestoreTerminal();
    std::exit(code);
}

}  // namespace hostterm
