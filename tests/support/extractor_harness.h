// Runs the whole ExtractorModule in-process on the in-memory DOS, in the state
// the Loader's hand-over leaves: the archive open at its start (behind a
// stand-in for the loader image), the CRC table built, progress marks on.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/walk.h"
#include "extractor/yes_no.h"
#include "lib/arj_writer.h"
#include "loader/shared_context.h"
#include "module/extractor_main.h"
#include "platform/memory/memory_dos.h"

namespace extractor_harness {

using kevra::tool::ArchiveSpec;
using kevra::tool::MemberSpec;

constexpr uint16_t Stamp2001Date = (21 << 9) | (1 << 5) | 1;  // 2001-01-01
constexpr uint16_t NoonTime = 12 << 11;
constexpr size_t ImageBytes = 77;  // stands in for the loader image in front of the archive

inline std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// Data that compresses but is not trivial.
inline std::vector<uint8_t> Sample(size_t size, unsigned seed = 1) {
    std::vector<uint8_t> data(size);
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(i % 3 == 0 ? 'a' + (x >> 16) % 4 : "archive member "[i % 15]);
    }
    return data;
}

inline MemberSpec Member(const std::string& name, std::vector<uint8_t> data, uint8_t method = 1) {
    MemberSpec m;
    m.storedName = name;
    m.data = std::move(data);
    m.method = method;
    m.dosTime = NoonTime;
    m.dosDate = Stamp2001Date;
    return m;
}

inline std::string VolumeName(size_t index) {
    if (index == 0) return "C:\\SETUP.EXE";
    char name[32];
    std::snprintf(name, sizeof name, "C:\\SETUP.A%02zu", index % 100);
    return name;
}

struct Outcome {
    int ExitCode;
    std::string Console;  // without the first line end, which every run prints
    bool StartedWithLineEnd;
};

// Puts the volumes on the disk: the first behind the image stand-in.
inline void PutVolumes(const std::vector<std::vector<uint8_t>>& volumes) {
    for (size_t i = 0; i < volumes.size(); ++i) {
        std::vector<uint8_t> file;
        if (i == 0) file.assign(ImageBytes, 0x4D);
        file.insert(file.end(), volumes[i].begin(), volumes[i].end());
        memdos::AddFile(VolumeName(i), file);
    }
}

inline void PutArchive(const ArchiveSpec& spec) { PutVolumes(kevra::tool::WriteArchive(spec).volumes); }

// Runs the module with the command tail and the keys; the disk is as left
// by earlier Put calls.
inline Outcome RunModule(const std::string& tail, const std::string& keys = "") {
    static char archivePath[80];
    ResetSharedContext();
    std::memset(&Command, 0, sizeof Command);
    WalkService = WalkServiceSeams{};
    std::strcpy(archivePath, "C:\\SETUP.EXE");
    BuildCrc32Table();
    Head.OutputMode = WriteWithProgress;
    Shared.ArchivePathPointer = archivePath;
    dos::Result opened = dos::Open(archivePath, dos::OpenMode::ReadOnly);
    Shared.ArchiveHandle = opened.Value;
    dos::Seek(Shared.ArchiveHandle, ImageBytes, dos::SeekFrom::Start);
    memdos::Machine& m = memdos::Current();
    m.Keys.assign(keys.begin(), keys.end());
    m.Console.clear();
    memdos::SetCommandTail(tail);
    int code = memdos::Run([] { ExtractorMain(); });
    Outcome out{code, m.Console, false};
    if (out.Console.compare(0, 2, "\r\n") == 0) {
        out.StartedWithLineEnd = true;
        out.Console.erase(0, 2);
    }
    return out;
}

inline std::string FileText(const std::string& path) {
    const memdos::File* f = memdos::FindFile(path);
    return f ? std::string(f->Data.begin(), f->Data.end()) : std::string("<missing>");
}

// Progress marks as the console shows them.
inline std::string Marks(int n) { return std::string(static_cast<size_t>(n), '\xAF'); }

}  // namespace extractor_harness
