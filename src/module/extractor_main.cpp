/*
 * Parses the command tail, runs installation mode when the parse reports it, then sets up
 * command-line mode and walks the archive.
 */
#include "module/extractor_main.h"

#include "extractor/command_line.h"
#include "extractor/module_mode.h"
#include "extractor/walk.h"
#include "install/installer.h"
#include "platform/dos.h"

void ExtractorMain() {
    if (ParseCommandLine(dos::CommandTail()) == ParseOutcome::InstallationMode) RunInstallationMode();
    EnterCommandLineMode();
    ArchiveWalk();
}
