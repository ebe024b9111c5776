// The DOS services of src/platform/dos.h on POSIX, but for the file services
// (host_files.cpp): the console, the keyboard, the program's tail and
// environment, its end.
#include "platform/host/host_dos.h"

#include <unistd.h>

#include "platform/dos.h"
#include "platform/host/host_locate.h"
#include "platform/host/host_terminal.h"

namespace hostdos {
namespace {

std::vector<uint8_t> commandTail = {0, '\r'};
std::vector<uint8_t> environment = {0, 0, 1, 0, 0};
uint32_t loadImageEnd = 0;
void (*moduleEntry)() = nullptr;

}  // namespace

void SetCommandTail(std::vector<uint8_t> tail) { commandTail = std::move(tail); }
void SetEnvironment(std::vector<uint8_t> block) { environment = std::move(block); }
void SetLoadImageEnd(uint32_t offset) { loadImageEnd = offset; }
void SetModuleEntry(void (*entry)()) { moduleEntry = entry; }

std::string HostPath(const char* dosPath) { return hostlocate::Locate(dosPath, hostlocate::Links::Follow).Path; }

}  // namespace hostdos

namespace dos {

void CharOut(uint8_t character) { hostterm::ConsoleOut(character); }

uint8_t KeyIn() {
    hostlocate::Settle();  // whoever answers may change the files meanwhile
    return hostterm::KeyIn(STDIN_FILENO);
}

uint8_t Version() { return 5; }

bool ResizeMemory(uint16_t) { return true; }

void Terminate(uint8_t exitCode) { hostterm::Exit(exitCode); }

const uint8_t* CommandTail() { return hostdos::commandTail.data(); }

uint8_t EnvironmentByte(uint16_t offset) {
    return offset < hostdos::environment.size() ? hostdos::environment[offset] : 0;
}

}  // namespace dos

namespace platform {

uint32_t LoadImageEnd() { return hostdos::loadImageEnd; }

// Both stages are compiled into `kevra`: once the carried module has been
// decoded and proven intact, its native code runs. The entry never returns;
// without one the run fails.
void EnterModule(const uint8_t*, uint16_t) {
    if (hostdos::moduleEntry) hostdos::moduleEntry();
    dos::Terminate(1);
}

// The host counts as an 80386 or later, which reads back bits 12-14 as
// loaded and bit 15 as 0 in real mode.
uint16_t FlagsReadBack(uint16_t value) { return value & 0x7FFF; }

}  // namespace platform
