// The installer service in-process: a test installer, run as the EXEC'd
// child, walks the archive through ServiceDispatch; the memory DOS stands in
// for its HandlingRoutine.
#include <gtest/gtest.h>

#include <cstring>

#include "install/installer.h"
#include "support/install_harness.h"

namespace {

using namespace install_harness;

// Resets both the memory DOS and the service's own state, so a walk left by a previous test does
// not carry into the next.
class InstallServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetService();
    }

    // Records every HandlingRoutine call with the output size at that moment.
    void AnswerHandling(uint16_t progressAnswer, uint16_t volumeAnswer = 0) {
        // Stands in for the installer's handling routine. A progress call gets progressAnswer and
        // any other situation gets volumeAnswer. OutputSize() taken at each call shows how much
        // was written before it.
        memdos::Current().OnHandlingRoutine = [this, progressAnswer, volumeAnswer](uint16_t situation) {
            calls.push_back({situation, OutputSize()});
            return situation == HandlingProgress ? progressAnswer : volumeAnswer;
        };
    }

    // The defaulted == lets whole vectors of calls be compared element by element.
    struct HandlingCall {
        uint16_t Situation;
        size_t OutputSizeThen;
        bool operator==(const HandlingCall&) const = default;
    };
    std::vector<HandlingCall> calls;
};

// An empty spec gives a main header followed directly by the end marker. InitARJ already reports
// the end, and ExtractARJ keeps reporting it.
TEST_F(InstallServiceTest, MainHeaderFollowedByEndMarkerEndsTheArchive) {
    PutSelfExtracting(ArchiveSpec{});
    int16_t init = 0, again = 0;
    Outcome out = RunInstaller([&] {
        init = Code(ServiceInitARJ);
        again = Code(ServiceExtractARJ);
    });
    EXPECT_EQ(init, ServiceEndOfArchive);
    EXPECT_EQ(again, ServiceEndOfArchive);
    EXPECT_EQ(out.ExitCode, 0);
    EXPECT_EQ(out.Console, "");
}

TEST_F(InstallServiceTest, ProgressCallsFollowEachRunWrittenBeforeTheCrc) {
    struct Case {
        const char* what;
        size_t size;
        uint8_t method;
        std::vector<size_t> sizesAtCalls;
    };
    // Each run is 26624 bytes. 60,000 bytes give calls at 26624, 53248 and the remaining 6752
    // ending at 60000, whether the member is compressed or stored. An empty member writes nothing
    // and gets no call.
    const Case cases[] = {
        {"empty member: no call", 0, 1, {}},
        {"empty stored member", 0, 0, {}},
        {"60,000 bytes compressed", 60000, 1, {26624, 53248, 60000}},
        {"60,000 bytes stored", 60000, 0, {26624, 53248, 60000}},
        {"one byte", 1, 3, {1}},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        calls.clear();
        ArchiveSpec spec;
        spec.members = {Member("DATA.BIN", Sample(c.size), c.method), Member("NEXT.TXT", Bytes("next"))};
        PutSelfExtracting(spec);
        AnswerHandling(0);
        int16_t codes[3] = {};
        std::string next;
        RunInstaller([&] {
            codes[0] = Code(ServiceInitARJ);
            Service(ServiceSetARJOutputHandle, 0, CreateOutput());
            // A non-null address is registered, so the memory DOS's OnHandlingRoutine is called
            // for each situation.
            Service(ServiceSetARJHandlingRoutine, 0x2000, 0x0010);
            codes[1] = Code(ServiceExtractARJ);  // CRC passes: the next member is current
            next = Service(ServiceGetARJFilename).Text;
            // Skipping past NEXT.TXT reaches the end marker.
            codes[2] = Code(ServiceSkipARJ);
        });
        EXPECT_EQ(codes[0], ServiceOk) << c.what;
        EXPECT_EQ(codes[1], ServiceOk) << c.what;
        EXPECT_EQ(next, "NEXT.TXT") << c.what;
        EXPECT_EQ(codes[2], ServiceEndOfArchive) << c.what;
        std::vector<HandlingCall> expected;
        for (size_t s : c.sizesAtCalls) expected.push_back({HandlingProgress, s});
        EXPECT_EQ(calls, expected) << c.what;
        std::vector<uint8_t> data = Sample(c.size);
        // The output holds the whole member, so every run was written before the CRC check passed.
        EXPECT_EQ(FileText("C:\\OUT.BIN"), std::string(data.begin(), data.end())) << c.what;
    }
}

