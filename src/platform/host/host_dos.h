// The DOS services on a POSIX host: what `kevra` sets up before the Loader
// runs. Everything else is src/platform/dos.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace hostdos {

// The program as DOS would have started it.
void SetCommandTail(std::vector<uint8_t> tail);
void SetEnvironment(std::vector<uint8_t> block);
void SetLoadImageEnd(uint32_t offset);
// The native module code EnterModule runs (it never returns).
void SetModuleEntry(void (*entry)());

// The host file behind a DOS path, its names resolved as DOS resolves them
// (the same mapping every DOS call uses).
std::string HostPath(const char* dosPath);

}  // namespace hostdos
