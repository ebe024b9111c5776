// Installation mode's temporary program on the host. TEMP may be a
// directory others can write to, and several installations may run at once:
// each run makes a private directory there (mode 0700) and keeps the
// program in it under its usual name. The directory is reached through a
// descriptor held from its creation, so renaming or replacing anything in
// TEMP cannot change which file is written, started or removed. The DOS
// path the core gave to dos::CreateTemporary keeps naming this file for
// dos::Delete and dos::Exec.
#pragma once

namespace hosttemp {

// True when `dosPath` names the temporary program of this run.
bool IsTemporaryProgram(const char* dosPath);

// Removes the program and its private directory; true when the program was
// there to remove. Safe in a signal handler; runs at exit as well.
bool RemoveTemporaryProgram();

// The private directory's descriptor and the program's name in it, for
// execveat; -1 and null when there is no temporary program. The directory's
// path only names it in messages and arguments.
int DirectoryDescriptor();
const char* ProgramName();
const char* DirectoryPath();

// In a forked child: forgets the program, so that nothing in the child
// (a signal before its exec) removes the parent's file.
void ForgetInChild();

}  // namespace hosttemp