// After the first 26624-byte run, the answer 1 ends the walk. The output holds exactly that run,
// and no message is printed.
TEST_F(InstallServiceTest, HandlingRoutineAnsweringNonZeroTerminatesAfterTheFirstRun) {
    ArchiveSpec spec;
    spec.members = {Member("BIG.BIN", Sample(60000), 2)};
    PutSelfExtracting(spec);
    AnswerHandling(1);
    int16_t code = 0, afterwards = 0;
    uint16_t handle = 0;
    Outcome out = RunInstaller([&] {
        Code(ServiceInitARJ);
        handle = CreateOutput();
        Service(ServiceSetARJOutputHandle, 0, handle);
        Service(ServiceSetARJHandlingRoutine, 0x2000, 0x0010);
        code = Code(ServiceExtractARJ);
        afterwards = Code(ServiceSkipARJ);  // the walk has ended: the code again
    });
    EXPECT_EQ(code, ServiceTerminated);
    EXPECT_EQ(afterwards, ServiceTerminated);
    EXPECT_EQ(calls, (std::vector<HandlingCall>{{HandlingProgress, 26624}}));
    EXPECT_EQ(OutputSize(), 26624u);
    EXPECT_EQ(out.Console, "");
    EXPECT_EQ(out.ExitCode, 0);
}

TEST_F(InstallServiceTest, WithoutHandlingRoutineEverySituationGoesOnAsIfAnswered0) {
    ArchiveSpec spec;
    spec.members = {Member("BIG.BIN", Sample(60000), 1), Member("BIG2.BIN", Sample(60000), 1)};
    PutSelfExtracting(spec);
    bool called = false;
    // Sets called and answers 1, which would end the walk if the routine were ever invoked.
    memdos::Current().OnHandlingRoutine = [&](uint16_t) { return called = true, uint16_t{1}; };
    int16_t codes[2] = {};
    RunInstaller([&] {
        Code(ServiceInitARJ);
        Service(ServiceSetARJOutputHandle, 0, CreateOutput());
        codes[0] = Code(ServiceExtractARJ);
        // A null address registered counts as none as well.
        Service(ServiceSetARJHandlingRoutine, 0, 0);
        codes[1] = Code(ServiceExtractARJ);
    });
    EXPECT_EQ(codes[0], ServiceOk);
    // The first extract leaves BIG2.BIN current, so the second extracts it and reaches the end.
    EXPECT_EQ(codes[1], ServiceEndOfArchive);
    EXPECT_FALSE(called);
    // Both 60,000-byte members went to the one output: 2 × 60000 = 120000.
    EXPECT_EQ(OutputSize(), 120000u);
}

