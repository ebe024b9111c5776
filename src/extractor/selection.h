// Which members the command line's file specifications select: DOS-style
// wildcards on the name part and, with switch p, the exact directory part.
#pragma once

// Yes for the volume's main header (before it has been handled) and for a
// member that one of the FileSpecs matches. Reads Walk, the header in hand,
// Command and the MatchPath switch.
bool SelectMember();

// Matches a member's name part against a FileSpec's name part, letters in
// either case. The extension is what follows the last "." (the name in front
// of it may hold dots: FOO.TAR.GZ has the extension GZ); "*" and "?" work
// within the name and within the extension separately, as on DOS.
bool MatchWildcard(const char* pattern, const char* name);
