// The archive walk: header checks, the main header's comment and question,
// the yes/no keys, passing over members.
#include <gtest/gtest.h>

#include "support/extractor_harness.h"

namespace {

using namespace extractor_harness;
using kevra::tool::HeaderSpec;

// This is the exact console text of a header error; it ends with the bell character and has no
// line end.
const std::string HeaderError = "Header Error\a";

class ExtractorWalk : public ::testing::Test {
protected:
    void SetUp() override { memdos::Reset(); }

    // The main header of an archive without members, end marker cut off.
    static std::vector<uint8_t> MainOnly() {
        // The archive is written with no members, and its last 4 bytes, the end marker, are
        // dropped so headers can be appended behind the main header.
        std::vector<uint8_t> archive = kevra::tool::WriteArchive(ArchiveSpec{}).volumes[0];
        archive.resize(archive.size() - 4);
        return archive;
    }

    static void Append(std::vector<uint8_t>& to, const std::vector<uint8_t>& more) {
        to.insert(to.end(), more.begin(), more.end());
    }

    // The header describes a stored member: the compressed and original sizes are equal, and the
    // CRC is taken over the data.
    static HeaderSpec StoredHeader(const std::string& name, const std::string& data) {
        HeaderSpec h;
        h.name = name;
        h.compressedSize = h.originalSize = static_cast<uint32_t>(data.size());
        h.crc = kevra::tool::Crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size());
        return h;
    }

    // Main header, one stored member "F.TXT" with "data" from `h`, end marker.
    static std::vector<uint8_t> WithMember(const HeaderSpec& h) {
        // Whatever name and sizes h carries, the bytes behind its header are always "data".
        std::vector<uint8_t> archive = MainOnly();
        Append(archive, kevra::tool::BuildHeader(h));
        Append(archive, Bytes("data"));
        Append(archive, kevra::tool::EndMarker());
        return archive;
    }
};

// An archive with only a main header and an end marker prints nothing and succeeds.
TEST_F(ExtractorWalk, MainHeaderThenEndMarker) {
    PutArchive(ArchiveSpec{});
    Outcome out = RunModule("-x");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_TRUE(out.StartedWithLineEnd);
    EXPECT_EQ(out.Console, "");
}

TEST_F(ExtractorWalk, BasicHeaderSizeLimit) {
    // 30 fixed bytes, "F.TXT" and NUL, a comment filling the rest, its NUL.
    for (size_t size : {size_t{2600}, size_t{2601}}) {
        SetUp();
        HeaderSpec h = StoredHeader("F.TXT", "data");
        // The comment length is size minus 30 fixed bytes, minus 6 for "F.TXT" and its NUL, minus
        // 1 for the comment's NUL. For 2600 that is 2563 'c's.
        h.comment.assign(size - 30 - 6 - 1, 'c');
        // This makes sure the arithmetic above really yields the tested header size.
        ASSERT_EQ(kevra::tool::BasicHeaderBytes(h).size(), size);
        PutVolumes({WithMember(h)});
        Outcome out = RunModule("-x");
        // 2600 bytes is still read and extracted, while one byte more is a header error.
        if (size == 2600) {
            EXPECT_EQ(out.ExitCode, 0);
            EXPECT_EQ(out.Console, "F.TXT \xAF\r\n");
            EXPECT_EQ(FileText("F.TXT"), "data");
        } else {
            EXPECT_EQ(out.ExitCode, 1);
            EXPECT_EQ(out.Console, HeaderError);
        }
    }
}

