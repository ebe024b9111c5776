// The listing: number and ratio fields, member rows from hand-filled
// headers, the column header and the totals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "extractor/command_line.h"
#include "extractor/listing.h"
#include "extractor/walk_state.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

// Joins runs of '\xC4' with single spaces, one run per column width; Rule({2, 3}) gives two bars,
// a space and three bars, 6 characters.
std::string Rule(std::initializer_list<int> runs) {
    std::string rule;
    for (int run : runs) {
        if (!rule.empty()) rule += ' ';
        rule += std::string(run, '\xC4');
    }
    return rule;
}

// The titles fill exactly 80 characters and the rule is 73 bars plus 7 spaces, another 80, so no
// CRLF stands between them and the whole is the 160 checked below.
const std::string ColumnHeader =
    "Filename       Original Compressed Ratio DateTime modified CRC-32   Attr BTPMGVX" +
    Rule({12, 10, 10, 5, 17, 8, 4, 7});

// Only the name, the two size columns and the ratio are ruled: 12 + 10 + 10 + 5 bars and 3 spaces
// make 40 characters before the CRLF.
const std::string TotalsRule = Rule({12, 10, 10, 5}) + "\r\n";

struct RatioCase {
    uint32_t compressed;
    uint32_t original;
    const char* text;
};

TEST(ExtractorRatio, ThousandthsRoundedHalfUp) {
    // A zero original gives 0.000 whatever the compressed size. Half a thousandth rounds up: 1 /
    // 2000 = 0.0005 shows 0.001, and 9995 / 10000 reaches 1.000. A ratio that would round to
    // 10.000 or more cannot fit five characters and shows ">9.99", as 99995 / 10000 does.
    const RatioCase cases[] = {
        {0, 0, "0.000"},
        {100, 0, "0.000"},
        {50, 100, "0.500"},
        {1, 3, "0.333"},
        {2, 3, "0.667"},
        {1, 2000, "0.001"},
        {9995, 10000, "1.000"},
        {9994, 10000, "0.999"},
        {65, 3000, "0.022"},
        {60000, 70000, "0.857"},
        {4166, 5681, "0.733"},
        {2147483647, 4294967295u, "0.500"},
        // Sizes near 4 GB, where the rounding sum would pass 32 bits.
        {4294967295u, 4294967295u, "1.000"},
        {4000000000u, 4294967295u, "0.931"},
        // Compressed above original keeps the field 5 characters wide.
        {1234, 1000, "1.234"},
        {9999, 1000, "9.999"},
        {99995, 10000, ">9.99"},
        {10000, 1000, ">9.99"},
        {4294967295u, 1, ">9.99"},
        {4000000000u, 500000000, "8.000"},
    };
    for (const RatioCase& c : cases) {
        // The zero-filled sixth byte ends the string for EXPECT_STREQ; FormatRatio must return a
        // pointer just past its five characters.
        char text[6] = {};
        EXPECT_EQ(FormatRatio(text, c.compressed, c.original), text + 5);
        EXPECT_STREQ(text, c.text) << c.compressed << " / " << c.original;
    }
}

struct NumberCase {
    uint32_t value;
    uint8_t base;
    uint8_t width;
    char fill;
    const char* text;
};

TEST(ExtractorNumber, DigitsRightAlignedInTheirWidth) {
    // The width is a minimum: a longer number keeps all its digits, and hexadecimal digits come
    // out in upper case.
    const NumberCase cases[] = {
        {0, 10, 1, ' ', "0"},
        {0, 10, 6, ' ', "     0"},
        {7, 10, 2, '0', "07"},
        {123456, 10, 3, ' ', "123456"},  // never cut to the width
        {4294967295u, 10, 10, ' ', "4294967295"},
        {65536, 10, 10, ' ', "     65536"},
        {0x1F, 16, 8, '0', "0000001F"},
        {0xDEADBEEF, 16, 8, '0', "DEADBEEF"},
        {0, 16, 8, '0', "00000000"},
    };
    for (const NumberCase& c : cases) {
        char text[16] = {};
        // Only the range up to the returned end pointer is compared, so no terminator from
        // FormatNumber is assumed.
        char* end = FormatNumber(text, c.value, c.base, c.width, c.fill);
        EXPECT_EQ(std::string(text, end), c.text) << c.value;
    }
}

