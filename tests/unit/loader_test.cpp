// The Loader's start-up and hand-over on the in-memory DOS, from the banner
// to the module's entry.
#include <gtest/gtest.h>

#include <cstring>

#include "lib/sfx.h"
#include "loader/image_layout.h"
#include "loader/shared_context.h"
#include "loader/startup.h"
#include "platform/memory/memory_dos.h"

namespace {

const char OwnPath[] = "C:\\DIST\\SETUP.EXE";
const std::vector<uint8_t> Archive = {0x60, 0xEA, 0x00, 0x00};  // an end marker stands in for the archive

std::vector<uint8_t> ModuleImage() {
    std::vector<uint8_t> image;
    for (int i = 0; image.size() < 3000; ++i) {
        const char* word = i % 7 == 0 ? "extract " : i % 3 == 0 ? "member " : "header ";
        image.insert(image.end(), word, word + std::strlen(word));
        image.push_back(static_cast<uint8_t>(i * 37));
    }
    return image;
}

// A self-extracting file: test stub, compressed module, archive. Head takes
// the stub's head block, as the DOS loader or `kevra` would load it.
struct SfxFile {
    std::vector<uint8_t> Bytes;
    uint32_t ImageEnd;
    uint32_t ModuleEnd;
};

// The module is compressed once; every call hands out a fresh copy.
SfxFile MakeFile(const std::vector<uint8_t>& module) {
    static std::vector<uint8_t> compressedFor;
    static SfxFile made;
    static LoaderHead head;
    if (compressedFor != module) {
        made.Bytes = kevra::tool::MakeTestStub(module, 1);
        made.ImageEnd = image_layout::LoadImageEnd(made.Bytes.data());
        made.ModuleEnd = static_cast<uint32_t>(made.Bytes.size());
        made.Bytes.insert(made.Bytes.end(), Archive.begin(), Archive.end());
        std::memcpy(&head, made.Bytes.data() + image_layout::EntryFileOffset(made.Bytes.data()) - sizeof(LoaderHead),
                    sizeof(LoaderHead));
        head.Build.ArchiveOffset = static_cast<uint16_t>(made.ModuleEnd);
        compressedFor = module;
    }
    Head = head;
    return made;
}

// What the module finds at its entry.
struct Entry {
    bool Entered = false;
    std::string Path;
    uint32_t ArchivePosition = 0;
    uint8_t OutputMode = 0;
    uint32_t CrcTableEntry1 = 0;
};

class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
        entry = Entry{};
        machine().OnEnterModule = [this] {
            entry.Entered = true;
            entry.Path = Shared.ArchivePathPointer;
            entry.ArchivePosition = machine().Handles.at(Shared.ArchiveHandle).Position;
            entry.OutputMode = Head.OutputMode;
            entry.CrcTableEntry1 = Shared.Crc32Table[1];
        };
    }
    static memdos::Machine& machine() { return memdos::Current(); }
    int Run(void (*main)() = [] { LoaderMain(); }) { return memdos::Run(main); }

    Entry entry;
};

const std::vector<uint8_t> Module = ModuleImage();

