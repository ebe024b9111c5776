/*
 * Sorts an installer into one of the InstallerKind values from its leading bytes and, for .COM,
 * its file name, then says which edition runs each kind and how to describe it. ClassifyInstaller
 * tries its tests in a fixed order (MZ signature, an ELF header for this host, "#!", a .COM name
 * with a size that fits) and the first that holds wins. The host's ELF class, byte order and
 * machine are fixed at compile time from predefined macros.
 */
#include "lib/installer_kind.h"

#include <elf.h>

namespace kevra::tool {

namespace {

// The ELF identity of programs this host runs.
struct ElfMachine {
    uint16_t id;
    const char* name;
};
#if defined(__x86_64__)
constexpr ElfMachine HostMachine{EM_X86_64, "x86-64"};
#elif defined(__i386__)
constexpr ElfMachine HostMachine{EM_386, "i386"};
#elif defined(__aarch64__)
constexpr ElfMachine HostMachine{EM_AARCH64, "AArch64"};
#elif defined(__arm__)
constexpr ElfMachine HostMachine{EM_ARM, "ARM"};
#elif defined(__riscv)
constexpr ElfMachine HostMachine{EM_RISCV, "RISC-V"};
#elif defined(__powerpc64__)
constexpr ElfMachine HostMachine{EM_PPC64, "PowerPC 64"};
#else
#error "the ELF machine of this host is not known here"
#endif
// Eight-byte pointers mean a 64-bit host, so ELFCLASS64.
constexpr uint8_t HostClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr uint8_t HostData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

bool IsHostElf(const std::vector<uint8_t>& p) {
    // At least a 32-bit header's bytes are needed, which keeps the reads of e_type and e_machine
    // at offsets 16 to 19 in range for either class.
    if (p.size() < sizeof(Elf32_Ehdr) || p[EI_MAG0] != ELFMAG0 || p[EI_MAG1] != ELFMAG1 || p[EI_MAG2] != ELFMAG2 ||
        p[EI_MAG3] != ELFMAG3)
        return false;
    if (p[EI_CLASS] != HostClass || p[EI_DATA] != HostData) return false;
    // e_type and e_machine follow the 16-byte identification.
    auto half = [&](size_t at) {
        // EI_DATA already matched the host, so the host's order applies; bytes 0x3E, 0x00 read
        // little-endian give 62.
        return HostData == ELFDATA2LSB ? static_cast<uint16_t>(p[at] | p[at + 1] << 8)
                                       : static_cast<uint16_t>(p[at] << 8 | p[at + 1]);
    };
    uint16_t type = half(EI_NIDENT), machine = half(EI_NIDENT + 2);
    // Executables and shared objects pass; relocatable objects and core files do not.
    return (type == ET_EXEC || type == ET_DYN) && machine == HostMachine.id;
}

bool EndsWithCom(std::string_view name) {
    // Needs four characters with a dot fourth from the end, so ".com" alone qualifies.
    if (name.size() < 4 || name[name.size() - 4] != '.') return false;
    std::string_view ext = name.substr(name.size() - 3);
    // OR with 0x20 folds ASCII capitals to lower case: 'C' (0x43) becomes 'c' (0x63).
    return (ext[0] | 0x20) == 'c' && (ext[1] | 0x20) == 'o' && (ext[2] | 0x20) == 'm';
}

}  // namespace

InstallerKind ClassifyInstaller(const std::vector<uint8_t>& program, std::string_view fileName) {
    // DOS takes a file for an MZ program by either order of the signature.
    if (program.size() >= 2 && ((program[0] == 'M' && program[1] == 'Z') || (program[0] == 'Z' && program[1] == 'M')))
        return InstallerKind::DosExe;
    if (IsHostElf(program)) return InstallerKind::HostProgram;
    if (program.size() >= 2 && program[0] == '#' && program[1] == '!') return InstallerKind::HostScript;
    // A memory image must fit its segment behind the 256-byte prefix.
    if (EndsWithCom(fileName) && !program.empty() && program.size() <= 0xFF00) return InstallerKind::DosCom;
    return InstallerKind::Unknown;
}

bool RunsOnDos(InstallerKind kind) { return kind == InstallerKind::DosExe || kind == InstallerKind::DosCom; }

std::string DescribeInstaller(InstallerKind kind) {
    switch (kind) {
    case InstallerKind::DosExe: return "a DOS program (MZ)";
    case InstallerKind::DosCom: return "a DOS program (.COM)";
    case InstallerKind::HostProgram: return std::string("a program of this host (ELF ") + HostMachine.name + ")";
    case InstallerKind::HostScript: return "a script of this host (#!)";
    case InstallerKind::Unknown: break;
    }
    return "neither a DOS program nor a program of this host";
}

}  // namespace kevra::tool
