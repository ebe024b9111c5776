/*
 * Defines the two command-line mode records, which differ only in their progress mark, and
 * installs one of them. EnterMode copies each field of the record into the Loader's and the walk's
 * state, clears the garbled flag and then starts a walk, so every mode entered begins a fresh
 * walk.
 */
#include "extractor/module_mode.h"

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/extract.h"
#include "extractor/garble.h"

namespace {

// FlushOutput's progress mark with switch i.
void NoProgressMark() {}

}  // namespace

const ModuleMode CommandLineMode = {
    {CrcErrorExit, WriteErrorExit, UngarbleBlock}, ShowProgressMark, WriteToOutputHandle, WriteWithProgress,
    {nullptr, nullptr},
    Command.OutputPath,
};

const ModuleMode CommandLineModeWithoutProgress = {
    {CrcErrorExit, WriteErrorExit, UngarbleBlock}, NoProgressMark, WriteToOutputHandle, WriteWithProgress,
    {nullptr, nullptr},
    Command.OutputPath,
};

void EnterMode(const ModuleMode& mode) {
    Hooks = mode.Hooks;
    Actions.ShowProgress = mode.ShowProgress;
    Actions.WriteOutput = mode.WriteOutput;
    Head.OutputMode = mode.OutputMode;
    WalkService = mode.Walk;
    OutputFileName = mode.OutputFileName;
    Head.GarbledFlag = 0;
    StartWalk();
}

void EnterCommandLineMode() {
    // Switch i picks the record whose progress mark does nothing.
    EnterMode((Shared.OptionFlags & NoProgress) ? CommandLineModeWithoutProgress : CommandLineMode);
}
