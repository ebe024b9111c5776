// What kind of program an installer given with -i is, and so which edition
// can run it: DOS runs DOS programs, `kevra` runs programs of its own host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kevra::tool {

enum class InstallerKind {
    DosExe,       // an MZ program
    DosCom,       // named .COM: a DOS memory image, which carries no signature
    HostProgram,  // an ELF program for this host's machine
    HostScript,   // "#!": run by an interpreter of this host
    Unknown,
};

InstallerKind ClassifyInstaller(const std::vector<uint8_t>& program, std::string_view fileName);

// True when only the DOS edition can run the kind, false when only the host
// edition can.
bool RunsOnDos(InstallerKind kind);

// For the build output: "a DOS program (MZ)", "a program of this host (ELF
// x86-64)" and so on.
std::string DescribeInstaller(InstallerKind kind);

}  // namespace kevra::tool
