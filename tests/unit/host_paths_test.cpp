// The host edition's mappings: DOS paths to host paths, code page 437 to
// UTF-8 and back, DOS time stamps to host times.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/host/host_attributes.h"
#include "platform/host/host_paths.h"
#include "platform/host/host_time.h"

namespace {

using namespace hostpaths;

TEST(HostPaths, DosPathsBecomeHostPaths) {
    const std::map<char, std::string> mapped = {{'D', "/mnt/d"}, {'E', "/srv/e/"}, {'R', "/"}};
    auto drives = [&](char drive) {
        auto it = mapped.find(drive);
        return it == mapped.end() ? std::string() : it->second;
    };
    struct Case {
        const char* dos;
        const char* host;
    };
    const Case cases[] = {
        {"KV.EXE", "KV.EXE"},
        {"OUT\\DOCS\\A.TXT", "OUT/DOCS/A.TXT"},
        {"out/docs\\a.txt", "out/docs/a.txt"},      // either separator
        {"\\TMP\\KV1.EXE", "/TMP/KV1.EXE"},         // a leading separator is the host's root
        {"/home/user/SETUP.EXE", "/home/user/SETUP.EXE"},
        {"C:\\OUT\\A.TXT", "OUT/A.TXT"},            // an unmapped drive is the current directory
        {"c:OUT", "OUT"},
        {"C:", "."},
        {"C:\\", "."},
        {"D:\\OUT\\", "/mnt/d/OUT/"},               // a mapped drive, either case
        {"d:A.TXT", "/mnt/d/A.TXT"},
        {"D:", "/mnt/d"},
        {"E:\\X", "/srv/e/X"},                      // no doubled separator
        {"R:\\ETC", "/ETC"},
        {"1:\\X", "1:/X"},                          // not a drive letter
        {"\x8E\x99\\\x81" "BER.TXT", "ÄÖ/üBER.TXT"},  // code page 437 names
    };
    for (const Case& c : cases) EXPECT_EQ(DosToHostPath(c.dos, drives), c.host) << c.dos;
}

TEST(HostPaths, NamesResolveAsDosResolvesThem) {
    struct Case {
        const char* wanted;
        std::vector<std::string> entries;
        const char* chosen;  // "" when nothing matches
    };
    const Case cases[] = {
        {"readme.txt", {"README.TXT"}, "README.TXT"},                  // the one match without regard to case
        {"SUB", {"sub", "other"}, "sub"},
        {"Sub", {"SUB", "sub", "Sub"}, "Sub"},                        // exact spelling first
        {"sub", {"SUB", "Sub"}, "SUB"},                               // none exact: the first in byte order
        {"sub", {"Sub", "SUB"}, "SUB"},                               // whatever the listing's order
        {"new.txt", {"README.TXT", "new.tx", "new.txt~"}, ""},        // nothing alike
        {"über.txt", {"ÜBER.TXT"}, "ÜBER.TXT"},                       // code page 437 has both cases
        {"ÉTÉ", {"été"}, "été"},
        {"à", {"À"}, ""},                                             // code page 437 has no À
        {"ß", {"SS"}, ""},                                            // no folding beyond letter for letter
        {"a", {"\xE1"}, ""},                                         // a name that is not UTF-8 equals only itself
        {"\xE1", {"\xE1"}, "\xE1"},
        {"x", {}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseEntry(c.wanted, c.entries), c.chosen) << c.wanted;
}

TEST(HostPaths, ComponentsOfAHostPath) {
    using Parts = std::vector<std::string>;
    EXPECT_EQ(PathComponents("OUT/a/x"), (Parts{"OUT", "a", "x"}));
    EXPECT_EQ(PathComponents("/mnt/d/"), (Parts{"mnt", "d"}));
    EXPECT_EQ(PathComponents("./OUT//a/./x"), (Parts{"OUT", "a", "x"}));
    EXPECT_EQ(PathComponents("../up"), (Parts{"..", "up"}));
    EXPECT_EQ(PathComponents("."), Parts{});
    EXPECT_EQ(PathComponents(""), Parts{});
}

TEST(HostAttributes, PermissionsFromDosAttributes) {
    using hostattributes::ModeWithAttributes;
    struct Case {
        mode_t mode;
        uint16_t attributes;
        mode_t umask;
        mode_t expected;
    };
    const Case cases[] = {
        {0644, 0x20, 022, 0644},   // writable stays as it is
        {0666, 0x01, 022, 0444},   // read-only: every write bit goes
        {0755, 0x21, 022, 0555},
        {0444, 0x20, 022, 0644},   // back: the owner, and others only within the umask
        {0444, 0x20, 0, 0666},
        {0440, 0x00, 0, 0660},     // only whoever may read
        {0000, 0x20, 022, 0200},   // the owner always
        {0100444, 0x20, 022, 0644},  // the file type is not part of the result
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModeWithAttributes(c.mode, c.attributes, c.umask), c.expected) << std::oct << c.mode;

    struct stat info {};
    info.st_mode = S_IFREG | 0444;
    EXPECT_EQ(hostattributes::AttributesOf(info), 0x21);
    info.st_mode = S_IFREG | 0644;
    EXPECT_EQ(hostattributes::AttributesOf(info), 0x20);
    info.st_mode = S_IFDIR | 0555;
    EXPECT_EQ(hostattributes::AttributesOf(info), 0x10);
    info.st_mode = S_IFLNK | 0777;
    EXPECT_EQ(hostattributes::AttributesOf(info), 0x20) << "a link not followed is a file to replace";
}

TEST(HostPaths, CodePage437Table) {
    // Spot checks across the upper half, one row of each kind.
    const std::pair<uint8_t, char32_t> known[] = {
        {0x41, U'A'},     {0x7F, 0x7F},     {0x07, 0x07},     {0x80, U'Ç'}, {0x81, U'ü'}, {0x8E, U'Ä'},
        {0x9B, U'¢'},     {0x9E, U'₧'},     {0x9F, U'ƒ'},     {0xA9, U'⌐'}, {0xAE, U'«'}, {0xAF, U'»'},
        {0xB0, U'░'},     {0xB3, U'│'},     {0xC4, U'─'},     {0xCD, U'═'}, {0xDB, U'█'}, {0xDF, U'▀'},
        {0xE0, U'α'},     {0xE1, U'ß'},     {0xE6, U'µ'},     {0xEC, U'∞'}, {0xF0, U'≡'}, {0xF9, U'∙'},
        {0xFA, U'·'},     {0xFC, U'ⁿ'},     {0xFE, U'■'},     {0xFF, 0x00A0},
    };
    for (auto [byte, expected] : known) EXPECT_EQ(Cp437ToUnicode(byte), expected) << int(byte);

    // All 256 bytes are distinct characters and survive UTF-8 and back.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string back;
    ASSERT_TRUE(Utf8ToCp437(Cp437ToUtf8(all), back));
    EXPECT_EQ(back, all);
    std::set<char32_t> distinct;
    for (int b = 0; b < 256; ++b) distinct.insert(Cp437ToUnicode(static_cast<uint8_t>(b)));
    EXPECT_EQ(distinct.size(), 256u);
}

TEST(HostPaths, Utf8WithoutACodePage437FormIsRefused) {
    const char* refused[] = {
        "€",                 // no such character
        "日本",
        "\x80",              // a continuation byte alone
        "\xC3",              // cut short
        "\xE2\x94",
        "\xC0\x80",          // overlong NUL
        "\xED\xA0\x80",      // a surrogate
        "\xF4\x90\x80\x80",  // past U+10FFFF
    };
    std::string out;
    for (const char* text : refused) EXPECT_FALSE(Utf8ToCp437(text, out)) << text;
    ASSERT_TRUE(Utf8ToCp437("Grüße ½", out));
    EXPECT_EQ(out, "Gr\x81\xE1" "e \xAB");
}

TEST(HostTime, StampsAndBrokenDownLocalTime) {
    using hosttime::DosStamp;
    struct Case {
        const char* what;
        int year, month, day, hour, minute, second;
        uint16_t time, date;
    };
    const Case cases[] = {
        {"first moment", 1980, 1, 1, 0, 0, 0, 0x0000, 0x0021},
        {"last moment", 2107, 12, 31, 23, 59, 58, 0xBF7D, 0xFF9F},
        {"odd second rounds down", 2024, 2, 29, 13, 45, 31, (13 << 11) | (45 << 5) | 15, (44 << 9) | (2 << 5) | 29},
        {"leap second", 2016, 12, 31, 23, 59, 60, (23 << 11) | (59 << 5) | 29, (36 << 9) | (12 << 5) | 31},
    };
    for (const Case& c : cases) {
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        DosStamp stamp = hosttime::StampFromLocal(local);
        EXPECT_EQ(stamp.Time, c.time) << c.what;
        EXPECT_EQ(stamp.Date, c.date) << c.what;
    }
    std::tm before{};
    before.tm_year = 70;
    before.tm_mday = 1;
    EXPECT_EQ(hosttime::StampFromLocal(before).Date, 0x0021) << "before 1980: its first moment";
    std::tm after{};
    after.tm_year = 2200 - 1900;
    after.tm_mday = 1;
    EXPECT_EQ(hosttime::StampFromLocal(after).Date, 0xFF9F) << "after 2107: its last moment";

    // Damaged stamps still name a real moment.
    std::tm damaged = hosttime::LocalFromStamp({0xFFFF, (10 << 9) | (0 << 5) | 0});  // hour 31, month 0, day 0
    EXPECT_EQ(damaged.tm_mon, 0);
    EXPECT_EQ(damaged.tm_mday, 1);
    EXPECT_EQ(damaged.tm_hour, 23);
    EXPECT_EQ(damaged.tm_min, 59);
    EXPECT_EQ(damaged.tm_sec, 58);
    EXPECT_EQ(hosttime::LocalFromStamp({0, (12 << 9) | (2 << 5) | 31}).tm_mday, 29) << "31 February 1992";
}

TEST(HostTime, StampsSurviveTheHostClock) {
    const hosttime::DosStamp stamps[] = {{0x0000, 0x0021}, {0x6A2F, 0x5A8F}, {(12 << 11) | (30 << 5) | 7, (44 << 9) | (7 << 5) | 4}};
    for (hosttime::DosStamp stamp : stamps) {
        hosttime::DosStamp back = hosttime::StampFromTime(hosttime::TimeFromStamp(stamp));
        EXPECT_EQ(back.Time, stamp.Time);
        EXPECT_EQ(back.Date, stamp.Date);
    }
}

}  // namespace