// Where the program's own file is found, by DOS version, environment and disk.
TEST_F(LoaderTest, FindsItsOwnFile) {
    struct Case {
        const char* what;
        uint8_t dosVersion;
        std::vector<uint8_t> environment;
        bool ownFileExists;
        bool fallbackExists;
        const char* expectedPath;  // nullptr: "REN to KV.EXE"
    };
    const std::string longPath = "C:\\" + std::string(MaxArchivePathLength - 3, 'D');
    const std::string tooLongPath = longPath + "D";
    std::vector<uint8_t> wordNotOne = memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath);
    wordNotOne[10] = 2;  // 8 characters, NUL, NUL, then the word
    const Case cases[] = {
        {"own path", 6, memdos::MakeEnvironment({"PATH=C:\\", "TEMP=C:\\TMP"}, OwnPath), true, true, OwnPath},
        {"own path missing", 6, memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath), false, true, "KV.EXE"},
        {"neither", 6, memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath), false, false, nullptr},
        {"DOS 3.0", 3, memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath), true, false, OwnPath},
        {"DOS 2.x: no search", 2, memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath), true, true, "KV.EXE"},
        {"DOS 2.x, no KV.EXE", 2, memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath), true, false, nullptr},
        {"no strings", 6, memdos::MakeEnvironment({}, OwnPath), true, false, OwnPath},
        {"word not 1", 6, wordNotOne, true, true, "KV.EXE"},
        {"no path behind", 6, memdos::MakeEnvironment({"A=1"}, ""), true, true, "KV.EXE"},
        {"empty block", 6, {}, true, true, "KV.EXE"},
        {"longest path", 6, memdos::MakeEnvironment({}, longPath), true, false, longPath.c_str()},
        {"path too long", 6, memdos::MakeEnvironment({}, tooLongPath), true, true, "KV.EXE"},
    };
    for (const Case& c : cases) {
        SetUp();
        SfxFile file = MakeFile(Module);
        machine().MajorVersion = c.dosVersion;
        machine().Environment = c.environment;
        machine().ImageEnd = file.ImageEnd;
        const char* ownName = std::strcmp(c.what, "longest path") == 0 ? longPath.c_str()
                              : std::strcmp(c.what, "path too long") == 0 ? tooLongPath.c_str()
                                                                          : OwnPath;
        if (c.ownFileExists) memdos::AddFile(ownName, file.Bytes);
        if (c.fallbackExists) memdos::AddFile("KV.EXE", file.Bytes);

        int code = Run();
        if (c.expectedPath) {
            EXPECT_EQ(code, 0) << c.what;
            EXPECT_EQ(machine().Console, "KEVRA Small\r\n") << c.what;
            EXPECT_EQ(entry.Path, c.expectedPath) << c.what;
        } else {
            EXPECT_EQ(code, 1) << c.what;
            EXPECT_EQ(machine().Console, "KEVRA Small\r\nREN to KV.EXE") << c.what;
            EXPECT_FALSE(entry.Entered) << c.what;
        }
    }
}

TEST_F(LoaderTest, HandsOverTheVerifiedModuleWithTheArchivePositioned) {
    SfxFile file = MakeFile(Module);
    machine().Environment = memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath);
    machine().ImageEnd = file.ImageEnd;
    memdos::AddFile(OwnPath, file.Bytes);

    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(machine().Console, "KEVRA Small\r\n");
    ASSERT_TRUE(entry.Entered);
    EXPECT_EQ(machine().EnteredModule, Module);
    EXPECT_EQ(entry.ArchivePosition, file.ModuleEnd);
    EXPECT_EQ(entry.OutputMode, WriteWithProgress);
    EXPECT_EQ(entry.CrcTableEntry1, 0x77073096u);
    EXPECT_EQ(Head.GarbledFlag, 0);
    // The name lies in the program's own data, free to be rewritten in place.
    EXPECT_EQ(Shared.ArchivePathPointer, ArchivePath);
}

// The garbled-flag byte in the file's head block is covered by no check:
// whatever it holds, the module is decoded as it is.
TEST_F(LoaderTest, DecodesTheModuleWhateverTheGarbledFlagByteHolds) {
    SfxFile file = MakeFile(Module);
    Head.GarbledFlag = 0xFF;
    machine().Environment = memdos::MakeEnvironment({"PATH=C:\\"}, OwnPath);
    machine().ImageEnd = file.ImageEnd;
    memdos::AddFile(OwnPath, file.Bytes);

    EXPECT_EQ(Run(), 0);
    ASSERT_TRUE(entry.Entered);
    EXPECT_EQ(machine().EnteredModule, Module);
}

// Every way the module can fail to arrive intact ends with the Loader's own
// report, right behind the banner, and the module never runs.
TEST_F(LoaderTest, RefusesADamagedModule) {
    struct Case {
        const char* what;
        std::function<void(SfxFile&)> damage;
    };
    const Case cases[] = {
        {"cut at the end of the load image", [](SfxFile& f) { f.Bytes.resize(f.ImageEnd); }},
        {"cut inside the module", [](SfxFile& f) { f.Bytes.resize(f.ImageEnd + (f.ModuleEnd - f.ImageEnd) / 2); }},
        {"cut before the end of the load image", [](SfxFile& f) { f.Bytes.resize(f.ImageEnd - 3); }},
        {"a byte of the module changed", [](SfxFile& f) { f.Bytes[f.ImageEnd + 40] ^= 0x01; }},
        {"expected CRC differs in its high half", [](SfxFile&) { Head.Module.Crc ^= 0x00010000; }},
        {"expected CRC differs in its low half", [](SfxFile&) { Head.Module.Crc ^= 0x00000001; }},
        {"module larger than the window", [](SfxFile&) { Head.Module.OriginalSize = WindowSize + 1; }},
    };
    for (const Case& c : cases) {
        SetUp();
        SfxFile file = MakeFile(Module);
        c.damage(file);
        machine().Environment = memdos::MakeEnvironment({}, OwnPath);
        machine().ImageEnd = file.ImageEnd;
        memdos::AddFile(OwnPath, file.Bytes);

        EXPECT_EQ(Run(), 1) << c.what;
        EXPECT_EQ(machine().Console, "KEVRA Small\r\nSFX Error\a") << c.what;
        EXPECT_FALSE(entry.Entered) << c.what;
    }
}

