// The archive writer: headers byte for byte, members, garbling, volumes, the
// installer record and the self-extracting file around it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/arj_writer.h"
#include "lib/dos_time.h"
#include "lib/encoder.h"
#include "lib/sfx.h"
#include "loader/image_layout.h"
#include "loader/shared_context.h"
#include "support/stream_lookups.h"

namespace {

using namespace kevra::tool;

// Reads a little-endian word, so the bytes 60 EA give 0xEA60; at() throws instead of reading past
// the end of a short buffer. Get32 joins two such words, low word first.
uint16_t Get16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8); }
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get16(b, at) | static_cast<uint32_t>(Get16(b, at + 2)) << 16; }

// One header read back from an archive, as a reader walks it.
struct ReadHeader {
    // Filled by copying sizeof(BasicHeaderFields) bytes from the start of the basic header, so the
    // struct's layout must match the fixed part as BuildHeader writes it.
    BasicHeaderFields fields;
    std::string name, comment;
    std::vector<std::vector<uint8_t>> extended;
    // Left empty for the main header, which has no data behind it.
    std::vector<uint8_t> data;  // the member's stored bytes
};

// Walks one volume: checks ids, sizes and every CRC; stops at the end marker,
// which must be the volume's last four bytes.
std::vector<ReadHeader> Walk(const std::vector<uint8_t>& volume) {
    // Each header is the 0xEA60 id, a size word, the basic header of that size, its CRC-32, then
    // extended headers. A size of zero is the end marker.
    std::vector<ReadHeader> headers;
    size_t at = 0;
    while (true) {
        EXPECT_EQ(Get16(volume, at), 0xEA60);
        uint16_t size = Get16(volume, at + 2);
        if (size == 0) {
            // The end marker must close the volume, so stray bytes after it fail here.
            EXPECT_EQ(at + 4, volume.size());
            return headers;
        }
        // 2600 is the largest basic header accepted; RefusesWhatCannotBeWritten checks that
        // exactly 2600 still fits.
        EXPECT_LE(size, 2600);
        const uint8_t* basic = volume.data() + at + 4;
        EXPECT_EQ(Get32(volume, at + 4 + size), Crc32(basic, size));
        ReadHeader h;
        std::memcpy(&h.fields, basic, sizeof h.fields);
        // The name starts basic[0] bytes in, the first header size, not at a fixed 30. That is why
        // a header built with firstHeaderSize 200 would be read at the wrong place. The comment
        // follows the name's NUL.
        h.name = reinterpret_cast<const char*>(basic + basic[0]);
        h.comment = reinterpret_cast<const char*>(basic + basic[0] + h.name.size() + 1);
        // Skips the id and size words, the basic header and its 4-byte CRC.
        at += 4 + size + 4;
        // Each extended header is a length word, that many bytes and their CRC-32. A zero length
        // word ends the list.
        for (uint16_t ext; (ext = Get16(volume, at)) != 0; at += 2 + ext + 4) {
            h.extended.emplace_back(volume.begin() + static_cast<long>(at + 2), volume.begin() + static_cast<long>(at + 2 + ext));
            EXPECT_EQ(Get32(volume, at + 2 + ext), Crc32(h.extended.back().data(), ext));
        }
        // Steps over the zero word that ended the extended headers.
        at += 2;
        // The first header of a volume is the main header; only the headers after it are followed
        // by CompressedSize bytes of stored data.
        if (!headers.empty()) {  // members carry data behind their headers
            h.data.assign(volume.begin() + static_cast<long>(at), volume.begin() + static_cast<long>(at + h.fields.CompressedSize));
            at += h.fields.CompressedSize;
        }
        headers.push_back(std::move(h));
    }
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(ArjWriterCrc, IsTheStandardCrc32) {
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", and an empty input gives 0.
    EXPECT_EQ(Crc32(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
    EXPECT_EQ(Crc32(nullptr, 0), 0u);
}

TEST(ArjWriterHeader, FieldsLandAtTheirOffsets) {
    HeaderSpec h;
    h.flags = 0x21;
    h.method = 2;
    h.fileType = 1;
    h.garbleModifier = 0x7F;
    h.time = 0x1234;
    h.date = 0x5678;
    h.compressedSize = 0x01020304;
    h.originalSize = 0x05060708;
    h.crc = 0xDEADBEEF;
    h.fileSpecPosition = 4;
    h.accessMode = 0x21;
    h.name = "DIR/A.TXT";
    h.comment = "hi";
    h.extendedHeaders = {{1, 2, 3}};
    std::vector<uint8_t> b = BuildHeader(h);
    // The basic header has 43 bytes: 30 fixed, "DIR/A.TXT" with its NUL (10) and "hi" with its NUL
    // (3). Around it come the 4 id and size bytes and its CRC, one extended header (2 + 3 + 4) and
    // the closing zero word.
    ASSERT_EQ(b.size(), 4u + 30 + 10 + 3 + 4 + (2 + 3 + 4) + 2);
    EXPECT_EQ(Get16(b, 0), 0xEA60);
    EXPECT_EQ(Get16(b, 2), 30 + 10 + 3);
    // Every multi-byte field is little-endian: compressedSize 0x01020304 appears as 4 3 2 1 and
    // crc 0xDEADBEEF as EF BE AD DE.
    const uint8_t expectedFixed[] = {30, 11, 1, 0, 0x21, 2, 1, 0x7F, 0x34, 0x12, 0x78, 0x56, 4, 3, 2, 1,
                                     8, 7, 6, 5, 0xEF, 0xBE, 0xAD, 0xDE, 4, 0, 0x21, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(b.data() + 4, expectedFixed, 30));
    // The name sits at 4 + 30 = 34 and the comment at 34 + 10 = 44.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 34)), "DIR/A.TXT");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data() + 44)), "hi");
    // The basic header's CRC follows it at 4 + 43 = 47. The extended header's length word is at
    // 51, its bytes at 53 to 55, its CRC at 56, and the closing zero word at 60.
    EXPECT_EQ(Get32(b, 47), Crc32(b.data() + 4, 43));
    EXPECT_EQ(Get16(b, 51), 3);
    EXPECT_EQ(Get32(b, 56), Crc32(b.data() + 53, 3));
    EXPECT_EQ(Get16(b, 60), 0);

    // The first header size can be set apart from the fixed part's length,
    // and FixHeaderCrc repairs a header a test has changed.
    h.firstHeaderSize = 200;
    h.extendedHeaders.clear();
    // The two leading bytes put the header at offset 2, so archive[6] is its first header size
    // byte and archive[11] is its method byte.
    std::vector<uint8_t> archive = Bytes("xx");
    std::vector<uint8_t> odd = BuildHeader(h);
    archive.insert(archive.end(), odd.begin(), odd.end());
    EXPECT_EQ(archive[6], 200);
    archive[6 + 5] = 3;  // method
    // Only the byte changes, not the header's length, so the CRC still covers 43 bytes at 2 + 4 +
    // 43.
    FixHeaderCrc(archive, 2);
    EXPECT_EQ(Get32(archive, 2 + 4 + 43), Crc32(archive.data() + 6, 43));
    EXPECT_EQ(EndMarker(), (std::vector<uint8_t>{0x60, 0xEA, 0x00, 0x00}));
}

TEST(ArjWriterArchive, MembersReadBackWithNamesPathsAndSizes) {
    ArchiveSpec spec;
    spec.archiveName = "SETUP.EXE";
    spec.comment = "Welcome";
    std::vector<uint8_t> text = Bytes(std::string(5000, 'x') + "tail");
    spec.members = {
        {.storedName = "README.TXT", .data = text, .method = 0, .dosTime = 0x6000, .dosDate = 0x5A21},
        {.storedName = "DOCS/SUB/GUIDE.DOC", .data = text, .method = 1, .comment = "member note"},
        {.storedName = "EMPTY", .data = {}, .method = 3, .attributes = 0x21},
        {.storedName = "DOCS", .method = 0, .attributes = 0x10, .fileType = DirectoryFileType},
        {.storedName = "OLD.BAK", .data = text, .method = 2, .extraFlags = BackupMember},
    };
    WrittenArchive w = WriteArchive(spec);
    ASSERT_EQ(w.volumes.size(), 1u);
    std::vector<ReadHeader> h = Walk(w.volumes[0]);
    // Six headers: the main header plus the five members.
    ASSERT_EQ(h.size(), 6u);
    EXPECT_EQ(h[0].name, "SETUP.EXE");
    EXPECT_EQ(h[0].comment, "Welcome");
    EXPECT_EQ(h[0].fields.FileType, MainHeaderFileType);
    EXPECT_TRUE(h[0].extended.empty());

    EXPECT_EQ(h[1].name, "README.TXT");
    EXPECT_EQ(h[1].fields.FileSpecPosition, 0);
    EXPECT_EQ(h[1].fields.Method, 0);
    EXPECT_EQ(h[1].fields.Time, 0x6000);
    EXPECT_EQ(h[1].fields.Date, 0x5A21);
    EXPECT_EQ(h[1].data, text);

    // 9 is the length of the directory part "DOCS/SUB/", where the bare file name begins.
    EXPECT_EQ(h[2].fields.FileSpecPosition, 9);  // "DOCS/SUB/"
    EXPECT_EQ(h[2].fields.Flags, PathsWithSlashes);
    EXPECT_EQ(h[2].comment, "member note");
    // 5004 bytes of nearly all 'x' must shrink to well under 200 under method 1.
    EXPECT_LT(h[2].fields.CompressedSize, 200u);
    // Members 1, 2 and 5 all hold the same text, so their original size and CRC agree whatever
    // method stored them.
    for (int i : {1, 2, 5}) {
        EXPECT_EQ(h[i].fields.OriginalSize, text.size());
        EXPECT_EQ(h[i].fields.Crc, Crc32(text.data(), text.size()));
    }
    // CRC-32 of no bytes is 0, as the CRC test shows.
    EXPECT_EQ(h[3].fields.CompressedSize, 0u);  // an empty stream for an empty member
    EXPECT_EQ(h[3].fields.Crc, 0u);
    EXPECT_EQ(h[3].fields.FileAccessMode, 0x21);
    EXPECT_EQ(h[4].fields.FileType, DirectoryFileType);
    EXPECT_EQ(h[5].fields.Flags, BackupMember);
}

TEST(ArjWriterArchive, StoresWhenCompressionWouldGrowOnlyIfAsked) {
    std::vector<uint8_t> noise(3000);
    uint32_t x = 1;
    // A linear congruential generator gives bytes that method 1 cannot shrink. The member stays
    // method 1 unless storeWhenLarger is set; then it is stored as method 0 with the raw bytes.
    for (auto& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    ArchiveSpec spec;
    spec.members = {{.storedName = "N", .data = noise, .method = 1}};
    EXPECT_EQ(Walk(WriteArchive(spec).volumes[0])[1].fields.Method, 1);
    spec.storeWhenLarger = true;
    ReadHeader h = Walk(WriteArchive(spec).volumes[0])[1];
    EXPECT_EQ(h.fields.Method, 0);
    EXPECT_EQ(h.data, noise);
}

TEST(ArjWriterGarble, KeyIsPasswordPlusModifierRunningOverTheData) {
    struct Case {
        const char* password;
        uint8_t modifier;
        std::vector<uint8_t> key;  // the key bytes for data bytes 0..5
    };
    // Garbling zeros leaves the key: key byte i is password[i % length] plus the modifier, mod
    // 256. For "xYz" with 0x90: 0x78 + 0x90 = 0x108, which gives 0x08; 0x59 + 0x90 = 0xE9; 0x7A +
    // 0x90 = 0x10A, which gives 0x0A.
    const Case cases[] = {
        {"ab", 0, {'a', 'b', 'a', 'b', 'a', 'b'}},
        {"ab", 255, {'a' - 1, 'b' - 1, 'a' - 1, 'b' - 1, 'a' - 1, 'b' - 1}},
        {"xYz", 0x90, {0x08, 0xE9, 0x0A, 0x08, 0xE9, 0x0A}},  // wraps mod 256
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> zeros(6, 0);
        Garble(zeros, c.password, c.modifier);
        EXPECT_EQ(zeros, c.key) << c.password;
    }
    // In an archive each garbled member starts at the first key byte; the
    // header carries flag 0x01 and the modifier.
    ArchiveSpec spec;
    spec.password = "ab";
    spec.members = {{.storedName = "A", .data = {0, 0, 0}, .method = 0, .garbled = true, .garbleModifier = 1},
                    {.storedName = "B", .data = {0, 0}, .method = 0, .garbled = true, .garbleModifier = 1},
                    {.storedName = "C", .data = {0, 0}, .method = 0}};
    std::vector<ReadHeader> h = Walk(WriteArchive(spec).volumes[0]);
    // With "ab" and modifier 1 the key runs 'b', 'c'. B starts again at 'b' rather than going on
    // from A, and C, not garbled, keeps its zeros.
    EXPECT_EQ(h[1].data, (std::vector<uint8_t>{'b', 'c', 'b'}));
    EXPECT_EQ(h[2].data, (std::vector<uint8_t>{'b', 'c'}));
    EXPECT_EQ(h[3].data, (std::vector<uint8_t>{0, 0}));
    EXPECT_EQ(h[1].fields.Flags, GarbledMember);
    EXPECT_EQ(h[1].fields.GarbleModifier, 1);
    EXPECT_EQ(h[1].fields.Crc, Crc32(std::vector<uint8_t>{0, 0, 0}.data(), 3));  // CRC of the plain data
}

TEST(ArjWriterVolumes, MembersSplitWithContinuationFlags) {
    std::vector<uint8_t> data(10000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 100);
    ArchiveSpec spec;
    spec.comment = "volume set";
    spec.password = "pw";
    spec.members = {{.storedName = "SMALL", .data = {1, 2, 3}, .method = 0},
                    {.storedName = "D/BIG", .data = data, .method = 0, .garbled = true},
                    {.storedName = "LAST", .data = {9}, .method = 0}};
    // 10,000 bytes in volumes of at most 4000 need at least three volumes, so the sequence has a
    // first, a middle and a last piece.
    spec.volumeSize = 4000;
    WrittenArchive w = WriteArchive(spec);
    ASSERT_GE(w.volumes.size(), 3u);
    std::vector<uint8_t> joined;
    std::vector<uint8_t> flags;
    for (size_t v = 0; v < w.volumes.size(); ++v) {
        SCOPED_TRACE(v);
        EXPECT_LE(w.volumes[v].size(), spec.volumeSize);
        std::vector<ReadHeader> h = Walk(w.volumes[v]);
        ASSERT_GE(h.size(), 2u);
        EXPECT_EQ(h[0].comment, "volume set");  // every volume is a whole archive
        for (size_t i = 1; i < h.size(); ++i) {
            if (h[i].name != "D/BIG") continue;
            uint8_t split = h[i].fields.Flags & (ContinuesInNextVolume | ContinuesFromPreviousVolume);
            flags.push_back(split);
            // A piece that continues in the next volume must be the last member of its own volume.
            if (split & ContinuesInNextVolume) { EXPECT_EQ(i, h.size() - 1) << "a continued piece ends its volume"; }
            std::vector<uint8_t> piece = h[i].data;
            // Each piece is ungarbled from key byte 0 with modifier 0. Its CRC and original size
            // must describe that piece alone, not the whole member.
            Garble(piece, "pw", 0);  // each piece starts at the first key byte
            EXPECT_EQ(h[i].fields.Crc, Crc32(piece.data(), piece.size()));
            EXPECT_EQ(h[i].fields.OriginalSize, piece.size());
            if (split & ContinuesFromPreviousVolume) { EXPECT_EQ(h[i].fields.FirstHeaderSize, 34); }
            joined.insert(joined.end(), piece.begin(), piece.end());
        }
    }
    EXPECT_EQ(joined, data);
    ASSERT_GE(flags.size(), 3u);
    // The flags run: next only, then both for every middle piece, then previous only.
    EXPECT_EQ(flags.front(), ContinuesInNextVolume);
    for (size_t i = 1; i + 1 < flags.size(); ++i) EXPECT_EQ(flags[i], ContinuesInNextVolume | ContinuesFromPreviousVolume);
    EXPECT_EQ(flags.back(), ContinuesFromPreviousVolume);
}

// A compressed member split over volumes ends each piece as a stream of its
// own, cut inside a segment or between two: each must end as a whole
// stream does, with every code lookup inside its last byte.
TEST(ArjWriterVolumes, EveryCompressedPieceEndsInsideItsLastByte) {
    std::vector<uint8_t> text;
    // Going 50,000 bytes past SegmentSize makes the cuts fall both inside a segment and across a
    // segment boundary. The multiplier mod 9973 varies the lines so the text does not compress to
    // almost nothing.
    for (uint32_t i = 0; text.size() < SegmentSize + 50000; ++i) {
        const std::string line = "piece " + std::to_string(i * 2654435761u % 9973) + " of the split member\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // Three volume sizes against methods 1 to 3 move the cut points around.
    for (uint64_t volumeSize : {1500u, 4111u, 23456u})
        for (uint8_t method = 1; method <= 3; ++method) {
            SCOPED_TRACE(std::to_string(volumeSize) + ", method " + std::to_string(method));
            ArchiveSpec spec;
            spec.members = {{.storedName = "SPLIT.TXT", .data = text, .method = method}};
            spec.volumeSize = volumeSize;
            size_t pieces = 0, original = 0;
            for (const std::vector<uint8_t>& volume : WriteArchive(spec).volumes)
                for (const ReadHeader& h : Walk(volume)) {
                    if (h.name != "SPLIT.TXT") continue;
                    ASSERT_EQ(h.fields.Method, method);
                    const streamlookups::Walk walk = streamlookups::WalkStream(h.data, h.fields.OriginalSize);
                    // The last code must end in the piece's last byte; for example, endBit 8001
                    // rounds up to 1001 bytes.
                    EXPECT_EQ((walk.endBit + 7) / 8, h.data.size());
                    // reach is the furthest bit a peeking decoder looks at plus one. It must stay
                    // within the piece so no lookup reads past its data.
                    EXPECT_LE(walk.reach, h.data.size() * 8) << "piece " << pieces;
                    ++pieces;
                    original += h.fields.OriginalSize;
                }
            EXPECT_GE(pieces, 2u);
            EXPECT_EQ(original, text.size());
        }
}

TEST(ArjWriterErrors, RefusesWhatCannotBeWritten) {
    struct Case {
        const char* what;
        ArchiveSpec spec;
    };
    std::vector<Case> cases;
    ArchiveSpec longName;
    longName.members = {{.storedName = std::string(2600, 'N')}};
    cases.push_back({"name past 2600 bytes of header", longName});
    ArchiveSpec longComment;
    longComment.comment = std::string(2600, 'c');
    cases.push_back({"archive comment too long", longComment});
    ArchiveSpec noPassword;
    noPassword.members = {{.storedName = "A", .data = {1}, .garbled = true}};
    cases.push_back({"garbled without password", noPassword});
    ArchiveSpec bigInstaller;
    bigInstaller.installer.assign(65536, 0);
    cases.push_back({"installer past 65,535 bytes", bigInstaller});
    ArchiveSpec tinyVolume;
    tinyVolume.volumeSize = 60;
    // 60 bytes cannot hold the headers and any part of the 100-byte member.
    tinyVolume.members = {{.storedName = "A", .data = std::vector<uint8_t>(100, 1), .method = 0}};
    cases.push_back({"volume too small for any piece", tinyVolume});
    for (const Case& c : cases) EXPECT_THROW(WriteArchive(c.spec), BuildError) << c.what;

    // A header of exactly 2600 bytes fits.
    ArchiveSpec exact;
    // 2600 - 30 fixed bytes - 2 for "A" and its NUL - 1 for the comment's NUL leaves 2567 comment
    // bytes. The header then measures exactly 2600.
    exact.members = {{.storedName = "A", .comment = std::string(2600 - 30 - 2 - 1, 'c')}};
    std::vector<ReadHeader> h = Walk(WriteArchive(exact).volumes[0]);
    // The size word is read from a header rebuilt from the read-back comment, since Walk keeps no
    // header size.
    EXPECT_EQ(Get16(BuildHeader(HeaderSpec{.name = "A", .comment = h[1].comment}), 2), 2600);
}

TEST(ArjWriterInstaller, RecordIsTheMainHeadersExtendedHeader) {
    std::vector<uint8_t> installer(20000);
    for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<uint8_t>(i % 251 ^ i / 1000);
    ArchiveSpec spec;
    spec.installer = installer;
    spec.members = {{.storedName = "A", .data = {1}}};
    WrittenArchive w = WriteArchive(spec);
    std::vector<ReadHeader> h = Walk(w.volumes[0]);
    ASSERT_EQ(h[0].extended.size(), 1u);
    const std::vector<uint8_t>& record = h[0].extended[0];
    // The record is a 10-byte signature followed by the installer compressed with method 1. The
    // writer reports that compressed size, the original size and the CRC of the plain installer.
    EXPECT_EQ(record.size(), 10u + w.installerCompressedSize);
    EXPECT_EQ(0, std::memcmp(record.data(), "\xEA\x60KEVRASFX", 10));
    EXPECT_EQ(w.installerOriginalSize, installer.size());
    EXPECT_EQ(w.installerCrc, Crc32(installer.data(), installer.size()));
    EXPECT_EQ(std::vector<uint8_t>(record.begin() + 10, record.end()), Compress(installer, 1));
    // Only the main header carries the record; members get no extended headers from it.
    EXPECT_TRUE(h[1].extended.empty());
}

TEST(ArjWriterSfx, BuildParametersPatchedBeforeTheEntry) {
    std::vector<uint8_t> module(3000);
    for (size_t i = 0; i < module.size(); ++i) module[i] = static_cast<uint8_t>(i / 3);
    std::vector<uint8_t> stub = MakeTestStub(module, 1);
    ASSERT_TRUE(image_layout::IsMz(stub.data(), stub.size()));
    const uint32_t entry = image_layout::EntryFileOffset(stub.data());
    const uint32_t imageEnd = image_layout::LoadImageEnd(stub.data());
    // The head block lies 32 bytes into the stub, and the entry point follows right behind it.
    EXPECT_EQ(entry, 32 + image_layout::HeadBlockSize);
    EXPECT_GT(imageEnd, entry);
    LoaderHead head;
    std::memcpy(&head, stub.data() + 32, sizeof head);
    EXPECT_STREQ(head.Banner, "KEVRA Small\n");
    EXPECT_STREQ(head.RenText, "REN to KV.EXE");
    EXPECT_EQ(head.Module.OriginalSize, module.size());
    EXPECT_EQ(head.Module.Crc, Crc32(module.data(), module.size()));
    // The compressed module fills everything behind the load image.
    EXPECT_EQ(head.Module.CompressedSize, stub.size() - imageEnd);

    WrittenArchive info;
    info.volumes = {{0x60, 0xEA, 0, 0}};
    info.installerOriginalSize = 0xB3BA;
    info.installerCompressedSize = 0x6002;
    info.installerCrc = 0x12345678;
    std::vector<uint8_t> sfx = MakeSelfExtracting(stub, info.volumes[0], info);
    ASSERT_EQ(sfx.size(), stub.size() + 4);
    // Ten bytes before the entry hold five words: installer original size, compressed size, CRC
    // low word, CRC high word, and the stub's size, where the appended archive starts.
    const size_t p = entry - 10;
    EXPECT_EQ(Get16(sfx, p), 0xB3BA);
    EXPECT_EQ(Get16(sfx, p + 2), 0x6002);
    EXPECT_EQ(Get16(sfx, p + 4), 0x5678);
    EXPECT_EQ(Get16(sfx, p + 6), 0x1234);
    EXPECT_EQ(Get16(sfx, p + 8), stub.size());
    EXPECT_EQ(std::vector<uint8_t>(sfx.begin() + static_cast<long>(stub.size()), sfx.end()), info.volumes[0]);
    // Nothing before the patched words changes, and the archive follows the stub unchanged.
    EXPECT_EQ(0, std::memcmp(sfx.data(), stub.data(), p));

    std::vector<uint8_t> huge = stub;
    // The stub's size must fit the 16-bit offset word, so 65,536 bytes are refused. So is text
    // that is not an MZ program.
    huge.resize(65536);
    EXPECT_THROW(MakeSelfExtracting(huge, info.volumes[0], info), BuildError);
    EXPECT_THROW(MakeSelfExtracting(Bytes("not a program at all, just text....."), info.volumes[0], info), BuildError);
}

TEST(ArjWriterDosTime, FieldsPackIntoTimeAndDateWords) {
    struct Case {
        int year, month, day, hour, minute, second;
        uint16_t time, date;
    };
    // Time is hour << 11 | minute << 5 | second / 2, and date is (year - 1980) << 9 | month << 5 |
    // day. For 2001-01-01 12:00:58 that gives 0x6000 | 29 = 0x601D and 0x2A00 | 0x20 | 1 = 0x2A21.
    // Years outside 1980 to 2107 clamp to the range's first or last second.
    const Case cases[] = {
        {1980, 1, 1, 0, 0, 0, 0x0000, 0x0021},
        {2001, 1, 1, 12, 0, 58, 0x601D, 0x2A21},
        {2107, 12, 31, 23, 59, 58, 0xBF7D, 0xFF9F},
        {1970, 6, 6, 6, 6, 6, 0x0000, 0x0021},  // before DOS's epoch: its first day
        {2200, 1, 1, 0, 0, 0, 0xBF7D, 0xFF9F},  // past its end: its last second
    };
    for (const Case& c : cases) {
        DosStamp s = DosStampFromFields(c.year, c.month, c.day, c.hour, c.minute, c.second);
        EXPECT_EQ(s.time, c.time) << c.year;
        EXPECT_EQ(s.date, c.date) << c.year;
    }
}

}  // namespace