TEST_F(ExtractorWalk, DamagedOrImpossibleHeadersAreHeaderErrors) {
    struct Case {
        const char* what;
        // Each case damages a freshly built archive in one place. After that the run must end with
        // code 1, print the header error and write no file.
        void (*damage)(std::vector<uint8_t>& archive, size_t member);  // member: offset of its header id
    } cases[] = {
        {"header id", [](std::vector<uint8_t>& a, size_t m) { a[m] = 0x61; }},
        {"a byte of the basic header", [](std::vector<uint8_t>& a, size_t m) { a[m + 4 + 9] ^= 1; }},
        {"the basic header's CRC", [](std::vector<uint8_t>& a, size_t m) { a[m + 4 + 36] ^= 0x80; }},
        {"first header size below 30",
         [](std::vector<uint8_t>& a, size_t m) {
             // 29 is one below the fixed part's 30. The CRC is fixed again, so only the size check
             // can catch it.
             a[m + 4] = 29;
             kevra::tool::FixHeaderCrc(a, m);
         }},
        {"first header size past the header",
         [](std::vector<uint8_t>& a, size_t m) {
             // 37 reaches the end of the whole basic header and leaves no room for the name.
             a[m + 4] = 37;  // the basic header is 30 + "F.TXT" + NUL + NUL = 37 bytes
             kevra::tool::FixHeaderCrc(a, m);
         }},
        {"filespec position past the name",
         [](std::vector<uint8_t>& a, size_t m) {
             // 6 points past the 5 characters of "F.TXT".
             a[m + 4 + 24] = 6;
             kevra::tool::FixHeaderCrc(a, m);
         }},
        {"name without its NUL",
         [](std::vector<uint8_t>& a, size_t m) {
             // Both terminating bytes are overwritten, so the name runs into the end of the
             // header.
             a[m + 4 + 35] = 'X';
             a[m + 4 + 36] = 'Y';
             kevra::tool::FixHeaderCrc(a, m);
         }},
        {"file cut before the member", [](std::vector<uint8_t>& a, size_t m) { a.resize(m); }},
        {"file cut behind the header id", [](std::vector<uint8_t>& a, size_t m) { a.resize(m + 2); }},
        {"file cut inside the basic header", [](std::vector<uint8_t>& a, size_t m) { a.resize(m + 20); }},
    };
    for (const Case& c : cases) {
        SetUp();
        std::vector<uint8_t> archive = MainOnly();
        // member is where the member's header id starts, the offset every damage function works
        // from.
        size_t member = archive.size();
        Append(archive, kevra::tool::BuildHeader(StoredHeader("F.TXT", "data")));
        Append(archive, Bytes("data"));
        Append(archive, kevra::tool::EndMarker());
        c.damage(archive, member);
        PutVolumes({archive});
        Outcome out = RunModule("-x");
        EXPECT_EQ(out.ExitCode, 1) << c.what;
        EXPECT_EQ(out.Console, HeaderError) << c.what;
        EXPECT_EQ(memdos::FindFile("F.TXT"), nullptr) << c.what;
    }
}

TEST_F(ExtractorWalk, ExtendedHeadersArePassedOverUnchecked) {
    HeaderSpec h = StoredHeader("F.TXT", "data");
    h.extendedHeaders = {Bytes("first extension"), Bytes("second")};
    std::vector<uint8_t> archive = WithMember(h);
    size_t at = std::string(archive.begin(), archive.end()).find("second");
    // Flipping a byte inside the second extension breaks that extension's CRC. The member must
    // still be extracted, because extended headers are skipped unread.
    archive[at] ^= 0xFF;  // its CRC no longer matches; nobody reads it
    PutVolumes({archive});
    Outcome out = RunModule("-x");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "F.TXT \xAF\r\n");
    EXPECT_EQ(FileText("F.TXT"), "data");
}

// The comment's LF line ends are printed as CR LF, followed by the question. N ends the run with
// code 0 before any member. -y prints a blank line instead of asking. -t asks but writes nothing.
TEST_F(ExtractorWalk, ArchiveCommentQuestion) {
    struct Case {
        const char* tail;
        const char* keys;
        int exitCode;
        std::string console;
        bool extracted;
    } cases[] = {
        {"-x", "y", 0, "Welcome\r\nto it\r\n[Y/N] Y \r\nF.TXT \xAF\r\n", true},
        {"-x", "n", 0, "Welcome\r\nto it\r\n[Y/N] N ", false},
        {"-x", "q \r\x1bY", 0, "Welcome\r\nto it\r\n[Y/N] Y \r\nF.TXT \xAF\r\n", true},  // other keys are ignored
        {"-x", "N", 0, "Welcome\r\nto it\r\n[Y/N] N ", false},
        {"-x -y", "", 0, "Welcome\r\nto it\r\n\r\nF.TXT \xAF\r\n", true},
        {"-t", "y", 0, "Welcome\r\nto it\r\n[Y/N] Y \r\nF.TXT \xAF\r\n", false},
    };
    for (const Case& c : cases) {
        SetUp();
        ArchiveSpec spec;
        spec.comment = "Welcome\nto it\n";
        spec.members.push_back(Member("F.TXT", Bytes("data")));
        PutArchive(spec);
        Outcome out = RunModule(c.tail, c.keys);
        EXPECT_EQ(out.ExitCode, c.exitCode) << c.tail << " " << c.keys;
        EXPECT_EQ(out.Console, c.console) << c.tail << " " << c.keys;
        EXPECT_EQ(memdos::FindFile("F.TXT") != nullptr, c.extracted) << c.tail << " " << c.keys;
    }
}

TEST_F(ExtractorWalk, EndOfKeysEndsTheProgramAtAQuestion) {
    ArchiveSpec spec;
    spec.comment = "Read me";
    PutArchive(spec);
    // None of these keys is y or n, so the question is still waiting when the keys run out.
    Outcome out = RunModule("-x", "abc");
    // The comment has no line end, so the question follows it on the same line.
    EXPECT_EQ(out.Console, "Read me[Y/N] ");
    EXPECT_EQ(out.ExitCode, 1);  // the in-memory DOS ends like Ctrl-C when keys run out
}

