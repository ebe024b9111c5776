// Finding an ARJ archive behind other bytes: which headers count as a main
// header, and the search over a file read in blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

#include "lib/arj_writer.h"
#include "platform/host/archive_search.h"

namespace {

using archivesearch::FindArchive;
using archivesearch::IsMainHeader;
using namespace kevra::tool;

HeaderSpec MainSpec() {
    HeaderSpec h;
    h.fileType = MainHeaderFileType;
    h.name = "DATA.ARJ";
    h.comment = "a comment";
    return h;
}

std::vector<uint8_t> SmallArchive() {
    ArchiveSpec spec;
    spec.members.push_back({"A.TXT", std::vector<uint8_t>(100, 'a')});
    return WriteArchive(spec).volumes[0];
}

TEST(ArchiveSearch, MainHeaderNeedsIdSizeFieldsAndCrc) {
    using Spec = void (*)(HeaderSpec&);
    using Bytes = void (*)(std::vector<uint8_t>&);
    struct Case {
        const char* what;
        Spec spec;    // changes the header's fields, or nullptr
        Bytes bytes;  // then changes its bytes, or nullptr
        bool found;
    };
    const Case cases[] = {
        {"as written", nullptr, nullptr, true},
        {"extra data behind the fixed part", [](HeaderSpec& h) { h.extra = {1, 2, 3, 4}; }, nullptr, true},
        {"empty name and comment", [](HeaderSpec& h) { h.name = h.comment = ""; }, nullptr, true},
        {"a member header's type", [](HeaderSpec& h) { h.fileType = 0; }, nullptr, false},
        {"first header size below 30", [](HeaderSpec& h) { h.firstHeaderSize = 29; }, nullptr, false},
        {"first header size past the name", [](HeaderSpec& h) { h.firstHeaderSize = 200; }, nullptr, false},
        {"a byte changed", nullptr, [](std::vector<uint8_t>& b) { b[12] ^= 1; }, false},
        {"CRC changed", nullptr, [](std::vector<uint8_t>& b) { b[4 + (b[2] | b[3] << 8)] ^= 1; }, false},
        {"second id byte", nullptr, [](std::vector<uint8_t>& b) { b[1] = 0xEB; }, false},
        {"end marker", nullptr, [](std::vector<uint8_t>& b) { b = EndMarker(); }, false},
        {"size above 2600", nullptr, [](std::vector<uint8_t>& b) { b[2] = 0x29; b[3] = 0x0A; }, false},
        // The name's NUL is there but the comment's is not (CRC made right).
        {"comment without its NUL", nullptr, [](std::vector<uint8_t>& b) {
             b[4 + (b[2] | b[3] << 8) - 1] = 'x';
             FixHeaderCrc(b, 0);
         }, false},
    };
    for (const Case& c : cases) {
        HeaderSpec h = MainSpec();
        if (c.spec) c.spec(h);
        std::vector<uint8_t> bytes = BuildHeader(h);
        if (c.bytes) c.bytes(bytes);
        EXPECT_EQ(IsMainHeader(bytes.data(), bytes.size()), c.found) << c.what;
    }
}

TEST(ArchiveSearch, HeaderCutShortIsNoHeader) {
    std::vector<uint8_t> bytes = BuildHeader(MainSpec());
    size_t whole = 4 + (bytes[2] | bytes[3] << 8) + 4;
    for (size_t available = 0; available < whole; ++available)
        EXPECT_FALSE(IsMainHeader(bytes.data(), available)) << available;
    EXPECT_TRUE(IsMainHeader(bytes.data(), whole));
}

class ArchiveSearchFile : public ::testing::Test {
protected:
    std::optional<uint64_t> Search(const std::vector<uint8_t>& content) {
        FILE* file = std::tmpfile();
        EXPECT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
        std::fflush(file);
        std::optional<uint64_t> found = FindArchive(fileno(file));
        std::fclose(file);
        return found;
    }
};

TEST_F(ArchiveSearchFile, FindsTheFirstMainHeaderWhereverItLies) {
    const std::vector<uint8_t> archive = SmallArchive();
    // A main header with one byte changed: its id and fields look right, its CRC does not.
    std::vector<uint8_t> decoy = BuildHeader(MainSpec());
    decoy[10] ^= 0x40;
    std::mt19937 random(15);
    // Around the block size the header straddles two reads.
    const size_t block = 1 << 20;
    for (size_t lead : {size_t{0}, size_t{13}, size_t{70000}, block - 2, block - 100, block + 5, 3 * block - 1}) {
        std::vector<uint8_t> content(lead);
        for (uint8_t& b : content) b = static_cast<uint8_t>(random());
        if (lead > decoy.size() + 10) std::copy(decoy.begin(), decoy.end(), content.begin() + 5);
        content.insert(content.end(), archive.begin(), archive.end());
        content.insert(content.end(), 60, 0x60);  // trailing bytes
        EXPECT_EQ(Search(content), std::optional<uint64_t>(lead)) << lead;
    }
}

TEST_F(ArchiveSearchFile, NothingFoundInFilesWithoutAnArchive) {
    std::vector<uint8_t> decoy = BuildHeader(MainSpec());
    decoy[10] ^= 1;
    const std::vector<uint8_t> archive = SmallArchive();
    const std::vector<std::vector<uint8_t>> files = {
        {},
        {0x60},
        {0x60, 0xEA},
        decoy,
        std::vector<uint8_t>(archive.begin(), archive.begin() + 20),  // cut inside the main header
        std::vector<uint8_t>(3 << 20, 0x60),
    };
    for (const auto& content : files) EXPECT_EQ(Search(content), std::nullopt) << content.size();
}

// A source without an end (a device) is searched as far as a DOS seek reaches.
TEST(ArchiveSearch, EndlessSourceEndsAtTheSearchLimit) {
    int fd = open("/dev/zero", O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(FindArchive(fd), std::nullopt);
    close(fd);
}

}  // namespace
