// The module's modes: each entering function sets every seam at once, to
// the seams that mode is made of, and starts the walk afresh.
#include <gtest/gtest.h>

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/extract.h"
#include "extractor/garble.h"
#include "extractor/line_buffer.h"
#include "extractor/module_mode.h"
#include "install/installer.h"
#include "install/service.h"
#include "loader/shared_context.h"
#include "platform/memory/memory_dos.h"

namespace {

// Stand-ins that no mode uses: whatever a mode leaves unset keeps them.
void StaleExit() {}
void StaleGarble(uint8_t*, uint16_t) {}
void StaleProgress() {}
dos::Result StaleWrite(const uint8_t*, uint16_t) { return {0, true}; }
void StaleCrc(const uint8_t*, uint16_t) {}
const char StaleName[] = "STALE";

void MakeEverySeamStale() {
    Hooks = ModuleHooks{StaleExit, StaleExit, StaleGarble};
    Actions = OutputActions{StaleProgress, StaleWrite, StaleCrc};
    Head.OutputMode = 0xEE;
    Head.GarbledFlag = 1;
    WalkService = WalkServiceSeams{StaleExit, StaleExit};
    OutputFileName = StaleName;
    MarkMainHeaderSeen();
    VolumeCheckDue();  // armed
    MarkListed();
}

enum class Exits : uint8_t { EndTheProgram, ReturnCodes };

struct ModeRow {
    const char* Name;
    void (*Enter)();
    uint16_t OptionFlags;  // as parsed before the mode is entered
    const ModuleMode* Record;
    uint8_t OutputMode;
    Exits MemberDataExits;
    bool StandardProgressMark;
    bool StandardWrite;  // runs go to OutputHandle and nowhere else
    bool ServiceHeaderError;  // the walk's header error is replaced
    bool ServiceNextVolume;   // the volume question is replaced
    const char* DeletedFile;
    uint16_t OptionFlagsAfter;
};

class ModuleModes : public ::testing::TestWithParam<ModeRow> {
protected:
    void SetUp() override {
        memdos::Reset();
        ResetSharedContext();
    }
};

TEST_P(ModuleModes, EnteringSetsEverySeamOfTheMode) {
    const ModeRow& row = GetParam();
    MakeEverySeamStale();
    Shared.OptionFlags = row.OptionFlags;
    row.Enter();

    // Every seam comes from the mode's record; the CRC routine is no seam of
    // a mode.
    const ModuleMode& mode = *row.Record;
    EXPECT_EQ(Hooks.CrcErrorExit, mode.Hooks.CrcErrorExit);
    EXPECT_EQ(Hooks.WriteErrorExit, mode.Hooks.WriteErrorExit);
    EXPECT_EQ(Hooks.UngarbleBlock, mode.Hooks.UngarbleBlock);
    EXPECT_EQ(Actions.ShowProgress, mode.ShowProgress);
    EXPECT_EQ(Actions.WriteOutput, mode.WriteOutput);
    EXPECT_EQ(Actions.UpdateCrc, &StaleCrc);
    EXPECT_EQ(Head.OutputMode, mode.OutputMode);
    EXPECT_EQ(WalkService.HeaderError, mode.Walk.HeaderError);
    EXPECT_EQ(WalkService.NextVolume, mode.Walk.NextVolume);
    EXPECT_EQ(OutputFileName, mode.OutputFileName);
    EXPECT_EQ(Head.GarbledFlag, 0);
    EXPECT_FALSE(Walk.MainHeaderSeen);
    EXPECT_FALSE(Walk.VolumeCheckArmed);
    EXPECT_FALSE(Walk.ListedFlag);
    EXPECT_EQ(Shared.OptionFlags, row.OptionFlagsAfter);

    // What the mode's record is made of.
    EXPECT_EQ(mode.OutputMode, row.OutputMode);
    bool commandLineExits = mode.Hooks.CrcErrorExit == &CrcErrorExit && mode.Hooks.WriteErrorExit == &WriteErrorExit;
    EXPECT_EQ(commandLineExits, row.MemberDataExits == Exits::EndTheProgram);
    EXPECT_NE(mode.Hooks.CrcErrorExit, nullptr);
    EXPECT_NE(mode.Hooks.WriteErrorExit, nullptr);
    EXPECT_EQ(mode.Hooks.UngarbleBlock, &UngarbleBlock);
    EXPECT_EQ(mode.ShowProgress == &ShowProgressMark, row.StandardProgressMark);
    EXPECT_NE(mode.ShowProgress, nullptr);
    EXPECT_EQ(mode.WriteOutput == &WriteToOutputHandle, row.StandardWrite);
    EXPECT_NE(mode.WriteOutput, nullptr);
    EXPECT_EQ(mode.Walk.HeaderError != nullptr, row.ServiceHeaderError);
    EXPECT_EQ(mode.Walk.NextVolume != nullptr, row.ServiceNextVolume);
    EXPECT_EQ(mode.OutputFileName, row.DeletedFile);
}

INSTANTIATE_TEST_SUITE_P(
    EachMode, ModuleModes,
    ::testing::Values(
        ModeRow{"CommandLine", EnterCommandLineMode, TestOnly, &CommandLineMode, WriteWithProgress,
                Exits::EndTheProgram, true, true, false, false, Command.OutputPath, TestOnly},
        ModeRow{"CommandLineSwitchI", EnterCommandLineMode, NoProgress, &CommandLineModeWithoutProgress,
                WriteWithProgress, Exits::EndTheProgram, false, true, false, false, Command.OutputPath, NoProgress},
        ModeRow{"UnpackingTheInstaller", EnterUnpackingMode, 0, &UnpackingInstallerMode, WriteQuiet,
                Exits::EndTheProgram, true, false, true, false, LineBuffer, 0},
        ModeRow{"ServingTheInstaller", EnterServingMode, AssumeYes | NoPaths, &ServingInstallerMode,
                WriteWithProgress, Exits::ReturnCodes, false, true, true, true, Command.OutputPath, 0}),
    [](const ::testing::TestParamInfo<ModeRow>& info) { return std::string(info.param.Name); });

}  // namespace