TEST(ExtractorDivide32, QuotientOfBothPaths) {
    // Dividends and divisors sit on both sides of 65536 and at the 32-bit limits, and each
    // quotient must match the host's own division; no divisor is zero.
    const uint32_t pairs[][2] = {
        {100, 7}, {65535, 65535}, {65535, 1}, {65536, 1}, {65536, 65536}, {1, 65536},
        {0xFFFFFFFF, 10}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFFFFFFF, 0x80000001}, {0xFFFFFFFE, 0xFFFFFFFF},
        {0x80000000, 3}, {123456789, 1000}, {0, 0x12345678}, {4294967295u, 429496},
    };
    for (const auto& p : pairs) EXPECT_EQ(Divide32(p[0], p[1]), p[0] / p[1]) << p[0] << " / " << p[1];
}

// A member or main header filled by hand.
struct Member {
    // The defaults give a row of zero sizes, date, time, CRC, attributes and flags, so a case
    // changes only the field it checks.
    const char* name = "FILE.TXT";
    // Offset in name where the listed name part starts; ReadMe's 5 skips "DOCS/" so the short row
    // shows README.TXT.
    uint16_t filespecPosition = 0;
    const char* comment = "";
    uint32_t original = 0;
    uint32_t compressed = 0;
    uint16_t date = 0;
    uint16_t time = 0;
    uint32_t crc = 0;
    uint16_t mode = 0;
    uint8_t flags = 0;
    uint8_t fileType = 0;
    uint8_t method = 0;
};

class ExtractorListing : public ::testing::Test {
protected:
    // Resets the in-memory DOS, the shared context and the walk, so the running totals and
    // MainHeaderSeen start from nothing in each test.
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
        StartWalk();
    }

    static void Hold(const Member& m) {
        // Zeroing first leaves no bytes of an earlier case behind the new name and comment.
        std::memset(Shared.Header.Bytes, 0, sizeof(Shared.Header.Bytes));
        BasicHeaderFields& h = Shared.Header.Fields;
        h.FirstHeaderSize = 34;  // 4 bytes of extra data
        h.Flags = m.flags;
        h.Method = m.method;
        h.FileType = m.fileType;
        h.Time = m.time;
        h.Date = m.date;
        h.CompressedSize = m.compressed;
        h.OriginalSize = m.original;
        h.Crc = m.crc;
        h.FileSpecPosition = m.filespecPosition;
        h.FileAccessMode = m.mode;
        // The name starts right after the first header, and the comment right after the name's
        // NUL.
        char* name = reinterpret_cast<char*>(Shared.Header.Bytes) + h.FirstHeaderSize;
        std::strcpy(name, m.name);
        std::strcpy(name + std::strlen(m.name) + 1, m.comment);
        // The damaged-header test below overwrites through Walk.Name inside this same header
        // buffer.
        SetHeaderNames(name, m.filespecPosition);
    }

    // Flags are set before Hold, and the console is cleared so only this one row comes back; each
    // call also counts into the running totals.
    static std::string Row(const Member& m, uint16_t flags = ListOnly) {
        Shared.OptionFlags = flags;
        Hold(m);
        memdos::Current().Console.clear();
        ListMember();
        return memdos::Current().Console;
    }
};

// DOS packed date: years since 1980 in bits 9 to 15, month in 5 to 8, day in 0 to 4; Date(2001, 1,
// 1) is 21 << 9 | 1 << 5 | 1 = 10785.
constexpr uint16_t Date(int year, int month, int day) { return ((year - 1980) << 9) | (month << 5) | day; }
// Seconds are stored in two-second units, so Time(12, 34, 29) lists as 12:34:58.
constexpr uint16_t Time(int hours, int minutes, int halfSeconds) { return (hours << 11) | (minutes << 5) | halfSeconds; }

