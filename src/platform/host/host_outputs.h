// Output files written beside the file they replace. A file the extraction
// creates is written under a temporary name in the same directory and takes
// its real name only once the core commits it (its content complete and its
// CRC-32 right), so a failure, a CRC Error or a signal leaves the user's old
// file as it was and no half-written file under the real name.
//
// A pending output is known by the DOS path the core created it with; the
// core's later calls for that path (its attributes, a reopen to append the
// next volume's piece, a delete) act on the temporary.
#pragma once

#include <cstdint>
#include <string>
#include <sys/stat.h>

namespace hostoutputs {

// Creates the temporary for `name` in `directory` (held by hostlocate::Hold;
// the pending output lets it go), with permissions `mode`. Returns the
// temporary's descriptor, which is the core's handle, or -1 with `error` set.
int Begin(int directory, const std::string& name, const std::string& dosPath, mode_t mode, int& error);

// True when `fd` is the descriptor Begin returned for a pending output: the
// core's close leaves it open for the commit.
bool IsPendingHandle(int fd);

// True when `dosPath` names a pending output.
bool IsPending(const std::string& dosPath);

// Another descriptor of a pending output, positioned at its end; -1 when
// none is pending.
int Reopen(const std::string& dosPath);

// fstat of a pending output's temporary, its permissions, and their change;
// false when none is pending (or the call fails).
bool StatPending(const std::string& dosPath, struct stat& info);
bool PendingMode(const std::string& dosPath, mode_t& mode);
bool ChangePendingMode(const std::string& dosPath, mode_t mode);

// The temporary takes the real name. False when it cannot (the output stays
// pending and a Discard removes it).
bool Commit(const std::string& dosPath);

// Removes a pending output's temporary; false when none is pending.
bool Discard(const std::string& dosPath);

// Removes every pending temporary: at the end of the program (what was not
// committed is incomplete; the first Begin registers it with atexit), and
// from a signal handler (async-signal-safe).
void DiscardAll();
void DiscardAllFromSignal();

}  // namespace hostoutputs
