/*
 * Reads a password from standard input. A terminal gets two prompts without echo, and the entries
 * must match; any other input gives one line. While echo is off, handlers for four signals put the
 * saved terminal settings back before the signal ends the program. Afterwards the earlier handlers
 * are restored.
 */
#include "lib/password_prompt.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>

namespace kevra::tool {

namespace {

// The terminal's settings while echo is off, for the signal handler.
struct termios Saved;
volatile std::sig_atomic_t EchoIsOff = 0;

extern "C" void RestoreEchoAndDie(int signal) {
    if (EchoIsOff) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &Saved);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// One line typed without echo; false at the end of input.
bool ReadHidden(const char* prompt, std::string& line) {
    // Echo is off but ECHONL stays on, so the Enter key still moves the cursor to the next line.
    struct termios quiet = Saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    EchoIsOff = 1;
    // Whatever was typed before the prompt is dropped, so the prompt comes
    // after the change.
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    line.clear();
    bool ended = false;
    char c;
    while (true) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // At end of input or on an error, a partly typed line is kept; only an empty one counts as
        // nothing typed.
        if (n <= 0) {
            ended = line.empty();
            break;
        }
        if (c == '\n') break;
        line.push_back(c);
    }
    ::tcsetattr(STDIN_FILENO, TCSANOW, &Saved);
    EchoIsOff = 0;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return !ended;
}

}  // namespace

bool ReadPassword(std::string& password, std::string& error) {
    // Here tcgetattr also fills Saved, which ReadHidden and the handler rely on; when input is not
    // a terminal, end of input yields an empty password and true.
    if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &Saved) != 0) {
        if (!std::getline(std::cin, password)) password.clear();
        if (!password.empty() && password.back() == '\r') password.pop_back();
        return true;
    }
    constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction before[std::size(Signals)] = {};
    for (size_t i = 0; i < std::size(Signals); ++i) {
        ::sigaction(Signals[i], nullptr, &before[i]);
        if (before[i].sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = RestoreEchoAndDie;
        sigemptyset(&action.sa_mask);
        ::sigaction(Signals[i], &action, nullptr);
    }
    std::string again;
    // The second prompt appears only when the first one got input.
    bool typed = ReadHidden("Password: ", password) && ReadHidden("Password again: ", again);
    for (size_t i = 0; i < std::size(Signals); ++i) ::sigaction(Signals[i], &before[i], nullptr);
    if (!typed) {
        error = "no password typed";
        return false;
    }
    if (password != again) {
        error = "the two passwords typed differ";
        return false;
    }
    return true;
}

}  // namespace kevra::tool
