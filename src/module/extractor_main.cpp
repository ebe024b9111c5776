#include "module/extractor_main.h"

#include "extractor/command_line.h"
#include "extractor/extract.h"
#include "extractor/garble.h"
#include "extractor/walk.h"
#include "install/installer.h"
#include "loader/shared_context.h"
#include "platform/dos.h"

void ExtractorMain() {
    Hooks.CrcErrorExit = CrcErrorExit;
    Hooks.WriteErrorExit = WriteErrorExit;
    Hooks.UngarbleBlock = UngarbleBlock;
    if (ParseCommandLine(dos::CommandTail()) == ParseOutcome::InstallationMode) RunInstallationMode();
    ArchiveWalk();
}
