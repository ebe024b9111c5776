// The host's console and keyboard behind DOS functions 02h and 08h: console
// bytes buffered on the way to standard output (rendered as a DOS screen
// shows them, or raw), keys read one at a time without echo,
// and the terminal put back as it was on every way out of the program.
#pragma once

#include <csignal>
#include <cstdint>

namespace hostterm {

enum class ConsoleEncoding { Raw, Rendered };

// How console bytes are shown: Rendered shows what an 80-column DOS screen
// shows (see dos_screen.h), in UTF-8; Raw writes the bytes as they are, the
// same bytes the DOS edition writes. Rendered on a terminal and in a pipe or
// file while the locale's character set is UTF-8; KEVRA_CONSOLE=raw or
// =utf8 chooses either whatever the output is.
ConsoleEncoding ChooseConsoleEncoding(const char* kevraConsole, bool outputIsTerminal, const char* codeset);

// Console output goes to `fd` in `encoding` from now on.
void StartConsole(int fd, ConsoleEncoding encoding);

// Buffers one console byte. The buffer goes out when full, at a line end on
// a terminal, once 50 ms have passed since the last write, and always
// before a key is read, a program is run or the program ends.
void ConsoleOut(uint8_t byte);
void FlushConsole();

// Reads one byte from `fd`: from a terminal in raw mode without echo (Enter
// is a carriage return, Ctrl-C a 0x03 byte), put back right after the
// byte; otherwise as it comes. -1 at the end of input or on a read error.
int ReadKey(int fd);

// DOS function 08h: a key, or the end of the program with exit code 1 on
// Ctrl-C (shown as "^C" and a line end, as DOS does) or at the end of input.
uint8_t KeyIn(int fd);

// Makes SIGINT, SIGTERM, SIGHUP and SIGQUIT put the terminal back (and run
// the signal clean-up) before they end the program as usual. Signals ignored
// at start stay ignored. SIGPIPE no longer ends the program: console output
// into a closed pipe is dropped.
void InstallSignalRestore();

// Adds an action the handler of those signals runs before the program ends
// (after the terminal is put back): async-signal-safe, for removing what
// must not stay behind. Room for a few.
void AddSignalCleanup(void (*cleanup)());

// Holds off SIGINT, SIGTERM, SIGHUP and SIGQUIT for its lifetime, so that a
// clean-up they run sees the state it reads either before or after a change:
// one that comes meanwhile takes effect when the outermost hold ends. Only
// the handlers InstallSignalRestore sets are held off, and cheaply enough to
// hold them around every file the program creates.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// Puts back the terminal settings a key read changed. Safe in a signal
// handler; does nothing when no read is under way.
void RestoreTerminal();

// Flushes the console, puts the terminal back and ends with `code`.
[[noreturn]] void Exit(int code);

}  // namespace hostterm
