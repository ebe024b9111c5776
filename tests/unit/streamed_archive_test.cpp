// Members streamed to a file must come out as the in-memory writer lays
// them out in a single volume, whether read from files or from memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>

#include "lib/arj_writer.h"
#include "lib/streamed_archive.h"

namespace {

using namespace kevra::tool;

std::vector<uint8_t> Sample(size_t n, uint32_t seed, bool random) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = random ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>("kevra packs "[i % 12] + (rng() % 50 == 0));
    return v;
}

std::vector<uint8_t> ReadAll(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::vector<uint8_t> bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    return bytes;
}

TEST(StreamedArchive, MembersMatchTheSingleVolumeWriterFromFilesAndMemory) {
    ArchiveSpec spec;
    spec.password = "pass";
    spec.storeWhenLarger = true;
    const std::vector<std::vector<uint8_t>> contents = {
        {}, Sample(3000, 1, false), Sample(2'500'000, 2, false), Sample(300000, 3, true), Sample(70000, 4, false)};
    for (size_t i = 0; i < contents.size(); ++i) {
        MemberSpec m;
        m.storedName = "DIR/FILE" + std::to_string(i) + ".BIN";
        m.data = contents[i];
        m.method = static_cast<uint8_t>(i % 4);
        m.garbled = i == 4;
        m.garbleModifier = 0x33;
        spec.members.push_back(m);
    }
    std::vector<uint8_t> volume = WriteArchive(spec).volumes.at(0);
    ArchiveSpec head = spec;
    head.members.clear();
    const size_t headSize = WriteArchive(head).volumes.at(0).size() - EndMarker().size();
    const std::vector<uint8_t> expected(volume.begin() + static_cast<std::ptrdiff_t>(headSize), volume.end() - static_cast<std::ptrdiff_t>(EndMarker().size()));

    std::FILE* fromMemory = std::tmpfile();
    WriteStreamedMembers(spec, fromMemory);
    EXPECT_TRUE(ReadAll(fromMemory) == expected);
    std::fclose(fromMemory);

    // The same members read from files, written behind some bytes already
    // in the output (the self-extractor and main header sit there).
    const auto dir = std::filesystem::temp_directory_path() / ("kevra_streamed_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    for (size_t i = 0; i < spec.members.size(); ++i) {
        MemberSpec& m = spec.members[i];
        m.sourcePath = (dir / std::to_string(i)).string();
        std::FILE* f = std::fopen(m.sourcePath.c_str(), "wb");
        std::fwrite(m.data.data(), 1, m.data.size(), f);
        std::fclose(f);
        m.data.clear();
        EXPECT_EQ(MemberCrc(m), Crc32(contents[i].data(), contents[i].size()));
    }
    std::FILE* fromFiles = std::tmpfile();
    std::fputs("STUB", fromFiles);
    WriteStreamedMembers(spec, fromFiles);
    std::vector<uint8_t> withStub = ReadAll(fromFiles);
    std::fclose(fromFiles);
    std::filesystem::remove_all(dir);
    ASSERT_GE(withStub.size(), 4u);
    EXPECT_TRUE(std::vector<uint8_t>(withStub.begin() + 4, withStub.end()) == expected);
}

}  // namespace
