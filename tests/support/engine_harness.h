// Runs the engine on the in-memory DOS: a compressed stream as the archive
// file, the runs handed to FlushOutput captured, the un-garble hook's calls
// recorded, and the bad-data path ending the program as the module's own
// CrcErrorExit does ("CRC Error" and the bell, exit code 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "loader/console.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace testengine {

struct GarbleCall {
    uint16_t Request;
    uint32_t CompressedLeftAfter;
};

inline std::vector<std::vector<uint8_t>> Runs;  // every run FlushOutput wrote
inline std::vector<GarbleCall> GarbleCalls;
inline uint8_t GarbleXor = 0;  // what the recording hook XORs into each byte

inline dos::Result CaptureRun(const uint8_t* run, uint16_t length) {
    Runs.emplace_back(run, run + length);
    return {length, false};
}

inline void RecordGarble(uint8_t* buffer, uint16_t count) {
    GarbleCalls.push_back({count, CompressedLeft()});
    for (uint16_t i = 0; i < count; ++i) buffer[i] ^= GarbleXor;
}

inline void CrcErrorForTests() { ExitWithMessage(Head.CrcErrorText); }

// A fresh machine and engine. The archive file "IN" holds `file`;
// CompressedLeft and OriginalSize are set; output runs are captured.
inline void StartEngine(const std::vector<uint8_t>& file, uint32_t compressedLeft, uint32_t originalSize = 0) {
    memdos::Reset();
    ResetSharedContext();
    BuildCrc32Table();
    Runs.clear();
    GarbleCalls.clear();
    GarbleXor = 0;
    Hooks.CrcErrorExit = CrcErrorForTests;
    Hooks.UngarbleBlock = RecordGarble;
    memdos::AddFile("IN", file);
    Shared.ArchiveHandle = dos::Open("IN", dos::OpenMode::ReadOnly).Value;
    CompressedLeft() = compressedLeft;
    OriginalSize() = originalSize;
    Head.OutputMode = WriteQuiet;
    Actions.WriteOutput = CaptureRun;
    Shared.RunningCrc = 0xFFFFFFFFu;
}

inline std::vector<uint8_t> CapturedOutput() {
    std::vector<uint8_t> all;
    for (const auto& run : Runs) all.insert(all.end(), run.begin(), run.end());
    return all;
}

// The standard reflected CRC-32 (polynomial 0xEDB88320), one bit at a time:
// the reference the table-driven routine is compared with.
inline uint32_t ReferenceCrc32(const uint8_t* bytes, size_t count, uint32_t crc = 0xFFFFFFFFu) {
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return crc;
}

}  // namespace testengine