// Every flag, a filespec position, a comment and type 3 are set so that each letter column of the
// row is filled.
Member ReadMe() {
    Member m;
    m.name = "DOCS/README.TXT";
    m.filespecPosition = 5;
    m.comment = "The manual";
    m.original = 12345;
    m.compressed = 6789;
    m.date = Date(2001, 1, 1);
    m.time = Time(12, 34, 29);
    m.crc = 0x0BADF00D;
    m.mode = 0x21;
    m.flags = BackupMember | GarbledMember | ContinuesInNextVolume | ContinuesFromPreviousVolume;
    m.fileType = 3;
    m.method = 3;
    return m;
}

// Sizes right-aligned in 10-wide fields, 6789 / 12345 = 0.54994 rounding to 0.550, attribute 0x21
// as A and R, then the letter columns; these 67 characters follow a 13-character name column to
// make 80.
const std::string ReadMeNumbers = "     12345       6789 0.550 01-01-01 12:34:58 0BADF00D A--R *D+3GVX";

TEST_F(ExtractorListing, MemberRowInBothForms) {
    EXPECT_EQ(ReadMeNumbers.size(), 67u);
    // The short form shows only the name part after the filespec position, padded to 13; the
    // verbose form prints the whole path, then the comment on its own line only when it is not
    // empty, then the numbers indented by 13 spaces.
    EXPECT_EQ(Row(ReadMe()), "README.TXT   " + ReadMeNumbers);
    EXPECT_EQ(Row(ReadMe(), ListOnly | VerboseList),
              "DOCS/README.TXT\r\nThe manual\r\n" + std::string(13, ' ') + ReadMeNumbers);
    Member plain = ReadMe();
    plain.comment = "";
    EXPECT_EQ(Row(plain, ListOnly | VerboseList), "DOCS/README.TXT\r\n" + std::string(13, ' ') + ReadMeNumbers);
}

struct NameCase {
    const char* name;
    uint16_t filespecPosition;
    const char* column;  // what stands in front of the 67 number columns
};

TEST_F(ExtractorListing, NameColumnKeepsRowsAt80Columns) {
    // Names of up to 12 characters are padded, longer ones end their own line and the numbers
    // follow indented; an empty name part leaves the column blank.
    const NameCase cases[] = {
        {"ABCDEFGH.TXT", 0, "ABCDEFGH.TXT "},  // 12 characters: one space
        {"A", 0, "A            "},
        {"DIR/", 4, "             "},           // no name part at all
        {"ABCDEFGHI.TXT", 0, "ABCDEFGHI.TXT\r\n             "},  // 13 and more: a row of their own
        {"X/LONG-NAME-OF-A-HOST-FILE.TEXT", 2, "LONG-NAME-OF-A-HOST-FILE.TEXT\r\n             "},
    };
    Member m = ReadMe();
    for (const NameCase& c : cases) {
        m.name = c.name;
        m.filespecPosition = c.filespecPosition;
        std::string numbers = ReadMeNumbers;
        // The numbers start at column 14, so the P column 76 is index 62; it shows '+' only for a
        // non-zero filespec position.
        numbers[76 - 14] = c.filespecPosition != 0 ? '+' : ' ';  // the P column
        EXPECT_EQ(Row(m), c.column + numbers) << c.name;
    }
}

struct FieldCase {
    const char* what;
    Member member;
    int column;  // 1-based, as the column header counts
    const char* text;
};

// A captureless lambda converts to this function pointer, so each case is built inline from the
// defaults.
Member With(void (*change)(Member&)) {
    Member m;
    change(m);
    return m;
}

