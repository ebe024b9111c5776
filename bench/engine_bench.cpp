// Engine benchmark: decode throughput (MB/s of output) of the engine's
// DecodeStream on streams the project's encoder made from the files given,
// with and without the CRC-32 folded in, and the CRC-32's own throughput.
// Each file is one stream, as each member is one stream; every decode is
// checked against the file's CRC-32.
// Usage: engine_bench FILE...
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "engine/engine.h"
#include "lib/encoder.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Stream {
    std::vector<uint8_t> compressed;
    uint32_t originalSize;
    uint32_t crc;
};

uint32_t CrcOf(const std::vector<uint8_t>& data) {
    Shared.RunningCrc = 0xFFFFFFFFu;
    for (size_t at = 0; at < data.size(); at += 0x8000) {
        size_t n = std::min<size_t>(0x8000, data.size() - at);
        UpdateCrc32(data.data() + at, static_cast<uint16_t>(n));
    }
    return ~Shared.RunningCrc;
}

// Decodes one stream from the in-memory archive file; returns its CRC-32.
uint32_t DecodeOnce(const Stream& s) {
    dos::Seek(Shared.ArchiveHandle, 0, dos::SeekFrom::Start);
    CompressedLeft() = static_cast<uint32_t>(s.compressed.size());
    OriginalSize() = s.originalSize;
    Shared.RunningCrc = 0xFFFFFFFFu;
    DecodeStream();
    return ~Shared.RunningCrc;
}

void NoCrc(const uint8_t*, uint16_t) {}

// Decodes every stream in turns until a second has passed; MB/s of output.
double DecodeThroughput(const std::vector<Stream>& streams, uint64_t totalOut) {
    uint64_t produced = 0;
    auto start = Clock::now();
    do {
        for (const Stream& s : streams) {
            memdos::Reset();
            memdos::AddFile("IN", s.compressed);
            Shared.ArchiveHandle = dos::Open("IN", dos::OpenMode::ReadOnly).Value;
            DecodeOnce(s);
        }
        produced += totalOut;
    } while (SecondsSince(start) < 1.0);
    return double(produced) / 1e6 / SecondsSince(start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_bench FILE...\n");
        return 2;
    }
    ResetSharedContext();
    BuildCrc32Table();
    Head.OutputMode = ChecksumOnly;

    std::vector<std::vector<uint8_t>> files;
    uint64_t totalOut = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        totalOut += files.back().size();
    }

    std::printf("%-22s %12s %9s\n", "engine", "output", "MB/s");
    for (int method : {1, 3}) {
        std::vector<Stream> streams;
        for (const auto& f : files) streams.push_back({kevra::tool::Compress(f, method), uint32_t(f.size()), CrcOf(f)});
        for (const Stream& s : streams) {
            memdos::Reset();
            memdos::AddFile("IN", s.compressed);
            Shared.ArchiveHandle = dos::Open("IN", dos::OpenMode::ReadOnly).Value;
            if (DecodeOnce(s) != s.crc) {
                std::fprintf(stderr, "engine_bench: a method %d stream decodes wrongly\n", method);
                return 1;
            }
        }
        double withCrc = DecodeThroughput(streams, totalOut);
        Actions.UpdateCrc = NoCrc;
        double withoutCrc = DecodeThroughput(streams, totalOut);
        ResetOutputActions();
        std::printf("decode method %d        %12llu %9.1f\n", method, (unsigned long long)totalOut, withCrc);
        std::printf("decode method %d no CRC %12llu %9.1f\n", method, (unsigned long long)totalOut, withoutCrc);
    }

    std::vector<uint8_t> window(WindowSize);
    for (size_t i = 0; i < window.size(); ++i) window[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    uint64_t folded = 0;
    auto start = Clock::now();
    do {
        for (int i = 0; i < 64; ++i) UpdateCrc32(window.data(), WindowSize);
        folded += 64ull * WindowSize;
    } while (SecondsSince(start) < 1.0);
    double seconds = SecondsSince(start);
    std::printf("%-22s %12llu %9.1f\n", "CRC-32", (unsigned long long)folded, double(folded) / 1e6 / seconds);
}