TEST_F(ExtractorWalk, RejectedMembersPrintNothingAndArePassedOver) {
    ArchiveSpec spec;
    spec.members.push_back(Member("SKIP.DAT", Sample(40000), 1));
    spec.members.push_back(Member("TAKE.TXT", Bytes("taken"), 0));
    spec.members.push_back(Member("ALSO.DAT", Sample(500), 0));
    PutArchive(spec);
    Outcome out = RunModule("-x *.TXT");
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "TAKE.TXT \xAF\r\n");
    EXPECT_EQ(FileText("TAKE.TXT"), "taken");
    // The two files are the archive itself and TAKE.TXT; the members that were passed over leave
    // nothing behind.
    EXPECT_EQ(memdos::Current().Files.size(), 2u);
}

// AskYesNo consumes keys until one of y, Y, n or N. It echoes the answer in upper case with a
// space, and leaves any keys after it untaken.
TEST_F(ExtractorWalk, KeysYesAndNo) {
    struct Case {
        const char* keys;
        bool answer;
        const char* echo;
        size_t left;  // keys not taken
    } cases[] = {
        {"y", true, "Y ", 0}, {"Y", true, "Y ", 0}, {"n", false, "N ", 0}, {"N", false, "N ", 0},
        {"xYn", true, "Y ", 1}, {"\x19\xd9\xf9yn", true, "Y ", 1},  // control and high codes are not y
    };
    for (const Case& c : cases) {
        SetUp();
        memdos::Current().Keys.assign(c.keys, c.keys + std::strlen(c.keys));
        bool answer = false;
        // The question is asked inside memdos::Run, so the console and the keys belong to the
        // state that was just reset.
        memdos::Run([&] { answer = AskYesNo(); });
        EXPECT_EQ(answer, c.answer) << c.keys;
        EXPECT_EQ(memdos::Current().Console, std::string("[Y/N] ") + c.echo) << c.keys;
        EXPECT_EQ(memdos::Current().Keys.size(), c.left) << c.keys;
    }
}

// Installer bytes make the archive carry an extended header that holds the installer record.
TEST_F(ExtractorWalk, InstallationModeStopsAtTheFirstExtendedHeader) {
    ArchiveSpec spec;
    spec.installer = Bytes("installer program bytes");
    PutArchive(spec);
    ResetSharedContext();
    // ReadHeader is called directly, so the steps a run takes first are done by hand: the CRC
    // table is built, the archive is opened, and reading starts at ImageBytes.
    BuildCrc32Table();
    Head.OutputMode = WriteQuiet;
    Shared.ArchiveHandle = dos::Open("C:\\SETUP.EXE", dos::OpenMode::ReadOnly).Value;
    dos::Seek(Shared.ArchiveHandle, ImageBytes, dos::SeekFrom::Start);
    HeaderOutcome outcome = HeaderOutcome::EndOfArchive;
    // The header must read as HeaderReady and leave the handle at the first extended header. That
    // way the next 12 bytes are the installer record, not member data.
    EXPECT_EQ(memdos::Run([&] { outcome = ReadHeader(); }), -1);
    EXPECT_EQ(outcome, HeaderOutcome::HeaderReady);
    uint8_t record[12] = {};
    dos::Read(Shared.ArchiveHandle, record, sizeof record);  // size, then the record's marker
    EXPECT_EQ(record[2], 0xEA);
    EXPECT_EQ(std::string(record + 4, record + 12), "KEVRASFX");
}

TEST_F(ExtractorWalk, ServiceSeamTakesTheHeaderError) {
    std::vector<uint8_t> archive = MainOnly();
    // Zeroing the first byte leaves the main header without its id, so ReadHeader must report a
    // header error.
    archive[0] = 0;  // no header id
    PutVolumes({archive});
    ResetSharedContext();
    BuildCrc32Table();
    Shared.ArchiveHandle = dos::Open("C:\\SETUP.EXE", dos::OpenMode::ReadOnly).Value;
    dos::Seek(Shared.ArchiveHandle, ImageBytes, dos::SeekFrom::Start);
    // The seam takes the place of the normal header error handling and ends the program with 42,
    // so the code returned by Run shows that the seam was used.
    WalkService.HeaderError = [] { dos::Terminate(42); };
    int code = memdos::Run([] { ReadHeader(); });
    // The default seams are put back so later tests get the normal error handling.
    WalkService = WalkServiceSeams{};
    EXPECT_EQ(code, 42);
    EXPECT_EQ(memdos::Current().Console, "");  // nothing printed in the service variant
}

}  // namespace