// A stored member whose header carries a CRC-32 its data do not have.
std::vector<uint8_t> MemberWithWrongCrc(const std::string& data) {
    kevra::tool::HeaderSpec h;
    h.name = "BAD.TXT";
    h.compressedSize = h.originalSize = static_cast<uint32_t>(data.size());
    // XOR with 1 flips the lowest bit, so the header's CRC differs from the data's in one bit.
    h.crc = kevra::tool::Crc32(reinterpret_cast<const uint8_t*>(data.data()), data.size()) ^ 1;
    std::vector<uint8_t> bytes = kevra::tool::BuildHeader(h);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

TEST_F(InstallServiceTest, TestWritesNothingAndExtractWritesAgain) {
    std::vector<uint8_t> rest = MemberWithWrongCrc("damaged");
    rest.insert(rest.end(), {0x60, 0xEA, 0, 0});
    PutHandMade({InstallerRecord()}, rest);
    int16_t test = 0, afterTest = 0;
    RunInstaller([&] {
        Code(ServiceInitARJ);
        Service(ServiceSetARJOutputHandle, 0, CreateOutput());
        // Test meets the wrong CRC first. The extract that follows returns the same code.
        test = Code(ServiceTestARJ);
        afterTest = Code(ServiceExtractARJ);
    });
    EXPECT_EQ(test, ServiceCrcError);
    EXPECT_EQ(afterTest, ServiceCrcError);
    // A size of 0 shows that neither call wrote to the output, not even the extract.
    EXPECT_EQ(OutputSize(), 0u);

    // Tested, then extracted: the real write is back.
    memdos::Reset();
    // Second half: Test checks A.TXT and moves on, so the extract writes B.TXT alone.
    ArchiveSpec spec;
    spec.members = {Member("A.TXT", Bytes("first")), Member("B.TXT", Bytes("second"))};
    PutSelfExtracting(spec);
    int16_t codes[3] = {};
    RunInstaller([&] {
        Code(ServiceInitARJ);
        Service(ServiceSetARJOutputHandle, 0, CreateOutput());
        codes[0] = Code(ServiceTestARJ);
        codes[1] = Code(ServiceExtractARJ);
        codes[2] = Code(ServiceInitARJ);  // starts again at the first member
    });
    EXPECT_EQ(codes[0], ServiceOk);
    EXPECT_EQ(codes[1], ServiceEndOfArchive);
    EXPECT_EQ(codes[2], ServiceOk);
    EXPECT_EQ(FileText("C:\\OUT.BIN"), "second");
}

TEST_F(InstallServiceTest, ErrorsBecomeCodesAndNothingIsPrinted) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        uint8_t function;
        int16_t expected;
        size_t written;
        long long diskSpace = -1;  // for the output, once the installer runs
    };
    // Builds one 4-byte member, "abcd", with the given method and a correct CRC, followed by the
    // end marker. Method 4 is refused as a header error; method 0 is stored and extracts its 4
    // bytes.
    auto stored = [](uint8_t method) {
        kevra::tool::HeaderSpec h;
        h.name = "M.BIN";
        h.method = method;
        h.compressedSize = h.originalSize = 4;
        h.crc = kevra::tool::Crc32(reinterpret_cast<const uint8_t*>("abcd"), 4);
        std::vector<uint8_t> bytes = kevra::tool::BuildHeader(h);
        bytes.insert(bytes.end(), {'a', 'b', 'c', 'd', 0x60, 0xEA, 0, 0});
        PutHandMade({InstallerRecord()}, bytes);
    };
    const Case cases[] = {
        {"method 4 refused", [&] { stored(4); }, ServiceExtractARJ, ServiceHeaderError, 0},
        {"stored member extracted", [&] { stored(0); }, ServiceExtractARJ, ServiceEndOfArchive, 4},
        {"damaged next header",
         [&] {
             ArchiveSpec spec;
             spec.members = {Member("A.TXT", Bytes("first")), Member("B.TXT", Bytes("second"))};
             PutSelfExtracting(spec);
             memdos::File& f = memdos::Current().Files["SETUP.EXE"];
             std::string bytes(f.Data.begin(), f.Data.end());
             // find locates the first "B.TXT" in the file, which is the name inside that member's
             // header.
             f.Data[bytes.find("B.TXT")] ^= 0xFF;  // B.TXT's header no longer matches its CRC
         },
         ServiceSkipARJ, ServiceHeaderError, 0},
        {"short write",
         [&] {
             ArchiveSpec spec;
             spec.members = {Member("BIG.BIN", Sample(30000), 1)};
             PutSelfExtracting(spec);
         },
         ServiceExtractARJ, ServiceWriteError, 1000, 1000},
        {"corrupt compressed data",
         [&] {
             ArchiveSpec spec;
             spec.members = {Member("BIG.BIN", Sample(30000), 1)};
             PutSelfExtracting(spec);
             memdos::File& f = memdos::Current().Files["SETUP.EXE"];
             // Overwrites the 100 bytes lying 400 to 300 bytes before the file's end with 0xFF.
             // This is reported as a CRC error, not a header error.
             for (size_t i = f.Data.size() - 400; i < f.Data.size() - 300; ++i) f.Data[i] = 0xFF;
         },
         ServiceExtractARJ, ServiceCrcError, 0},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        c.arrange();
        int16_t code = 0;
        Outcome out = RunInstaller([&] {
            // An ASSERT here returns only from the lambda, so code keeps 0 and the EXPECT below
            // fails instead.
            ASSERT_EQ(Code(ServiceInitARJ), ServiceOk) << c.what;
            Service(ServiceSetARJOutputHandle, 0, CreateOutput());
            // Set after the output was created, so the limit applies only to what the extraction
            // writes.
            memdos::Current().DiskSpaceLeft = c.diskSpace;
            code = Code(c.function);
        });
        EXPECT_EQ(code, c.expected) << c.what;
        // A written count of 0 means the size is not checked for that case.
        if (c.written) { EXPECT_EQ(OutputSize(), c.written) << c.what; }
        EXPECT_EQ(out.Console, "") << c.what;
        EXPECT_EQ(out.ExitCode, 0) << c.what;
    }
}

