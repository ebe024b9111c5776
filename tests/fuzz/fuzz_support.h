// What every fuzz target shares: a reader over the fuzzer's bytes, a fresh
// machine and core state per input, and a budget on the bytes a run may
// produce, so that a header claiming gigabytes ends quickly instead of
// looking like a hang.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/walk.h"
#include "install/service.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace fuzz {

// Takes bytes from the front of the input; past its end every read is 0.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t Long() { return static_cast<uint32_t>(Word()) | static_cast<uint32_t>(Word()) << 16; }
    std::vector<uint8_t> Rest() { return std::vector<uint8_t>(data_ + (at_ < size_ ? at_ : size_), data_ + size_); }

private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

// Separates volumes inside one input; the seed maker writes it between them.
inline const std::string VolumeSeparator = "@VOL@";

inline std::vector<std::vector<uint8_t>> SplitVolumes(const std::vector<uint8_t>& bytes, size_t most) {
    std::vector<std::vector<uint8_t>> parts(1);
    const std::string& sep = VolumeSeparator;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (parts.size() < most && i + sep.size() <= bytes.size() &&
            std::memcmp(bytes.data() + i, sep.data(), sep.size()) == 0) {
            parts.emplace_back();
            i += sep.size() - 1;
            continue;
        }
        parts.back().push_back(bytes[i]);
    }
    return parts;
}

// The first volume is C:\SETUP.EXE with ImageBytes of stand-in image in
// front of its archive; further volumes are SETUP.A01 and on.
constexpr size_t ImageBytes = 16;

inline std::string VolumeName(size_t index) {
    if (index == 0) return "C:\\SETUP.EXE";
    char name[32];
    std::snprintf(name, sizeof name, "C:\\SETUP.A%02zu", index);
    return name;
}

inline void PutVolumes(const std::vector<std::vector<uint8_t>>& volumes) {
    for (size_t i = 0; i < volumes.size(); ++i) {
        std::vector<uint8_t> file;
        if (i == 0) file.assign(ImageBytes, 'M');
        file.insert(file.end(), volumes[i].begin(), volumes[i].end());
        memdos::AddFile(VolumeName(i), file);
    }
}

// The state the Loader hands the module: CRC table, output mode, the archive
// open under its (writable) path and positioned at its first byte.
inline void HandOverArchive() {
    static char archivePath[80];
    std::strcpy(archivePath, "C:\\SETUP.EXE");
    BuildCrc32Table();
    Head.OutputMode = WriteWithProgress;
    Shared.ArchivePathPointer = archivePath;
    Shared.ArchiveHandle = dos::Open(archivePath, dos::OpenMode::ReadOnly).Value;
    dos::Seek(Shared.ArchiveHandle, ImageBytes, dos::SeekFrom::Start);
}

// A run whose decoded bytes pass this many ends with BudgetExitCode: sizes
// in headers are the input's to choose, and a legitimately long decode is no
// finding.
constexpr uint32_t ProducedBudget = 8u << 20;
constexpr int BudgetExitCode = 222;

inline uint32_t ProducedSoFar;
inline void (*RealUpdateCrc)(const uint8_t*, uint16_t);

inline void CountingUpdateCrc(const uint8_t* bytes, uint16_t count) {
    RealUpdateCrc(bytes, count);
    ProducedSoFar += count;
    if (ProducedSoFar > ProducedBudget) dos::Terminate(BudgetExitCode);
}

// Installs the budget around the CRC routine every byte passes through.
inline void ArmBudget() {
    ProducedSoFar = 0;
    if (Actions.UpdateCrc != CountingUpdateCrc) {
        RealUpdateCrc = Actions.UpdateCrc;
        Actions.UpdateCrc = CountingUpdateCrc;
    }
}

// A fresh machine and the core's state as at program start.
inline memdos::Machine& FreshStart() {
    memdos::Machine& m = memdos::Reset();
    ResetSharedContext();
    std::memset(&Command, 0, sizeof Command);
    WalkService = WalkServiceSeams{};
    ResetService();
    return m;
}

// An exit code the program may end with: its own 0 and 1, or the budget.
inline void CheckExitCode(int code) {
    if (code != 0 && code != 1 && code != BudgetExitCode) {
        std::fprintf(stderr, "unexpected exit code %d\n", code);
        std::abort();
    }
}

[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

}  // namespace fuzz
