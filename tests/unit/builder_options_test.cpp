// The builder's decisions around the archive: the output name volumes
// need, which edition can run an installer, the time stamps a build can be
// given, what it reports, and the walk that checks an archive to be wrapped.
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/arj_writer.h"
#include "lib/build_report.h"
#include "lib/dos_time.h"
#include "lib/installer_kind.h"
#include "lib/output_files.h"
#include "lib/time_options.h"
#include "lib/wrapped_archive.h"

namespace {

using namespace kevra::tool;

// NameForVolumes accepts a final part with exactly one dot and a three-letter extension, and
// appends ".EXE" when that part has no dot. Any other form is refused with an error that quotes
// the name given. VolumeName replaces the extension with "A" and two digits of the volume number,
// so volume 100 gives "A00".
TEST(BuilderOutputName, VolumesNeedOneDotAndThreeLetters) {
    struct Case {
        const char* output;
        const char* usable;  // nullptr: refused
    } cases[] = {
        {"SETUP.EXE", "SETUP.EXE"},
        {"dist/setup.exe", "dist/setup.exe"},
        {"dist.d/SETUP.EXE", "dist.d/SETUP.EXE"},  // a "." in the directory is no concern of the name
        {"SETUP", "SETUP.EXE"},
        {"out/SETUP", "out/SETUP.EXE"},
        {"SETUP.EX", nullptr},
        {"SETUP.EXEC", nullptr},
        {"setup.tar.exe", nullptr},
        {".EXE", nullptr},
        {"SETUP.", nullptr},
    };
    for (const Case& c : cases) {
        std::string usable, error;
        bool ok = NameForVolumes(c.output, usable, error);
        EXPECT_EQ(ok, c.usable != nullptr) << c.output;
        if (ok) EXPECT_EQ(usable, c.usable) << c.output;
        else EXPECT_NE(error.find(c.output), std::string::npos) << error;
    }
    EXPECT_EQ(VolumeName("dist/SETUP.EXE", 1), "dist/SETUP.A01");
    EXPECT_EQ(VolumeName("SETUP.EXE", 99), "SETUP.A99");
    EXPECT_EQ(VolumeName("SETUP.EXE", 100), "SETUP.A00");
}

// The helper builds a 64-byte zeroed buffer holding the ELF magic, the class and little-endian
// data. It writes e_type at bytes 16–17 and e_machine at bytes 18–19, low byte first, which is the
// part of the header that classification reads here.
std::vector<uint8_t> Elf(uint8_t elfClass, uint16_t machine, uint16_t type = ET_EXEC) {
    std::vector<uint8_t> p(64, 0);
    std::memcpy(p.data(), ELFMAG, SELFMAG);
    p[EI_CLASS] = elfClass;
    p[EI_DATA] = ELFDATA2LSB;
    p[16] = static_cast<uint8_t>(type);
    p[17] = static_cast<uint8_t>(type >> 8);
    p[18] = static_cast<uint8_t>(machine);
    p[19] = static_cast<uint8_t>(machine >> 8);
    return p;
}

// ClassifyInstaller looks at both the bytes and the name. "MZ" or "ZM" gives a DOS EXE whatever
// the name. A ".COM" extension in either case gives DOS COM, but not for 0xFF01 bytes or for an
// empty program. A 64-bit ELF for the host's machine, including ET_DYN, runs on the host. Another
// machine, 32-bit class or a relocatable object gives Unknown, and "#!" makes a host script.
TEST(BuilderInstaller, KindDecidesTheEditionThatRunsIt) {
#if defined(__x86_64__)
    std::vector<uint8_t> native = Elf(ELFCLASS64, EM_X86_64, ET_DYN);
    std::vector<uint8_t> foreign = Elf(ELFCLASS64, EM_AARCH64);
#else
    GTEST_SKIP() << "the table below is written for an x86-64 host";
#endif
    // These bytes are a minimal COM program: DOS function 4Ch, which ends the program.
    std::vector<uint8_t> com = {0xB4, 0x4C, 0xCD, 0x21};  // mov ah,4Ch / int 21h
    struct Case {
        std::vector<uint8_t> program;
        const char* name;
        InstallerKind kind;
    } cases[] = {
        {{'M', 'Z', 0, 0}, "INSTALL.EXE", InstallerKind::DosExe},
        {{'Z', 'M', 0, 0}, "anything", InstallerKind::DosExe},
        {com, "PROBE.COM", InstallerKind::DosCom},
        {com, "probe.com", InstallerKind::DosCom},
        {com, "PROBE.BIN", InstallerKind::Unknown},
        {std::vector<uint8_t>(0xFF01, 0x90), "BIG.COM", InstallerKind::Unknown},
        {native, "install", InstallerKind::HostProgram},
        {foreign, "install", InstallerKind::Unknown},
        {Elf(ELFCLASS32, EM_X86_64), "install", InstallerKind::Unknown},
        {Elf(ELFCLASS64, EM_X86_64, ET_REL), "install.o", InstallerKind::Unknown},
        {{'#', '!', '/', 'b', 'i', 'n', '/', 's', 'h', '\n'}, "install.sh", InstallerKind::HostScript},
        {{'h', 'e', 'l', 'l', 'o'}, "README.TXT", InstallerKind::Unknown},
        {{}, "EMPTY.COM", InstallerKind::Unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(ClassifyInstaller(c.program, c.name), c.kind) << c.name;
    EXPECT_TRUE(RunsOnDos(InstallerKind::DosCom));
    EXPECT_FALSE(RunsOnDos(InstallerKind::HostScript));
}

// With TZ at UTC, local and UTC times agree, so the expected values are plain epoch seconds. For
// example, "2021-03-04" is 1614816000, and adding 05:06 adds 18360 to give 1614834360. Dates need
// two-digit month, day and hour fields. "@" must be followed by digits only. A path that names no
// file also fails, with an error message.
TEST(BuilderTimes, MtimeAndSourceDateEpochForms) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct Case {
        const char* text;
        bool ok;
        std::time_t t;
    } cases[] = {
        {"@0", true, 0},
        {"@1700000000", true, 1700000000},
        {"2021-03-04", true, 1614816000},
        {"2021-03-04 05:06", true, 1614834360},
        {"2021-03-04 05:06:08", true, 1614834368},
        {"2021-03-04T05:06:08", true, 1614834368},
        {"2021-3-4", false, 0},
        {"2021-03-04 5:06", false, 0},
        {"2021-13-01", false, 0},
        {"yesterday", false, 0},
        {"@", false, 0},
        {"@12x", false, 0},
        {"./no-such-file-here", false, 0},
    };
    for (const Case& c : cases) {
        std::time_t t = 0;
        std::string error;
        EXPECT_EQ(ParseMtime(c.text, t, error), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(t, c.t) << c.text;
        else EXPECT_FALSE(error.empty()) << c.text;
    }
    std::time_t t = 0;
    EXPECT_TRUE(ParseSourceDateEpoch("1614834368", t));
    EXPECT_EQ(t, 1614834368);
    // SOURCE_DATE_EPOCH is accepted only as plain decimal digits; a sign, an exponent or the empty
    // text is refused.
    EXPECT_FALSE(ParseSourceDateEpoch("-5", t));
    EXPECT_FALSE(ParseSourceDateEpoch("1e9", t));
    EXPECT_FALSE(ParseSourceDateEpoch("", t));

    // The archive's stamp from SOURCE_DATE_EPOCH does not move with the
    // time zone; members' stamps are local, as DOS keeps them.
    setenv("TZ", "XYZ-5", 1);
    tzset();
    DosStamp utc = DosStampFromUtc(1614834368);
    // DOS keeps seconds halved (8 / 2 = 4) and counts years from 1980 (2021 gives 41).
    EXPECT_EQ(utc.time, (5 << 11) | (6 << 5) | 4);
    EXPECT_EQ(utc.date, (41 << 9) | (3 << 5) | 4);
    EXPECT_EQ(DosStampFromTime(1614834368).time, (10 << 11) | (6 << 5) | 4);
    // TZ is cleared again so that later tests do not run in this made-up zone.
    unsetenv("TZ");
    tzset();
}

// ProgressLine takes files done, files in all, bytes done, bytes in all and seconds so far, with 1
// MB counted as 1,000,000 bytes. Rate and time left appear only once bytes have moved, and time
// left is dropped when all are done. For example, 30 MB in 10 s is 3.0 MB/s, and the remaining 90
// MB take 0:30. SummaryLine shows packed/original as a percent (12345 / 70016 = 17.6 %), leaves
// the percent out when nothing was packed, and uses singular words for one member or one volume.
TEST(BuilderReport, ProgressAndSummaryLines) {
    EXPECT_EQ(ProgressLine({0, 340, 0, 120000000, 0.1}), "0/340 files, 0.0 of 120.0 MB");
    EXPECT_EQ(ProgressLine({12, 340, 30000000, 120000000, 10}), "12/340 files, 30.0 of 120.0 MB, 3.0 MB/s, 0:30 left");
    EXPECT_EQ(ProgressLine({1, 2, 1000000, 8000000000, 1}), "1/2 files, 1.0 of 8000.0 MB, 1.0 MB/s, 2:13:19 left");
    EXPECT_EQ(ProgressLine({2, 2, 5000000, 5000000, 2}), "2/2 files, 5.0 of 5.0 MB, 2.5 MB/s");
    EXPECT_EQ(SummaryLine({"SETUP.EXE", 3, 70016, 12345, 18306, 3}),
              "SETUP.EXE: 3 members, 70016 bytes packed into 12345 (17.6 %); 18306 bytes written in 3 volumes");
    EXPECT_EQ(SummaryLine({"E.EXE", 1, 0, 60, 6021, 1}), "E.EXE: 1 member, 0 bytes packed into 60; 6021 bytes written in 1 volume");
}

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Walks `bytes` as the builder walks a volume's file.
VolumeScan ScanBytes(const std::vector<uint8_t>& bytes, uint64_t start) {
    // ScanVolume reads from a path, so the bytes go through a temporary file that is removed once
    // the scan is done.
    char path[] = "/tmp/kevra-volume-XXXXXX";
    int fd = ::mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    VolumeScan scan = ScanVolume(path, start);
    ::unlink(path);
    return scan;
}

TEST(BuilderWrappedArchive, WalkFindsTheEndTheSetAndWhatCannotBeUnpacked) {
    ArchiveSpec spec;
    spec.members = {{.storedName = "A.TXT", .data = Bytes("hello"), .method = 0},
                    {.storedName = "B.TXT", .data = Bytes(std::string(3000, 'b')), .method = 1}};
    std::vector<uint8_t> archive = WriteArchive(spec).volumes[0];
    // The archive sits behind 13 leading bytes and is followed by 60 bytes of 0x1A. The scan
    // starts at offset 13 and must stop exactly at the archive's end.
    std::vector<uint8_t> behind = Bytes("leading bytes");
    behind.insert(behind.end(), archive.begin(), archive.end());
    size_t start = 13;
    behind.insert(behind.end(), 60, 0x1A);

    VolumeScan scan = ScanBytes(behind, start);
    EXPECT_EQ(scan.error, "");
    EXPECT_EQ(scan.end, start + archive.size());
    EXPECT_FALSE(scan.continues);
    EXPECT_EQ(scan.members, 2u);
    // 3005 is the original sizes added up: 5 bytes of "hello" plus 3000 of "b".
    EXPECT_EQ(scan.originalBytes, 3005u);
    EXPECT_TRUE(scan.unpackable.empty());

    // Method 4 in the second member's header (its CRC mended).
    std::vector<uint8_t> method4 = archive;
    size_t second = 0;
    // This finds a header that starts with 0x60 0xEA and holds "B.TXT" at 4 + 30. The search
    // starts at 1, which skips the main header at offset 0. The method byte sits at offset 4 + 5
    // of that header.
    for (size_t at = 1; at + 1 < method4.size(); ++at)
        if (method4[at] == 0x60 && method4[at + 1] == 0xEA && at + 4 + 30 + 5 <= method4.size() && std::memcmp(&method4[at + 4 + 30], "B.TXT", 5) == 0) second = at;
    ASSERT_NE(second, 0u);
    method4[second + 4 + 5] = 4;
    // With its CRC recomputed, the header reads as whole, so the scan lists the member as one it
    // cannot unpack instead of failing.
    FixHeaderCrc(method4, second);
    scan = ScanBytes(method4, 0);
    EXPECT_EQ(scan.error, "");
    ASSERT_EQ(scan.unpackable.size(), 1u);
    EXPECT_EQ(scan.unpackable[0], "B.TXT");

    // Damage, a cut and a missing end marker are named.
    std::vector<uint8_t> damaged = archive;
    // One bit flipped without fixing the CRC makes the scan fail and name that header's offset.
    damaged[second + 4 + 12] ^= 1;
    EXPECT_NE(ScanBytes(damaged, 0).error.find("damaged header at offset " + std::to_string(second)), std::string::npos);
    // Dropping the last 4 bytes leaves the archive without its end marker.
    std::vector<uint8_t> cut(archive.begin(), archive.end() - 4);
    EXPECT_NE(ScanBytes(cut, 0).error.find("end marker"), std::string::npos);

    // A set: every volume but the last continues.
    spec.members[1].method = 0;  // stored, so that it spans volumes
    // A 1200-byte volume cannot hold the 3000 stored bytes, so the set has at least two volumes.
    spec.volumeSize = 1200;
    std::vector<std::vector<uint8_t>> volumes = WriteArchive(spec).volumes;
    ASSERT_GE(volumes.size(), 2u);
    for (size_t v = 0; v < volumes.size(); ++v) {
        scan = ScanBytes(volumes[v], 0);
        EXPECT_EQ(scan.error, "") << v;
        // Each volume is scanned on its own; only the last one must say that the set does not
        // continue.
        EXPECT_EQ(scan.continues, v + 1 < volumes.size()) << v;
    }
}

}  // namespace
