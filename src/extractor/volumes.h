// Multi-volume continuation: the question before a member's next piece, the
// next volume's name and opening it.
#pragma once

#include <stdint.h>

// Called before every header. Returns when the walk may read on, from the
// same volume or from the start of the next one; ends the program when the
// user declines or the next volume cannot be opened.
void VolumeCheck();

// Closes the current volume, steps the archive path's extension in place and
// opens that file. On success ArchiveHandle is the new volume at its first
// byte and the walk state is back before the main header; on failure no
// archive file is open. Prints nothing.
bool AdvanceVolume();

// Rewrites the extension of the path's file name to the next volume's:
// .EXE or any extension not starting with "A" -> .A01, .A01 -> .A02, ...,
// .A99 -> .A00; an extension "A" + two characters whose last is not a digit
// -> .A01; .AX5 -> .AX6, .AX9 -> .A01. False when the file name has no
// extension of at least three characters (nothing is changed then).
bool StepVolumeExtension(char* path);

// The three characters StepVolumeExtension rewrites (behind the first dot of
// the path's file name), or null when it would change nothing.
char* VolumeExtension(char* path);

// Whether writing `path` would write over the archive: the volume in use, or
// another volume of its set (the same name with the first volume's
// extension or one of the form A, any character, digit).
bool IsArchiveVolume(const char* path);
