// A member whose header claims far more data than its compressed bytes hold
// (a 3 KB archive claiming 4 GB): decoding must not go on for ever on the
// zero bits past the data. Both decoders stop at the same point with a CRC
// Error and leave no file.
#include <gtest/gtest.h>

#include "lib/crc32.h"
#include "lib/encoder.h"
#include "support/extractor_harness.h"

namespace {

using namespace extractor_harness;
using kevra::tool::HeaderSpec;

std::vector<uint8_t> ArchiveClaiming(uint32_t originalSize) {
    std::vector<uint8_t> data = Sample(3000);
    std::vector<uint8_t> compressed = kevra::tool::Compress(data, 1);
    std::vector<uint8_t> archive = kevra::tool::WriteArchive(ArchiveSpec{}).volumes[0];
    archive.resize(archive.size() - 4);  // the end marker comes last
    HeaderSpec h;
    h.name = "BIG.DAT";
    h.method = 1;
    h.compressedSize = static_cast<uint32_t>(compressed.size());
    h.originalSize = originalSize;
    h.crc = kevra::tool::Crc32(data.data(), data.size());
    for (const auto& part : {kevra::tool::BuildHeader(h), compressed, kevra::tool::EndMarker()})
        archive.insert(archive.end(), part.begin(), part.end());
    return archive;
}

TEST(ExtractorEndlessStream, ClaimedGigabytesEndInCrcErrorWithEitherDecoder) {
    for (const char* tail : {"-x -y", "-x -y -3", "-t", "-t -3"}) {
        memdos::Reset();
        PutVolumes({ArchiveClaiming(0xFFFFFFFFu)});
        Outcome out = RunModule(tail);
        EXPECT_EQ(out.ExitCode, 1) << tail;
        // The 3,000 bytes and one block of zero literals at most: a few
        // windows, not 4 GB.
        const std::string start = "BIG.DAT ", end = "CRC Error\a";
        ASSERT_GE(out.Console.size(), start.size() + end.size()) << tail;
        EXPECT_EQ(out.Console.substr(0, start.size()), start) << tail;
        EXPECT_EQ(out.Console.substr(out.Console.size() - end.size()), end) << tail;
        EXPECT_LE(out.Console.size(), start.size() + 4 + end.size()) << tail;
        EXPECT_EQ(memdos::FindFile("BIG.DAT"), nullptr) << tail;
    }
}

TEST(ExtractorEndlessStream, TheTrueSizeStillExtracts) {
    for (const char* tail : {"-x -y", "-x -y -3"}) {
        memdos::Reset();
        PutVolumes({ArchiveClaiming(3000)});
        Outcome out = RunModule(tail);
        EXPECT_EQ(out.ExitCode, 0) << tail;
        EXPECT_EQ(out.Console, "BIG.DAT \xAF\r\n") << tail;
        ASSERT_NE(memdos::FindFile("BIG.DAT"), nullptr) << tail;
        EXPECT_EQ(memdos::FindFile("BIG.DAT")->Data, Sample(3000)) << tail;
    }
}

}  // namespace
