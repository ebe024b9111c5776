// The host console and key reader on a real pseudo-terminal: raw while a
// key is awaited, and put back on every way out.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/host_terminal.h"

namespace {

using hostterm::ConsoleEncoding;

// fork() for a child that ends through exit(): stdio is flushed first, or
// the child's exit would write the parent's buffered output a second time,
// into whatever its standard output has become.
pid_t ForkFlushed() {
    std::fflush(nullptr);
    return fork();
}

TEST(HostConsole, EncodingChoice) {
    struct Case {
        const char* kevraConsole;
        bool terminal;
        const char* codeset;
        ConsoleEncoding expected;
    };
    const Case cases[] = {
        {nullptr, true, "UTF-8", ConsoleEncoding::Rendered},
        {nullptr, true, "utf8", ConsoleEncoding::Rendered},
        {nullptr, false, "UTF-8", ConsoleEncoding::Rendered},  // a pipe under a UTF-8 locale
        {nullptr, false, "ANSI_X3.4-1968", ConsoleEncoding::Raw},
        {nullptr, false, nullptr, ConsoleEncoding::Raw},
        {nullptr, true, "ANSI_X3.4-1968", ConsoleEncoding::Rendered},  // a terminal always
        {nullptr, true, nullptr, ConsoleEncoding::Rendered},
        {"raw", true, "UTF-8", ConsoleEncoding::Raw},
        {"RAW", false, "UTF-8", ConsoleEncoding::Raw},
        {"utf8", false, "ANSI_X3.4-1968", ConsoleEncoding::Rendered},
        {"", false, "UTF-8", ConsoleEncoding::Rendered},
        {"", false, "ISO-8859-1", ConsoleEncoding::Raw},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hostterm::ChooseConsoleEncoding(c.kevraConsole, c.terminal, c.codeset), c.expected)
            << (c.kevraConsole ? c.kevraConsole : "-") << " " << c.terminal << " " << (c.codeset ? c.codeset : "-");
}

std::string ConsoleBytes(ConsoleEncoding encoding, const std::string& bytes) {
    int pipeFds[2];
    EXPECT_EQ(pipe(pipeFds), 0);
    hostterm::StartConsole(pipeFds[1], encoding);
    for (char c : bytes) hostterm::ConsoleOut(static_cast<uint8_t>(c));
    hostterm::FlushConsole();
    hostterm::StartConsole(STDOUT_FILENO, ConsoleEncoding::Raw);
    close(pipeFds[1]);
    std::string out;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) out.append(chunk, n);
    close(pipeFds[0]);
    return out;
}

TEST(HostConsole, RenderedShowsTheDosScreenRawKeepsTheBytes) {
    const std::string dos = "A\xAF\xC4\r\n\a\x7F\xFF";
    EXPECT_EQ(ConsoleBytes(ConsoleEncoding::Rendered, dos), "A»─\n⌂\u00A0");  // a pipe: no bell
    EXPECT_EQ(ConsoleBytes(ConsoleEncoding::Raw, dos), dos);
    // More than the buffer holds arrives whole and in order, in rows of 80.
    std::string many;
    for (int i = 0; i < 10000; ++i) many += static_cast<char>(0xB0 + i % 3);
    std::string expected;
    for (int i = 0; i < 10000; ++i) {
        expected += i % 3 == 0 ? "░" : i % 3 == 1 ? "▒" : "▓";
        if (i % 80 == 79) expected += '\n';
    }
    EXPECT_EQ(ConsoleBytes(ConsoleEncoding::Rendered, many), expected);
}

// A child on the slave side of a pseudo-terminal waits for a key with the
// real key reader; the parent watches the terminal's settings through its
// own descriptor of the slave.
class HostTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        termios t;
        tcgetattr(slave, &t);
        t.c_oflag &= ~OPOST;  // the child's bytes arrive as written
        tcsetattr(slave, TCSANOW, &t);
        cooked = t;
    }
    void TearDown() override {
        close(master);
        close(slave);
    }

    // Starts a child that prints a prompt with a buffered byte, reads keys
    // through KeyIn, echoes each as "<k>" and ends with code 0 after `keys`.
    pid_t StartChild(int keys) {
        pid_t child = ForkFlushed();
        if (child == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, 0);
            dup2(slave, 1);
            hostterm::StartConsole(1, ConsoleEncoding::Raw);
            hostterm::InstallSignalRestore();
            hostterm::ConsoleOut('?');  // must be flushed before the key is awaited
            for (int i = 0; i < keys; ++i) {
                uint8_t key = hostterm::KeyIn(0);
                for (char c : {'<', static_cast<char>(key), '>'}) hostterm::ConsoleOut(static_cast<uint8_t>(c));
            }
            hostterm::Exit(0);
        }
        return child;
    }

    // Waits until the terminal is in raw mode (the child awaits a key).
    bool WaitForRaw() {
        for (int i = 0; i < 500; ++i) {
            termios t;
            tcgetattr(slave, &t);
            if (!(t.c_lflag & (ECHO | ICANON))) return true;
            usleep(10000);
        }
        return false;
    }

    std::string ReadOutput() {
        std::string out;
        char chunk[64];
        pollfd ready{master, POLLIN, 0};
        while (poll(&ready, 1, 100) > 0) {
            ssize_t n = read(master, chunk, sizeof chunk);
            if (n <= 0) break;
            out.append(chunk, n);
        }
        return out;
    }

    bool Restored() {
        termios t;
        tcgetattr(slave, &t);
        return t.c_lflag == cooked.c_lflag && t.c_iflag == cooked.c_iflag && t.c_cc[VMIN] == cooked.c_cc[VMIN];
    }

    int master = -1, slave = -1;
    termios cooked;
};