TEST_F(InstallServiceTest, CorruptDataUnderTestLeavesTheInstallersFileOpen) {
    // The member's first block header claims 31 length codes: bad data.
    ArchiveSpec spec;
    std::string text;
    while (text.size() < 30000) text += "compressible text, line " + std::to_string(text.size()) + "\n";
    spec.members = {Member("BAD.BIN", Bytes(text), 1), Member("NEXT.TXT", Bytes("next"))};
    PutSelfExtracting(spec);
    // A copy of the damaged archive, put back after each reset.
    memdos::File f = memdos::Current().Files["SETUP.EXE"];
    std::string bytes(f.Data.begin(), f.Data.end());
    // Name and NUL, the empty comment's NUL, the header CRC, the empty
    // extended-header list: then the compressed data.
    size_t data = bytes.find("BAD.BIN") + 8 + 1 + 4 + 2;
    f.Data[data + 2] = 0xFF;  // behind the 16-bit symbol count: the 5-bit count field
    for (const uint8_t function : {ServiceTestARJ, ServiceExtractARJ}) {
        memdos::Reset();
        memdos::Current().Files["SETUP.EXE"] = f;
        uint16_t handle = 0;
        int16_t code = 0;
        bool stillOpen = false;
        RunInstaller([&] {
            Code(ServiceInitARJ);
            handle = CreateOutput();
            Service(ServiceSetARJOutputHandle, 0, handle);
            code = Code(function);
            // Looked up inside the child, before the run ends and cleans up.
            stillOpen = memdos::Current().Handles.count(handle) != 0;
        });
        EXPECT_EQ(code, ServiceCrcError) << int{function};
        // Extracting, the file being written is this stream's and is closed.
        EXPECT_EQ(stillOpen, function == ServiceTestARJ) << int{function};
    }
}

TEST_F(InstallServiceTest, WriteErrorLeavesTheOutputHandleOpen) {
    ArchiveSpec spec;
    spec.members = {Member("BIG.BIN", Sample(30000), 1)};
    PutSelfExtracting(spec);
    uint16_t handle = 0;
    bool open = false;
    RunInstaller([&] {
        Code(ServiceInitARJ);
        handle = CreateOutput();
        Service(ServiceSetARJOutputHandle, 0, handle);
        // Ten bytes of space make the first write of the 30,000-byte member fail.
        memdos::Current().DiskSpaceLeft = 10;
        EXPECT_EQ(Code(ServiceExtractARJ), ServiceWriteError);
        open = memdos::Current().Handles.count(handle) != 0;
    });
    // Unlike corrupt data during an extract, a write error neither closes the installer's output
    // handle nor deletes its file.
    EXPECT_TRUE(open);
    EXPECT_TRUE(memdos::FindFile("C:\\OUT.BIN"));
}

// SETUP.EXE and SETUP.A01: one member split over the two.
void PutSplitMember(const std::vector<uint8_t>& data) {
    ArchiveSpec spec;
    spec.members = {Member("SPLIT.BIN", data, 0)};
    // A 1000-byte stored member plus its headers does not fit into 1200-byte volumes, so it is
    // split. The ASSERT guards that a second volume exists.
    spec.volumeSize = 1200;
    WrittenArchive w = PutSelfExtracting(spec);
    ASSERT_GE(w.volumes.size(), 2u);
}