TEST_F(ExtractorListing, FieldsOfTheRow) {
    // The year shows modulo 100, and month, hour, minute and seconds print as stored with no range
    // check, as 0xFFFF gives 31:63:62. The method prints as '0' plus its value, wrapping at 256:
    // 10 gives ':', 200 gives 0xF8, 208 wraps to NUL and shows as a space, 255 gives '/'. Type 0
    // shows B, 1 T, 4 V, and 2 or 5 '?'; without the read-only bit the last attribute shows W.
    const FieldCase cases[] = {
        {"1980", With([](Member& m) { m.date = Date(1980, 1, 1); }), 42, "80-01-01"},
        {"1999", With([](Member& m) { m.date = Date(1999, 12, 31); }), 42, "99-12-31"},
        {"2000", With([](Member& m) { m.date = Date(2000, 2, 29); }), 42, "00-02-29"},
        {"2099", With([](Member& m) { m.date = Date(2099, 1, 1); }), 42, "99-01-01"},
        {"2100", With([](Member& m) { m.date = Date(2100, 1, 1); }), 42, "00-01-01"},
        {"2107", With([](Member& m) { m.date = Date(2107, 15, 31); }), 42, "07-15-31"},
        {"time", With([](Member& m) { m.time = Time(23, 59, 29); }), 51, "23:59:58"},
        {"odd time", With([](Member& m) { m.time = 0xFFFF; }), 51, "31:63:62"},
        {"no attributes", With([](Member& m) { m.mode = 0; }), 69, "---W"},
        {"all attributes", With([](Member& m) { m.mode = 0x27; }), 69, "ASHR"},
        {"binary", With([](Member& m) { m.fileType = 0; }), 74, " B "},
        {"text", With([](Member& m) { m.fileType = 1; }), 75, "T"},
        {"comment", With([](Member& m) { m.fileType = 2; }), 75, "?"},
        {"label", With([](Member& m) { m.fileType = 4; }), 75, "V"},
        {"unknown type", With([](Member& m) { m.fileType = 5; }), 75, "?"},
        {"method 0", With([](Member& m) { m.method = 0; }), 77, "0"},
        {"method 9", With([](Member& m) { m.method = 9; }), 77, "9"},
        {"method 10", With([](Member& m) { m.method = 10; }), 77, ":"},
        {"method 15", With([](Member& m) { m.method = 15; }), 77, "?"},
        {"method 200", With([](Member& m) { m.method = 200; }), 77, "\xF8"},
        {"method 207", With([](Member& m) { m.method = 207; }), 77, "\xFF"},
        {"method 208 (a NUL)", With([](Member& m) { m.method = 208; }), 77, " "},
        {"method 255", With([](Member& m) { m.method = 255; }), 77, "/"},
        {"no flags", With([](Member& m) { m.flags = 0x10; }), 74, " B 0   "},
        {"crc", With([](Member& m) { m.crc = 0xFFFFFFFF; }), 60, "FFFFFFFF "},
        {"sizes", With([](Member& m) { m.original = 4294967295u; m.compressed = 0; }), 14,
         "4294967295          0 0.000"},
        {"grown", With([](Member& m) { m.original = 10; m.compressed = 12; }), 36, "1.200"},
    };
    for (const FieldCase& c : cases) {
        std::string row = Row(c.member);
        // Whatever the fields hold, each row stays exactly 80 characters; columns are compared
        // 1-based.
        ASSERT_EQ(row.size(), 80u) << c.what;
        EXPECT_EQ(row.substr(c.column - 1, std::strlen(c.text)), c.text) << c.what;
    }
}

// A type 2 header with the given comment; its name does not appear in the header output.
Member MainHeader(const char* comment) {
    Member m;
    m.name = "SETUP.EXE";
    m.comment = comment;
    m.fileType = 2;
    return m;
}

