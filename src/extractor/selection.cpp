#include "extractor/selection.h"

#include "extractor/command_line.h"
#include "extractor/letters.h"
#include "extractor/walk_state.h"
#include "loader/shared_context.h"

namespace {

bool SameLetter(char a, char b) { return FoldToUpper(a) == FoldToUpper(b); }

// The last "." of a text, or its end when it has none.
const char* ExtensionDot(const char* text) {
    const char* dot = nullptr;
    const char* p = text;
    for (; *p != '\0'; ++p)
        if (*p == '.') dot = p;
    return dot != nullptr ? dot : p;
}

const char* TextEnd(const char* text) {
    while (*text != '\0') ++text;
    return text;
}

// What is left of a pattern field once the name field is used up: wildcards
// (and dots between them) stand for nothing.
bool OnlyWildcards(const char* p, const char* end) {
    for (; p < end; ++p)
        if (*p != '*' && *p != '?' && *p != '.') return false;
    return true;
}

// One field of the name (the part in front of the extension, which may hold
// dots, or the extension) against the same field of the pattern. "*" stands
// for any run of characters; the pattern characters behind it up to the
// next "." are passed over, as DOS does. "?" takes one character, or none at
// a "." or the field's end. Only the last "*" met is ever retried one
// character further on: a later "*" can take whatever an earlier one could.
bool MatchField(const char* p, const char* pEnd, const char* n, const char* nEnd) {
    const char* starP = nullptr;
    const char* starN = nullptr;
    for (;;) {
        if (p < pEnd && *p == '*') {
            ++p;
            while (p < pEnd && *p != '.') ++p;
            starP = p;
            starN = n;
            continue;
        }
        if (p < pEnd && *p == '?') {
            if (n < nEnd && *n != '.') ++n;
            ++p;
            continue;
        }
        if (p < pEnd && n < nEnd && SameLetter(*p, *n)) {
            ++p;
            ++n;
            continue;
        }
        if (n == nEnd && OnlyWildcards(p, pEnd)) return true;
        if (starP == nullptr || starN == nEnd) return false;
        p = starP;
        n = ++starN;
    }
}

// A FileSpec's directory part against the member's stored path: letters in
// either case, and "\" typed where the stored path has "/".
bool DirectoryMatches(const FileSpec& spec) {
    uint16_t length = static_cast<uint16_t>(spec.NamePart - spec.Whole);
    if (length != Shared.Header.Fields.FileSpecPosition) return false;
    for (uint16_t i = 0; i < length; ++i) {
        char typed = spec.Whole[i];
        char stored = Walk.Name[i];
        if (!SameLetter(typed, stored) && !(typed == '\\' && stored == '/')) return false;
    }
    return true;
}

bool SpecMatches(const FileSpec& spec) {
    if ((Shared.OptionFlags & MatchPath) && !DirectoryMatches(spec)) return false;
    return MatchWildcard(spec.NamePart, Walk.NamePart);
}

}  // namespace

bool MatchWildcard(const char* pattern, const char* name) {
    const char* patternDot = ExtensionDot(pattern);
    const char* nameDot = ExtensionDot(name);
    if (!MatchField(pattern, patternDot, name, nameDot)) return false;
    const char* patternExtension = *patternDot == '.' ? patternDot + 1 : patternDot;
    const char* nameExtension = *nameDot == '.' ? nameDot + 1 : nameDot;
    return MatchField(patternExtension, TextEnd(patternExtension), nameExtension, TextEnd(nameExtension));
}

bool SelectMember() {
    if (!Walk.MainHeaderSeen) return true;
    for (uint16_t i = Command.FileSpecCount; i != 0; --i)
        if (SpecMatches(Command.FileSpecList[i - 1])) return true;
    return false;
}