// With answer 0 and SETUP.A01 present, the walk continues. Answer 1, or a missing volume, ends it
// as terminated. Every case must ask the routine about the next volume.
TEST_F(InstallServiceTest, SplitMemberAsksTheHandlingRoutineForTheNextVolume) {
    std::vector<uint8_t> data = Sample(1000, 3);
    struct Case {
        const char* what;
        uint8_t function;
        uint16_t volumeAnswer;
        bool secondVolumePresent;
        int16_t expected;
    };
    const Case cases[] = {
        {"skip, answer 0", ServiceSkipARJ, 0, true, ServiceOk},
        {"extract, answer 0", ServiceExtractARJ, 0, true, ServiceOk},
        {"skip, answer 1", ServiceSkipARJ, 1, true, ServiceTerminated},
        {"answer 0, no next volume", ServiceSkipARJ, 0, false, ServiceTerminated},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        calls.clear();
        PutSplitMember(data);
        if (!c.secondVolumePresent) memdos::Current().Files.erase("SETUP.A01");
        AnswerHandling(0, c.volumeAnswer);
        int16_t code = 0, init = 0;
        uint8_t flags = 0;
        Outcome out = RunInstaller([&] {
            Code(ServiceInitARJ);
            Service(ServiceSetARJOutputHandle, 0, CreateOutput());
            Service(ServiceSetARJHandlingRoutine, 0x2000, 0x0010);
            code = Code(c.function);
            // On success the current header is the member's piece in SETUP.A01, flagged
            // ContinuesFromPreviousVolume.
            flags = Shared.Header.Fields.Flags;
            if (code == ServiceOk) {
                EXPECT_EQ(Code(ServiceExtractARJ), ServiceEndOfArchive) << c.what;  // appends the rest
            } else {
                // After a terminated walk, InitARJ is called again and must succeed even with
                // SETUP.A01 gone.
                init = Code(ServiceInitARJ);
            }
        });
        EXPECT_EQ(code, c.expected) << c.what;
        bool sawVolumeCall = false;
        for (const HandlingCall& h : calls) sawVolumeCall |= h.Situation == HandlingNextVolume;
        EXPECT_TRUE(sawVolumeCall) << c.what;
        if (c.expected == ServiceOk) {
            EXPECT_TRUE(flags & ContinuesFromPreviousVolume) << c.what;
            if (c.function == ServiceExtractARJ) {
                EXPECT_EQ(FileText("C:\\OUT.BIN"), std::string(data.begin(), data.end())) << c.what;
            }
        }
        // Even with no archive file left open, InitARJ starts again.
        if (c.expected != ServiceOk) { EXPECT_EQ(init, ServiceOk) << c.what; }
        EXPECT_EQ(out.Console, "") << c.what;
        EXPECT_EQ(out.ExitCode, 0) << c.what;
    }
}

// Check everything, then extract: each InitARJ after the first starts again
// at the first member of the first volume, however the walk before ended.
TEST_F(InstallServiceTest, EveryLaterInitARJStartsAgainAtTheFirstVolume) {
    const std::vector<uint8_t> big = Sample(3000, 5);
    struct Case {
        const char* what;
        bool removeSecondVolume;  // the first walk fails at the volume change
        uint16_t volumeAnswer;
        int16_t firstWalkEnds;
    };
    const Case cases[] = {
        {"first walk to the end", false, 0, ServiceEndOfArchive},
        {"first walk stopped at the volume question", false, 1, ServiceTerminated},
        {"first walk lost the archive", true, 0, ServiceTerminated},
    };
    for (const Case& c : cases) {
        memdos::Reset();
        ArchiveSpec spec;
        spec.members = {Member("A.TXT", Bytes("first")), Member("BIG.BIN", big, 0), Member("C.TXT", Bytes("last"))};
        // With 2000-byte volumes, the 3000-byte stored BIG.BIN is split.
        spec.volumeSize = 2000;
        WrittenArchive w = PutSelfExtracting(spec);
        ASSERT_GE(w.volumes.size(), 2u);
        // Kept so the second pass can put the volume back after a case has erased it.
        memdos::File second = memdos::Current().Files["SETUP.A01"];
        if (c.removeSecondVolume) memdos::Current().Files.erase("SETUP.A01");
        AnswerHandling(0, c.volumeAnswer);
        int16_t firstWalk = 0;
        std::vector<std::string> names;
        int16_t secondWalk = 0;
        RunInstaller([&] {
            Service(ServiceSetARJHandlingRoutine, 0x2000, 0x0010);
            int16_t code = Code(ServiceInitARJ);
            while (code == ServiceOk) code = Code(ServiceTestARJ);
            // The first pass tests members until a call returns anything but ServiceOk.
            firstWalk = code;
            memdos::Current().Files["SETUP.A01"] = second;
            // For the second pass the next volume is always accepted.
            AnswerHandling(0, 0);
            // The second pass extracts every member, a split one into one file.
            code = Code(ServiceInitARJ);
            uint16_t handle = NoHandle;
            while (code == ServiceOk) {
                std::string name = Service(ServiceGetARJFilename).Text;
                // A continuation piece opens no new file but reuses the last handle, so both
                // pieces of BIG.BIN land in C:\BIG.BIN.
                if (!(Shared.Header.Fields.Flags & ContinuesFromPreviousVolume)) {
                    names.push_back(name);
                    handle = CreateOutput(("C:\\" + name).c_str());
                }
                Service(ServiceSetARJOutputHandle, 0, handle);
                code = Code(ServiceExtractARJ);
            }
            secondWalk = code;
        });
        EXPECT_EQ(firstWalk, c.firstWalkEnds) << c.what;
        EXPECT_EQ(secondWalk, ServiceEndOfArchive) << c.what;
        EXPECT_EQ(names, (std::vector<std::string>{"A.TXT", "BIG.BIN", "C.TXT"})) << c.what;
        EXPECT_EQ(FileText("C:\\A.TXT"), "first") << c.what;
        EXPECT_EQ(FileText("C:\\BIG.BIN"), std::string(big.begin(), big.end())) << c.what;
        EXPECT_EQ(FileText("C:\\C.TXT"), "last") << c.what;
        // The test closes none of the outputs it created, so there is one handle per name plus the
        // archive.
        EXPECT_EQ(memdos::Current().Handles.size(), 1u + names.size()) << "one archive file open: " << c.what;
    }
}

