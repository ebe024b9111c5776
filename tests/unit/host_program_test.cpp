// What `kevra` hands the program: command tail, environment block, and the
// Loader head block read from the file it runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "lib/sfx.h"
#include "platform/host/host_program.h"

namespace {

using hostprogram::BuildCommandTail;

// Copies the string's bytes unchanged, for the image cases that are plain text.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// The bytes of a literal with NULs inside, without its closing NUL.
template <size_t N>
std::vector<uint8_t> Block(const char (&literal)[N]) { return {literal, literal + N - 1}; }

// In these cases, words up to FILE are host options, with -C or --directory taking their value
// attached, after "=", or as the next word. The first word that is not an option becomes FILE, and
// everything after it is the tail. A lone "-" or a word starting with "/" counts as FILE, and "--"
// lets FILE begin with "-". An unknown short or long option, or -C with no value, sets error.
TEST(HostProgram, HostOptionsComeBeforeFile) {
    using Words = std::vector<std::string>;
    struct Case {
        Words arguments;
        Words directories;
        bool help, version;
        std::string file;
        Words tail;
        bool error;
    };
    const Case cases[] = {
        {{}, {}, false, false, "", {}, false},
        {{"S.EXE"}, {}, false, false, "S.EXE", {}, false},
        {{"S.EXE", "-x", "-y", "out\\"}, {}, false, false, "S.EXE", {"-x", "-y", "out\\"}, false},
        // Behind FILE nothing is the host's: not --help, not -C, not a DOS switch.
        {{"S.EXE", "--help", "-C", "d", "/x"}, {}, false, false, "S.EXE", {"--help", "-C", "d", "/x"}, false},
        {{"-C", "out", "S.EXE", "-t"}, {"out"}, false, false, "S.EXE", {"-t"}, false},
        {{"-Ca", "-C", "b", "--directory=c", "--directory", "d", "S.EXE"}, {"a", "b", "c", "d"}, false, false, "S.EXE", {}, false},
        {{"--help"}, {}, true, false, "", {}, false},
        {{"--version", "S.EXE"}, {}, false, true, "S.EXE", {}, false},
        {{"--", "-odd.exe", "-t"}, {}, false, false, "-odd.exe", {"-t"}, false},
        {{"-", "-t"}, {}, false, false, "-", {"-t"}, false},
        {{"/x", "S.EXE"}, {}, false, false, "/x", {"S.EXE"}, false},  // a host path, not a switch
        {{"-x", "S.EXE"}, {}, false, false, "", {}, true},
        {{"--helpme"}, {}, false, false, "", {}, true},
        {{"-C"}, {}, false, false, "", {}, true},
    };
    for (const Case& c : cases) {
        hostprogram::HostArguments got = hostprogram::ParseHostArguments(c.arguments);
        std::string what = ::testing::PrintToString(c.arguments);
        EXPECT_EQ(!got.error.empty(), c.error) << what << ": " << got.error;
        // In rows that expect an error, only the presence of the message is checked, so the other
        // fields are not compared.
        if (c.error) continue;
        EXPECT_EQ(got.directories, c.directories) << what;
        EXPECT_EQ(got.help, c.help) << what;
        EXPECT_EQ(got.version, c.version) << what;
        EXPECT_EQ(got.file, c.file) << what;
        EXPECT_EQ(got.tail, c.tail) << what;
    }
}

// The expected layout is a count byte, the text, and a closing CR that the count leaves out. Each
// argument adds a space before itself, so one empty argument still gives " ". The text is
// converted to code page 437, and a character with no form there, such as "€", is refused with a
// message.
TEST(HostProgram, CommandTailIsTheArgumentsAsDosPassesThem) {
    struct Case {
        std::vector<std::string> arguments;
        const char* text;  // nullptr: refused
    };
    // The text " " + longest has MaxTailText characters and is accepted. One more x makes it
    // MaxTailText + 1 characters, and it is refused.
    const std::string longest(hostprogram::MaxTailText - 1, 'x');
    const std::string longestTail = " " + longest;
    const Case cases[] = {
        {{}, ""},
        {{"-x", "*.TXT"}, " -x *.TXT"},
        {{"e", "C:\\OUT\\", "-y"}, " e C:\\OUT\\ -y"},
        {{""}, " "},
        {{"Ä½"}, " \x8E\xAB"},           // code page 437 in the tail
        {{longest}, longestTail.c_str()},
        {{longest + "x"}, nullptr},       // 127 characters do not fit
        {{"€"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> tail;
        std::string error;
        bool built = BuildCommandTail(c.arguments, tail, error);
        ASSERT_EQ(built, c.text != nullptr) << (c.arguments.empty() ? "" : c.arguments[0]);
        if (!built) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        // For {"-x", "*.TXT"} the expected bytes are 9, then " -x *.TXT", then '\r'.
        std::vector<uint8_t> expected = {static_cast<uint8_t>(std::strlen(c.text))};
        for (const char* p = c.text; *p; ++p) expected.push_back(static_cast<uint8_t>(*p));
        expected.push_back('\r');
        EXPECT_EQ(tail, expected);
    }
}

// The block holds NUL-ended strings, then one more NUL, then a little-endian count of 1 (01 00),
// then the program path with its NUL. The strings are converted to code page 437, so ü becomes
// 0x81 and ß becomes 0xE1. With no strings, the block still opens with two NULs before the count.
TEST(HostProgram, EnvironmentBlockEndsWithTheProgramPath) {
    const char* const two[] = {"PATH=/bin", "TEMP=/tmp/Grüße", nullptr};
    EXPECT_EQ(hostprogram::BuildEnvironmentBlock(two, "dist/SETUP.EXE"),
              Block("PATH=/bin\0TEMP=/tmp/Gr\x81\xE1" "e\0\0\1\0dist/SETUP.EXE\0"));
    const char* const none[] = {nullptr};
    EXPECT_EQ(hostprogram::BuildEnvironmentBlock(none, "A.EXE"), Block("\0\0\1\0A.EXE\0"));

    // Strings past DOS's 32 KB are left out; the path is always there.
    const std::string big = "BIG=" + std::string(20000, 'b');
    // Each BIG string takes 20005 bytes with its NUL, so two of them would pass 32768. The first
    // is kept and the second is dropped. SMALL=1 still fits and starts right after the first
    // string's NUL.
    const char* const large[] = {big.c_str(), big.c_str(), "SMALL=1", nullptr};
    std::vector<uint8_t> block = hostprogram::BuildEnvironmentBlock(large, "A.EXE");
    EXPECT_LE(block.size(), 32768u);
    std::string text(block.begin(), block.end());
    EXPECT_EQ(text.substr(big.size() + 1, 8), std::string("SMALL=1\0", 8));
    EXPECT_EQ(text.substr(text.size() - 10), std::string("\0\0\1\0A.EXE\0", 10));
}

// Writes the bytes to a temporary file, reopens it read-only, and lets ReadImage classify it and
// fill head and imageEnd. For empty bytes nothing is written, so an empty file is read. TearDown
// deletes the file.
class HostImage : public ::testing::Test {
protected:
    void TearDown() override { std::remove(path.c_str()); }
    hostprogram::ImageKind Read(const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        int fd = open(path.c_str(), O_RDONLY);
        hostprogram::ImageKind kind = hostprogram::ReadImage(fd, head, imageEnd);
        close(fd);
        return kind;
    }
    std::string path = ::testing::TempDir() + "host_image_test.exe";
    LoaderHead head{};
    uint32_t imageEnd = 0;
};

TEST_F(HostImage, TellsSelfExtractingFilesFromArchivesAndOthers) {
    using hostprogram::ImageKind;
    const std::vector<uint8_t> module(500, 'm');
    const std::vector<uint8_t> stub = kevra::tool::MakeTestStub(module, 1);

    ASSERT_EQ(Read(stub), ImageKind::SelfExtracting);
    EXPECT_EQ(head.Module.OriginalSize, 500u);
    // The expression reduces to stub.size() minus the compressed module's size: everything in
    // front of the compressed module.
    EXPECT_EQ(imageEnd, 32 + sizeof(LoaderHead) + (stub.size() - 32 - sizeof(LoaderHead) - head.Module.CompressedSize));
    EXPECT_STREQ(head.Banner, "KEVRA Small\n");

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ImageKind kind;
    };
    // Each copy changes one thing: a byte of the text that follows the MZ header, the entry point
    // bytes in the MZ header, or the length, cut to 40 bytes. Each must come back Foreign. Four
    // bytes starting 0x60 0xEA count as an archive, while 0x60 alone does not.
    std::vector<uint8_t> otherText = stub;
    otherText[32 + 20] ^= 1;  // inside "REN to KV.EXE"
    std::vector<uint8_t> entryTooEarly = stub;
    entryTooEarly[20] = 0x00;  // IP 0: the head block would start inside the MZ header
    entryTooEarly[21] = 0x01;
    std::vector<uint8_t> cutInHead(stub.begin(), stub.begin() + 40);
    const Case cases[] = {
        {"ARJ archive", {0x60, 0xEA, 0x00, 0x00}, ImageKind::PlainArchive},
        {"other MZ program", otherText, ImageKind::Foreign},
        {"entry before any head", entryTooEarly, ImageKind::Foreign},
        {"cut inside the head", cutInHead, ImageKind::Foreign},
        {"text file", Bytes("hello, world\n"), ImageKind::Foreign},
        {"one byte", {0x60}, ImageKind::Foreign},
        {"empty", {}, ImageKind::Foreign},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.bytes), c.kind) << c.what;
}

}  // namespace
