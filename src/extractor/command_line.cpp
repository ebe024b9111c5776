// The command tail: tokens, switches, destination, file specifications and
// password, then the follow-up rules that tie some switches together.
#include "extractor/command_line.h"

#include "loader/console.h"
#include "loader/shared_context.h"
#include "platform/dos.h"

CommandLine Command;

namespace {

// The tail's text is parsed in a copy: the parser writes NULs into it, and
// the FileSpecs and the Password point into it for the whole run. One more
// byte than the longest text holds the closing carriage return.
char TailText[MaxCommandText + 1];

// A switch is known by its typed character with bit 5 cleared: lower-case
// letters become capitals, and "3" (0x33) becomes 0x13.
constexpr uint8_t SwitchLetter(char typed) { return static_cast<uint8_t>(typed) & ~0x20; }

struct SwitchEntry {
    uint8_t Letter;  // SwitchLetter of the typed character
    uint16_t Bits;
};

// Searched from the top. g is recognised before the table is looked at.
constexpr SwitchEntry SwitchTable[] = {
    {SwitchLetter('c'), NoTimeCheck},
    {SwitchLetter('e'), NoPaths},
    {SwitchLetter('f'), SkipExistingNotOlder | SkipMissing},
    {SwitchLetter('i'), NoProgress},
    {SwitchLetter('l'), ListOnly},
    {SwitchLetter('n'), SkipExistingOlder | SkipExistingNotOlder},
    {SwitchLetter('p'), MatchPath},
    {SwitchLetter('t'), TestOnly},
    {SwitchLetter('u'), SkipExistingNotOlder},
    {SwitchLetter('v'), ListOnly | VerboseList},
    {SwitchLetter('x'), 0},  // extraction with paths is the default
    {SwitchLetter('y'), AssumeYes},
    {SwitchLetter('3'), No386},
};
static_assert(sizeof(SwitchTable) / sizeof(SwitchTable[0]) == 13);

constexpr uint8_t PasswordLetter = SwitchLetter('g');

const char UsageText[] =
    "Usage: archive.exe [-command] [-switch(s)] [directory\\] [file(s)]\n"
    "\n"
    "Running KEVRA without any command line arguments\n"
    "runs  an archive-dependent installation  program\n"
    "\n"
    "Commands:\n"
    "e: Extract files            v: Verbosely list contents\n"
    "l: List contents            x: eXtract files with pathname\n"
    "t: Test contents\n"
    "\n"
    "Switches:\n"
    "c: skip time stamp Check    n: only New files (not exist)\n"
    "f: Freshen existing files   p: match with Pathname\n"
    "g: unGarble with password   u: Update files (new + newer)\n"
    "i: no progress Indicator    y: assume Yes on queries\n"
    "                            3: suppress 32-bit arithmetic on 80386\n"
    "\n";

const char DefaultFileSpec[] = "*.*";
const char NoPassword[] = "";

// Blanks and control characters (the closing carriage return among them)
// end a token.
bool IsTokenSeparator(char c) { return static_cast<uint8_t>(c) <= 0x20; }

// A typed directory ends with a drive colon or a backslash ("/" starts a
// switch on the command line).
bool EndsTypedDirectory(char c) { return c == ':' || c == '\\'; }

[[noreturn]] void UsageExit() {
    PrintText(UsageText);
    dos::Terminate(0);
}

// Bits of a switch letter; a letter not in the table ends the program.
uint16_t SwitchBits(uint8_t letter) {
    for (const SwitchEntry& entry : SwitchTable)
        if (entry.Letter == letter) return entry.Bits;
    UsageExit();
}

void AddFileSpec(const char* whole, const char* namePart) {
    // A tail of 126 characters holds at most 63 tokens.
    if (Command.FileSpecCount == MaxFileSpecs) return;
    FileSpec& spec = Command.FileSpecList[Command.FileSpecCount++];
    spec.Whole = whole;
    spec.NamePart = namePart;
}

void SetDestination(const char* token, uint16_t length) {
    for (uint16_t i = 0; i < length; ++i) Command.OutputPath[i] = token[i];
    Command.DestinationLength = length;
}

void ApplyFollowUpRules() {
    if (Command.FileSpecCount == 0) AddFileSpec(DefaultFileSpec, DefaultFileSpec);
    uint16_t& flags = Shared.OptionFlags;
    constexpr uint16_t Freshen = SkipExistingNotOlder | SkipMissing;
    if ((flags & NoTimeCheck) && (flags & Freshen) == Freshen) flags &= ~SkipExistingNotOlder;
    // NoProgress and TestOnly need no action here: the command-line mode
    // chooses the progress mark, and the CRC error exit reads the bit.
}

}  // namespace

ParseOutcome ParseCommandLine(const uint8_t* tail) {
    uint8_t length = tail[0] <= MaxCommandText ? tail[0] : MaxCommandText;
    for (uint8_t i = 0; i < length; ++i) TailText[i] = static_cast<char>(tail[1 + i]);
    // The last character looked at is always a separator, so every token,
    // the Password included, ends inside the copy.
    TailText[length] = '\r';

    Command.FileSpecCount = 0;
    Command.DestinationLength = 0;
    Command.Password = NoPassword;
    Command.PasswordLength = 0;

    const uint16_t last = length;  // index of the closing carriage return
    uint16_t at = 0;
    while (at <= last && IsTokenSeparator(TailText[at])) ++at;
    if (at > last) return ParseOutcome::InstallationMode;

    while (at <= last) {
        char first = TailText[at];
        if (IsTokenSeparator(first)) {
            ++at;
            continue;
        }
        if (first == '/' || first == '-') {
            if (at + 1 == last) break;  // a lone slash or hyphen ends the line
            char typed = TailText[at + 1];
            // A separator behind the slash is never a switch letter, whatever
            // its code turns into with bit 5 cleared.
            if (IsTokenSeparator(typed)) UsageExit();
            uint8_t letter = SwitchLetter(typed);
            at += 2;
            if (letter == PasswordLetter) {
                Command.Password = &TailText[at];
                uint8_t count = 0;
                while (!IsTokenSeparator(TailText[at])) ++count, ++at;
                TailText[at++] = '\0';
                Command.PasswordLength = count;
                Shared.OptionFlags |= PasswordGiven;
                continue;
            }
            Shared.OptionFlags |= SwitchBits(letter);
            while (at <= last && !IsTokenSeparator(TailText[at])) ++at;
            continue;
        }
        // A FileSpec or, by its last character, the destination.
        const char* token = &TailText[at];
        const char* namePart = token;
        while (!IsTokenSeparator(TailText[at])) {
            if (EndsTypedDirectory(TailText[at])) namePart = &TailText[at + 1];
            ++at;
        }
        TailText[at] = '\0';
        uint16_t tokenLength = static_cast<uint16_t>(&TailText[at] - token);
        ++at;
        if (EndsTypedDirectory(token[tokenLength - 1]))
            SetDestination(token, tokenLength);
        else
            AddFileSpec(token, namePart);
    }

    ApplyFollowUpRules();
    return ParseOutcome::Walk;
}