TEST_F(InstallServiceTest, GetFunctionsReadTheCurrentMember) {
    ArchiveSpec spec;
    MemberSpec m = Member("DOCS/README.TXT", Bytes("read me"), 1);
    m.attributes = 0x21;
    spec.members = {m};
    PutSelfExtracting(spec);
    RunInstaller([&] {
        ASSERT_EQ(Code(ServiceInitARJ), ServiceOk);
        // The plain name is the part after the last '/', while the full name keeps "DOCS/".
        EXPECT_STREQ(Service(ServiceGetARJFilename).Text, "README.TXT");
        EXPECT_STREQ(Service(ServiceGetARJFullFilename).Text, "DOCS/README.TXT");
        ServiceRegisters size = Service(ServiceGetARJSize);
        // Sizes come as a low word in AX and a high word in DX. "read me" is 7 bytes.
        EXPECT_EQ(size.AX | size.DX << 16, 7u);
        ServiceRegisters packed = Service(ServiceGetARJCompSize);
        EXPECT_EQ(uint32_t(packed.AX | packed.DX << 16), Shared.Header.Fields.CompressedSize);
        ServiceRegisters crc = Service(ServiceGetARJCRC);
        EXPECT_EQ(uint32_t(crc.AX | uint32_t(crc.DX) << 16),
                  kevra::tool::Crc32(reinterpret_cast<const uint8_t*>("read me"), 7));
        EXPECT_EQ(Service(ServiceGetARJAttr).AX, 0x21);
        ServiceRegisters stamp = Service(ServiceGetARJDateTime);
        EXPECT_EQ(stamp.AX, NoonTime);
        EXPECT_EQ(stamp.DX, Stamp2001Date);
    });
}

TEST_F(InstallServiceTest, CallsOutsideTheWalkReturnAtOnce) {
    PutSelfExtracting(ArchiveSpec{});
    RunInstaller([&] {
        // Function numbers 15 and above, ARJExit, Enable386: no register changes
        // beyond what the table names.
        for (uint16_t ax : {0x0F00, 0x1234 | 0xFF00, 0x0005 /* ARJExit, AL = 5 */}) {
            // The high byte of AX selects the function. 0x0F00 is 15, 0xFF34 is 255, and 0x0005 is
            // function 0 (ARJExit) with AL 5.
            ServiceRegisters r{static_cast<uint16_t>(ax), 0x1111, 0x2222, nullptr};
            ServiceDispatch(r);
            EXPECT_EQ(r.AX, ax);
            EXPECT_EQ(r.CX, 0x1111);
            EXPECT_EQ(r.DX, 0x2222);
            EXPECT_EQ(r.Text, nullptr);
        }
        // Before InitARJ the walking calls have nothing to walk.
        EXPECT_EQ(Code(ServiceSkipARJ), ServiceEndOfArchive);
        EXPECT_EQ(Code(ServiceTestARJ), ServiceEndOfArchive);
        // Enable386 is called; its result is not checked.
        Service(ServiceEnable386);
        // The set functions keep AX.
        ServiceRegisters set{ServiceSetARJOutputHandle << 8, 0, 9, nullptr};
        // AH selects SetARJOutputHandle and DX carries handle 9. AX comes back unchanged.
        ServiceDispatch(set);
        EXPECT_EQ(set.AX, ServiceSetARJOutputHandle << 8);
        EXPECT_EQ(Shared.OutputHandle, 9);
    });
}

}  // namespace
