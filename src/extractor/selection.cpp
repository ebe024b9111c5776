#include "extractor/selection.h"

#include "extractor/command_line.h"
#include "extractor/walk_state.h"
#include "loader/shared_context.h"

namespace {

char FoldToUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c; }

// The name has nothing left to match: its end, or a "." with the end behind.
bool UsedUp(const char* name) { return *name == '\0' || (*name == '.' && name[1] == '\0'); }

// A FileSpec's directory part against the member's stored path. Stored paths
// use "/" where the command line has "\"; only the typed side is folded.
bool DirectoryMatches(const FileSpec& spec) {
    uint16_t length = static_cast<uint16_t>(spec.NamePart - spec.Whole);
    if (length != Shared.Header.Fields.FileSpecPosition) return false;
    for (uint16_t i = 0; i < length; ++i) {
        char typed = spec.Whole[i];
        char stored = Walk.Name[i];
        if (FoldToUpper(typed) != stored && !(typed == '\\' && stored == '/')) return false;
    }
    return true;
}

bool SpecMatches(const FileSpec& spec) {
    if ((Shared.OptionFlags & MatchPath) && !DirectoryMatches(spec)) return false;
    return MatchWildcard(spec.NamePart, Walk.NamePart);
}

}  // namespace

bool MatchWildcard(const char* pattern, const char* name) {
    for (;;) {
        char p = *pattern++;
        if (p == '*') {
            while (*name != '.' && *name != '\0') ++name;
            while (*pattern != '.' && *pattern != '\0') ++pattern;
            continue;
        }
        if (p == '?') {
            if (*name != '.' && *name != '\0') ++name;
            continue;
        }
        p = FoldToUpper(p);
        if (p == *name) {
            if (p == '\0') return true;
            ++name;
            continue;
        }
        if (!UsedUp(name)) return false;
        // The name is used up: what is left of the pattern may only be an
        // extension of wildcards.
        if (p == '.') p = *pattern++;
        while (p == '*' || p == '?') p = *pattern++;
        return p == '\0';
    }
}

bool SelectMember() {
    if (!Walk.MainHeaderSeen) return true;
    for (uint16_t i = Command.FileSpecCount; i != 0; --i)
        if (SpecMatches(Command.FileSpecList[i - 1])) return true;
    return false;
}