// Whatever byte of the carried stream is damaged, the module runs only when
// every one of its bytes came out right (a change in bits the decoder never
// uses is harmless); otherwise the Loader reports it.
TEST_F(LoaderTest, NeverRunsAWrongModule) {
    const SfxFile reference = MakeFile(Module);
    int refused = 0;
    for (uint32_t at = reference.ImageEnd; at < reference.ModuleEnd; ++at) {
        for (uint8_t flip : {0x01, 0x5A, 0xFF}) {
            SetUp();
            SfxFile file = MakeFile(Module);
            file.Bytes[at] ^= flip;
            machine().Environment = memdos::MakeEnvironment({}, OwnPath);
            machine().ImageEnd = file.ImageEnd;
            memdos::AddFile(OwnPath, file.Bytes);

            int code = Run();
            if (entry.Entered) {
                EXPECT_EQ(code, 0);
                EXPECT_EQ(machine().EnteredModule, Module) << "byte " << at << " ^ " << int(flip);
            } else {
                EXPECT_EQ(code, 1) << "byte " << at << " ^ " << int(flip);
                EXPECT_EQ(machine().Console, "KEVRA Small\r\nSFX Error\a") << "byte " << at << " ^ " << int(flip);
                ++refused;
            }
        }
    }
    EXPECT_GT(refused, 0);
}

// A stream with no compressed bytes decodes on zero bits past its data,
// which no valid stream does: the module is refused, even when the CRC of
// the zeros it would give is the one expected.
TEST_F(LoaderTest, RefusesAnEmptyStreamThatWouldDecodeToZeros) {
    SfxFile file = MakeFile(Module);
    const std::vector<uint8_t> zeros(1000, 0);
    Head.Module = {0, static_cast<uint32_t>(zeros.size()), 0};
    // CRC-32 of the zeros, computed the long way.
    uint32_t crc = 0xFFFFFFFF;
    for (uint8_t b : zeros) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    Head.Module.Crc = ~crc;
    machine().Environment = memdos::MakeEnvironment({}, OwnPath);
    machine().ImageEnd = file.ImageEnd;
    memdos::AddFile(OwnPath, file.Bytes);

    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(machine().Console, "KEVRA Small\r\nSFX Error\a");
    EXPECT_TRUE(machine().EnteredModule.empty());
}

TEST_F(LoaderTest, EntersAPlainArchiveAtItsStart) {
    ResetSharedContext();
    Head.Build.ArchiveOffset = 0;
    std::vector<uint8_t> archive = Archive;
    machine().Environment = memdos::MakeEnvironment({}, "C:\\DATA.ARJ");
    memdos::AddFile("C:\\DATA.ARJ", archive);

    EXPECT_EQ(Run([] { LoaderMainWithoutModule(0); }), 0);
    EXPECT_EQ(machine().Console, "KEVRA Small\r\n");
    ASSERT_TRUE(entry.Entered);
    EXPECT_EQ(entry.ArchivePosition, 0u);
    EXPECT_EQ(entry.OutputMode, WriteWithProgress);
    EXPECT_EQ(entry.CrcTableEntry1, 0x77073096u);
    EXPECT_EQ(entry.Path, "C:\\DATA.ARJ");
}

// Found behind another program, the archive may start past the 64 KB that
// ArchiveOffset can tell.
TEST_F(LoaderTest, EntersAPlainArchiveWhereverItStarts) {
    ResetSharedContext();
    std::vector<uint8_t> file(70000, 'x');
    file.insert(file.end(), Archive.begin(), Archive.end());
    machine().Environment = memdos::MakeEnvironment({}, "C:\\FOREIGN.EXE");
    memdos::AddFile("C:\\FOREIGN.EXE", file);

    EXPECT_EQ(Run([] { LoaderMainWithoutModule(70000); }), 0);
    ASSERT_TRUE(entry.Entered);
    EXPECT_EQ(entry.ArchivePosition, 70000u);
}

}  // namespace