TEST_F(HostTerminal, KeysAreReadRawAndTheTerminalPutBack) {
    // Left in stdout's buffer when stdout is a pipe (as under ctest): the
    // child must not carry it into the terminal when it exits.
    std::fputs("HostTerminal: a line of the test's own output\n", stdout);
    pid_t child = StartChild(2);
    ASSERT_TRUE(WaitForRaw());
    EXPECT_EQ(ReadOutput(), "?") << "output is flushed before the key is awaited";
    ASSERT_EQ(write(master, "y", 1), 1);
    ASSERT_TRUE(WaitForRaw());
    ASSERT_EQ(write(master, "\r", 1), 1);  // Enter arrives as a carriage return
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadOutput(), "<y><\r>");
    EXPECT_TRUE(Restored());
}

TEST_F(HostTerminal, CtrlCEndsWithCode1AndPutsTheTerminalBack) {
    pid_t child = StartChild(1);
    ASSERT_TRUE(WaitForRaw());
    ASSERT_EQ(write(master, "\x03", 1), 1);
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    EXPECT_EQ(ReadOutput(), "?^C\r\n");
    EXPECT_TRUE(Restored());
}

TEST_F(HostTerminal, SignalsWhileWaitingPutTheTerminalBack) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        pid_t child = StartChild(1);
        ASSERT_TRUE(WaitForRaw());
        kill(child, signal);
        int status;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << strsignal(signal);
        EXPECT_TRUE(Restored()) << strsignal(signal);
        tcsetattr(slave, TCSANOW, &cooked);
        ReadOutput();
    }
}

TEST(HostKeys, PipedInputIsReadByteByByteAndItsEndEndsTheProgram) {
    int in[2];
    ASSERT_EQ(pipe(in), 0);
    ASSERT_EQ(write(in[1], "y\n", 2), 2);
    close(in[1]);
    EXPECT_EQ(hostterm::ReadKey(in[0]), 'y');
    EXPECT_EQ(hostterm::ReadKey(in[0]), '\n');
    EXPECT_EQ(hostterm::ReadKey(in[0]), -1);
    close(in[0]);

    pid_t child = ForkFlushed();
    if (child == 0) {
        int empty[2];
        if (pipe(empty) != 0) _exit(99);
        close(empty[1]);
        hostterm::KeyIn(empty[0]);
        _exit(0);  // not reached: the end of input ends the program
    }
    int status;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
}

// A signal while signals are held waits for the hold's end, then runs the
// clean-ups and ends the program by that signal.
int reportFd = -1;
void ReportCleanup() { (void)!write(reportFd, "C", 1); }

TEST(HostSignals, ASignalInsideAHoldActsAtItsEnd) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t child = ForkFlushed();
    if (child == 0) {
        close(report[0]);
        reportFd = report[1];
        hostterm::InstallSignalRestore();
        hostterm::AddSignalCleanup(ReportCleanup);
        {
            hostterm::SignalsHeld outer;
            {
                hostterm::SignalsHeld inner;
                raise(SIGTERM);
                raise(SIGTERM);  // a second one is held as well
                (void)!write(reportFd, "1", 1);
            }
            (void)!write(reportFd, "2", 1);  // the inner end is not the hold's end
        }
        (void)!write(reportFd, "3", 1);  // not reached
        _exit(0);
    }
    close(report[1]);
    std::string seen;
    char c;
    while (read(report[0], &c, 1) == 1) seen += c;
    close(report[0]);
    int status;
    waitpid(child, &status, 0);
    EXPECT_EQ(seen, "12C");
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
}

}  // namespace
