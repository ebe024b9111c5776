// The archive writer: the same bytes for every number of threads, from
// files or from memory, with or without volumes; a member whose file
// changes while it is read is refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "lib/arj_writer.h"
#include "lib/encoder.h"
#include "lib/streamed_archive.h"

namespace {

using namespace kevra::tool;
namespace fs = std::filesystem;

// Text-like bytes with some noise, or random ones.
std::vector<uint8_t> Sample(size_t n, uint32_t seed, bool random) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = random ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("kevra packs the segments "[(i / 7 + i) % 25] + (rng() % 50 == 0));
    return v;
}

// Members smaller and larger than a segment, an empty one, an exact
// segment, incompressible data; every method, one garbled.
ArchiveSpec Members() {
    ArchiveSpec spec;
    spec.password = "pass";
    spec.storeWhenLarger = true;
    const std::vector<std::vector<uint8_t>> contents = {
        {}, Sample(3000, 1, false), Sample(SegmentSize * 5 / 2, 2, false), Sample(300000, 3, true),
        Sample(SegmentSize, 4, false), Sample(70000, 5, false), {}};
    for (size_t i = 0; i < contents.size(); ++i) {
        MemberSpec m;
        m.storedName = "DIR/FILE" + std::to_string(i) + ".BIN";
        m.data = contents[i];
        m.method = static_cast<uint8_t>(1 + i % 3);
        m.garbled = i == 5;
        m.garbleModifier = 0x33;
        spec.members.push_back(m);
    }
    spec.members.back().method = 0;
    return spec;
}

class TemporaryDirectory {
public:
    TemporaryDirectory() : path(fs::temp_directory_path() / ("kevra_streamed_" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~TemporaryDirectory() { fs::remove_all(path); }
    // Moves every member's data into a file of its own.
    void ToFiles(ArchiveSpec& spec) const {
        for (size_t i = 0; i < spec.members.size(); ++i) {
            MemberSpec& m = spec.members[i];
            m.sourcePath = (path / std::to_string(i)).string();
            std::ofstream(m.sourcePath, std::ios::binary).write(reinterpret_cast<const char*>(m.data.data()),
                                                                static_cast<std::streamsize>(m.data.size()));
            m.data.clear();
        }
    }
    fs::path path;
};

TEST(StreamedArchive, SameBytesForEveryThreadCountFromFilesAndMemory) {
    const ArchiveSpec spec = Members();
    const std::vector<uint8_t> single = WriteArchive(spec, 1).volumes.at(0);
    for (unsigned threads : {2u, 3u}) {
        SCOPED_TRACE(threads);
        EXPECT_TRUE(WriteArchive(spec, threads).volumes.at(0) == single);
    }
    // Each member's data is the stream Compress makes of it (whose decoding
    // the encoder's own tests check), garbled where asked.
    for (const MemberSpec& m : spec.members) {
        if (m.method == 0 || m.data.empty() || m.data.size() == 300000) continue;  // stored, empty, random (stored)
        std::vector<uint8_t> packed = Compress(m.data, m.method);
        if (m.garbled) Garble(packed, spec.password, m.garbleModifier);
        EXPECT_NE(std::search(single.begin(), single.end(), packed.begin(), packed.end()), single.end()) << m.storedName;
    }

    TemporaryDirectory dir;
    ArchiveSpec fromFiles = spec;
    dir.ToFiles(fromFiles);
    EXPECT_TRUE(WriteArchive(fromFiles, 2).volumes.at(0) == single);
}

TEST(StreamedArchive, VolumesAreTheSameForEveryThreadCount) {
    ArchiveSpec spec = Members();
    spec.volumeSize = 60000;  // pieces end inside segments, and between them
    spec.firstVolumeSize = 20000;
    const WrittenArchive single = WriteArchive(spec, 1);
    ASSERT_GT(single.volumes.size(), 4u);
    for (const std::vector<uint8_t>& v : single.volumes) EXPECT_LE(v.size(), spec.volumeSize);
    EXPECT_LE(single.volumes[0].size(), spec.firstVolumeSize);
    EXPECT_TRUE(WriteArchive(spec, 3).volumes == single.volumes);
}

// The file grows or shrinks after its first segment went out (with other
// segments still being encoded when the error ends the writing).
TEST(StreamedArchive, AFileThatChangesWhileReadIsRefusedByName) {
    for (auto [grow, threads] : {std::pair{true, 1u}, {false, 1u}, {true, 2u}, {false, 2u}}) {
        SCOPED_TRACE(std::string(grow ? "grows" : "shrinks") + " with threads " + std::to_string(threads));
        TemporaryDirectory dir;
        ArchiveSpec spec;
        spec.members.push_back({.storedName = "BIG", .data = Sample(SegmentSize * 8, 6, false), .method = 3});
        dir.ToFiles(spec);
        const std::string path = spec.members[0].sourcePath;
        spec.progress = [&, grows = grow](size_t, uint64_t bytes) {
            if (bytes == 0) return;
            if (grows)
                std::ofstream(path, std::ios::binary | std::ios::app) << "more";
            else
                fs::resize_file(path, 100);
        };
        try {
            WriteArchive(spec, threads);
            ADD_FAILURE() << "no error";
        } catch (const BuildError& e) {
            EXPECT_NE(std::string(e.what()).find(path + ": the file changed while it was being read"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
