// The yes/no question every part of the command line asks.
#pragma once

// "[Y/N] ", then WaitYesNo.
bool AskYesNo();
// Waits for y, Y, n or N (other keys are ignored), echoes "Y " or "N ".
bool WaitYesNo();