TEST_F(ExtractorListing, HeaderShowsCommentThenColumnHeaderOnFirstVolumeOnly) {
    EXPECT_EQ(ColumnHeader.size(), 160u);
    Shared.OptionFlags = ListOnly;
    Hold(MainHeader(""));
    ListHeader();
    EXPECT_TRUE(Walk.MainHeaderSeen);
    EXPECT_EQ(memdos::Current().Console, ColumnHeader);

    memdos::Current().Console.clear();
    // Newlines in the comment come out as CRLF, and the comment comes before the column header.
    Hold(MainHeader("Welcome\nto setup"));
    ListHeader();
    EXPECT_EQ(memdos::Current().Console, "Welcome\r\nto setup\r\n" + ColumnHeader);

    memdos::Current().Console.clear();
    StartWalk();
    Shared.OptionFlags = ListOnly | ContinuingVolume;
    // The header buffer still holds "Welcome\nto setup", so the empty output shows that a
    // continuing volume prints neither comment nor column header, while MainHeaderSeen is still
    // set.
    ListHeader();
    EXPECT_TRUE(Walk.MainHeaderSeen);
    EXPECT_EQ(memdos::Current().Console, "");
}

TEST_F(ExtractorListing, TotalsWithNoMember) {
    Shared.OptionFlags = ListOnly;
    Hold(MainHeader(""));
    ListHeader();
    memdos::Current().Console.clear();
    ListTotals();
    // With nothing listed the count sits in a 6-wide field, both sizes are 0 and the 0 / 0 ratio
    // gives 0.000.
    EXPECT_EQ(memdos::Current().Console, TotalsRule + "     0 files          0          0 0.000\r\n");
}

TEST_F(ExtractorListing, TotalsAddEveryListedPieceAndKeepAcrossVolumes) {
    Shared.OptionFlags = ListOnly;
    Hold(MainHeader(""));
    ListHeader();
    Member a = ReadMe();
    a.original = 70000;
    a.compressed = 60000;
    Row(a);
    EXPECT_TRUE(Walk.ListedFlag);
    Member b = ReadMe();
    b.original = 4294967295u;
    b.compressed = 10;
    Row(b);
    // A further volume: no header, nothing zeroed.
    Shared.OptionFlags = ListOnly | ContinuingVolume;
    Hold(MainHeader("not shown"));
    ListHeader();
    Row(a, ListOnly | ContinuingVolume);
    EXPECT_EQ(FileCount, 3);
    EXPECT_EQ(TotalOriginal, 70000u + 4294967295u + 70000u);  // wraps modulo 2^32
    EXPECT_EQ(TotalCompressed, 120010u);
    memdos::Current().Console.clear();
    ListTotals();
    // 70000 + 4294967295 + 70000 wraps to 139999, and 120010 / 139999 = 0.8572 shows 0.857.
    EXPECT_EQ(memdos::Current().Console, TotalsRule + "     3 files     139999     120010 0.857\r\n");
}

TEST_F(ExtractorListing, FileCountPastSixteenBits) {
    Shared.OptionFlags = ListOnly;
    Hold(MainHeader(""));
    ListHeader();
    Member m;
    // 100000 rows push the count past 65535; the field then holds all six digits with no leading
    // space.
    for (int i = 0; i < 100000; ++i) Row(m);
    memdos::Current().Console.clear();
    ListTotals();
    EXPECT_EQ(memdos::Current().Console, TotalsRule + "100000 files          0          0 0.000\r\n");
}

TEST_F(ExtractorListing, DamagedHeaderWithoutNulStopsAtTheBufferEnd) {
    Shared.OptionFlags = ListOnly | VerboseList;
    Hold(ReadMe());
    // Walk.Name is const, so the cast lets the name and everything after it up to the buffer end
    // be overwritten with 'N', leaving no NUL.
    char* name = const_cast<char*>(Walk.Name);
    char* limit = reinterpret_cast<char*>(Shared.Header.Bytes) + sizeof(Shared.Header.Bytes);
    std::memset(name, 'N', limit - name);
    memdos::Current().Console.clear();
    ListMember();
    std::string out = memdos::Current().Console;
    // The verbose listing prints exactly the bytes up to the buffer end, then CRLF, without
    // reading past it.
    EXPECT_EQ(out.substr(0, limit - name), std::string(limit - name, 'N'));
    EXPECT_EQ(out.substr(limit - name, 2), "\r\n");
}

}  // namespace
