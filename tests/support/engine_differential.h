// Running one compressed stream through a decoder and a CRC routine on the
// in-memory DOS and recording everything observable, so that DecodeStream
// and DecodeStream386 (and the CRC routines) can be compared: the exit, the
// console, every read of the archive (as the un-garble hook sees it) and
// every run handed to the output in their order, the CRC, the count,
// CompressedLeft, the file position and the window afterwards. Shared by
// the differential unit test and the differential fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "loader/console.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace differential {

struct Event {
    bool IsRead;
    uint16_t Request;        // a read: the count asked for
    uint32_t LeftAfter;      // a read: CompressedLeft after it
    std::vector<uint8_t> Run;  // a run handed to the output
    bool operator==(const Event&) const = default;
};

struct Observed {
    int Exit;
    std::string Console;
    std::vector<Event> Events;
    uint32_t Crc, Produced, CompressedLeft, FilePosition;
    std::vector<uint8_t> Window;
};

struct Stream {
    std::vector<uint8_t> File;  // the archive file: the stream's bytes (or fewer, or more)
    uint32_t CompressedLeft;
    uint32_t OriginalSize;
    bool Garbled = false;
    int FirstReadLimit = -1;  // the first read brings at most this many bytes
    bool FailFirstRead = false;
};

inline std::vector<Event> Events;
inline uint8_t GarbleKey;

inline void RecordRead(uint8_t* buffer, uint16_t count) {
    Events.push_back({true, count, CompressedLeft(), {}});
    if (GarbleKey == 0) return;  // not garbled: the bytes stay as read
    for (uint16_t i = 0; i < count; ++i) buffer[i] ^= static_cast<uint8_t>(GarbleKey + i);
}

inline dos::Result RecordRun(const uint8_t* run, uint16_t length) {
    Events.push_back({false, 0, 0, std::vector<uint8_t>(run, run + length)});
    return {length, false};
}

inline void CrcError() { ExitWithMessage(Head.CrcErrorText); }

inline CrcRoutine StandardCrc() {
    ResetOutputActions();
    return Actions.UpdateCrc;
}

inline Observed Observe(const Stream& s, void (*decoder)(), CrcRoutine crc) {
    memdos::Reset();
    ResetSharedContext();
    BuildCrc32Table();
    memdos::AddFile("IN", s.File);
    Shared.ArchiveHandle = dos::Open("IN", dos::OpenMode::ReadOnly).Value;
    CompressedLeft() = s.CompressedLeft;
    OriginalSize() = s.OriginalSize;
    Head.OutputMode = WriteWithProgress;
    // Every read goes through the hook, so it is recorded; the key is
    // non-zero only for a garbled stream.
    Head.GarbledFlag = 1;
    GarbleKey = s.Garbled ? 0x5B : 0;
    Hooks.CrcErrorExit = CrcError;
    Hooks.UngarbleBlock = RecordRead;
    Actions.WriteOutput = RecordRun;
    Actions.UpdateCrc = crc;
    Shared.OutputHandle = NoHandle;
    Shared.RunningCrc = 0xFFFFFFFFu;
    for (uint16_t i = 0; i < WindowSize; ++i) Shared.Window[i] = static_cast<uint8_t>(i * 31 + (i >> 7));
    memdos::Current().NextReadLimit = s.FirstReadLimit;
    memdos::Current().FailNextRead = s.FailFirstRead;
    Events.clear();

    Observed o;
    o.Exit = memdos::Run(decoder);
    o.Console = memdos::Current().Console;
    o.Events = std::move(Events);
    o.Crc = Shared.RunningCrc;
    o.Produced = o.Exit == -1 ? Shared.BytesProduced : 0;  // only a finished stream has a count
    o.CompressedLeft = CompressedLeft();
    o.FilePosition = dos::Seek(Shared.ArchiveHandle, 0, dos::SeekFrom::Current).Position;
    o.Window.assign(Shared.Window, Shared.Window + WindowSize);
    return o;
}

// The first difference, or an empty text.
inline std::string Difference(const Observed& a, const Observed& b) {
    if (a.Exit != b.Exit) return "exit " + std::to_string(a.Exit) + " / " + std::to_string(b.Exit);
    if (a.Console != b.Console) return "console";
    for (size_t i = 0; i < std::min(a.Events.size(), b.Events.size()); ++i)
        if (!(a.Events[i] == b.Events[i])) return "event " + std::to_string(i) + (a.Events[i].IsRead ? " (read)" : " (run)");
    if (a.Events.size() != b.Events.size())
        return "event count " + std::to_string(a.Events.size()) + " / " + std::to_string(b.Events.size());
    if (a.Crc != b.Crc) return "CRC";
    if (a.Produced != b.Produced) return "count";
    if (a.CompressedLeft != b.CompressedLeft) return "CompressedLeft";
    if (a.FilePosition != b.FilePosition) return "file position";
    if (a.Window != b.Window) return "window";
    return "";
}

}  // namespace differential
