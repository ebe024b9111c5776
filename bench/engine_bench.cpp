// Engine benchmark: decode throughput (MB/s of output) of DecodeStream and
// DecodeStream386 on streams the project's encoder made from the files
// given, with and without the CRC-32 folded in, and the throughput of the
// reference CRC routine and the fast one on 1 MB buffers. Each file is one
// stream, as each member is one stream; every decode is checked against the
// file's CRC-32.
// Usage: engine_bench FILE...   or   engine_bench --crc-only
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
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

void (*Decoder)() = DecodeStream;

// Decodes one stream from the in-memory archive file; returns its CRC-32.
uint32_t DecodeOnce(const Stream& s) {
    dos::Seek(Shared.ArchiveHandle, 0, dos::SeekFrom::Start);
    CompressedLeft() = static_cast<uint32_t>(s.compressed.size());
    OriginalSize() = s.originalSize;
    Shared.RunningCrc = 0xFFFFFFFFu;
    Decoder();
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

// MB/s of a CRC routine over a 1 MB buffer, folded in 32 KB calls (a call
// takes at most 65,535 bytes).
double CrcThroughput(CrcRoutine routine) {
    static std::vector<uint8_t> buffer(1 << 20);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    uint64_t folded = 0;
    auto start = Clock::now();
    do {
        for (size_t at = 0; at < buffer.size(); at += 0x8000) routine(buffer.data() + at, 0x8000);
        folded += buffer.size();
    } while (SecondsSince(start) < 1.0);
    return double(folded) / 1e6 / SecondsSince(start);
}

void CompareCrcRoutines() {
    ResetOutputActions();
    double reference = CrcThroughput(Actions.UpdateCrc);
    double fast = CrcThroughput(Crc386Routine());
    std::printf("%-22s %9.1f MB/s\n%-22s %9.1f MB/s   %.1fx\n", "CRC-32 reference, 1 MB", reference,
                "CRC-32 fast, 1 MB", fast, fast / reference);
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_bench FILE... | --crc-only\n");
        return 2;
    }
    ResetSharedContext();
    BuildCrc32Table();
    if (std::string(argv[1]) == "--crc-only") {
        CompareCrcRoutines();
        return 0;
    }
    Head.OutputMode = ChecksumOnly;

    std::vector<std::vector<uint8_t>> files;
    uint64_t totalOut = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        totalOut += files.back().size();
    }

    std::printf("%-22s %12s %9s\n", "engine", "output", "MB/s");
    ResetOutputActions();
    for (void (*decoder)() : {DecodeStream, DecodeStream386})
    for (int method : {1, 3}) {
        Decoder = decoder;
        const char* variant = decoder == DecodeStream ? "" : "386";
        if (decoder == DecodeStream386) Actions.UpdateCrc = Crc386Routine();  // as Detect386 pairs them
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
        CrcRoutine crc = Actions.UpdateCrc;
        Actions.UpdateCrc = NoCrc;
        double withoutCrc = DecodeThroughput(streams, totalOut);
        Actions.UpdateCrc = crc;
        std::printf("decode%-3s method %d     %12llu %9.1f\n", variant, method, (unsigned long long)totalOut, withCrc);
        std::printf("decode%-3s method %d -CRC%12llu %9.1f\n", variant, method, (unsigned long long)totalOut,
                    withoutCrc);
    }

    CompareCrcRoutines();
}
