/*
 * Converts names between code page 437 and UTF-8, turns DOS paths into host paths and matches DOS
 * names against host directory entries. DosToHostPath maps a drive prefix through a DriveLookup,
 * converts the rest with Cp437ToUtf8 and turns backslashes into slashes, and PathComponents splits
 * the result. FoldedName and ChooseEntry give DOS's case-blind lookup on top of DecodeUtf8 and
 * DosCapital. UpperHalf is the one table both directions read: Cp437ToUnicode indexes it and
 * Utf8ToCp437 searches it.
 */
#include "platform/host/host_paths.h"

#include <cstdlib>

#include "platform/dos.h"

namespace hostpaths {
namespace {

// Code page 437, bytes 0x80-0xFF.
constexpr char16_t UpperHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// Decodes one UTF-8 character at `at`, advancing it; false on a malformed
// or overlong sequence.
bool DecodeUtf8(std::string_view text, size_t& at, char32_t& character) {
    uint8_t lead = static_cast<uint8_t>(text[at]);
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    // extra counts the continuation bytes. A lead byte that starts no form (a stray continuation
    // byte, or 0xF8 and up) fails here, and so does a sequence cut off by the text's end, before
    // any byte past the end is read.
    if (extra < 0 || at + extra >= text.size()) return false;
    // The lead keeps 5, 4 or 3 payload bits for 1, 2 or 3 continuation bytes: with C3 A9, 0xC3 &
    // 0x1F = 0x03, then (0x03 << 6) | 0x29 = 0xE9.
    char32_t value = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        uint8_t next = static_cast<uint8_t>(text[at + i]);
        if ((next & 0xC0) != 0x80) return false;
        value = (value << 6) | (next & 0x3F);
    }
    static constexpr char32_t Smallest[4] = {0, 0x80, 0x800, 0x10000};
    // Rejects overlong forms (C1 81 gives 0x41, below 0x80 for two bytes), values past Unicode and
    // surrogates; at moves only on success.
    if (value < Smallest[extra] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    at += extra + 1;
    character = value;
    return true;
}

// The capital DOS compares a character as: ASCII letters, and the letters of
// code page 437 that it holds in both cases.
char32_t DosCapital(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - 0x20;
    switch (c) {
        case U'ç': case U'ü': case U'é': case U'ä': case U'å': case U'æ': case U'ö': case U'ñ':
            return c - 0x20;  // Latin-1 puts each capital 0x20 below
        default:
            return c;
    }
}

}  // namespace

// Bytes below 0x80 stand for themselves; the others index UpperHalf.
char32_t Cp437ToUnicode(uint8_t byte) { return byte < 0x80 ? byte : UpperHalf[byte - 0x80]; }

void AppendUtf8(char32_t c, std::string& out) {
    // The form's length follows the value: 0xE9 is below 0x800, so it goes out as C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Cp437ToUtf8(std::string_view cp437) {
    // Most names are ASCII throughout: copied as they are.
    size_t ascii = 0;
    while (ascii < cp437.size() && static_cast<uint8_t>(cp437[ascii]) < 0x80) ++ascii;
    // The ASCII prefix is copied in one piece. From the first byte at 0x80 on, every byte goes
    // through Cp437ToUnicode, ASCII ones included, which map to themselves.
    std::string out(cp437.substr(0, ascii));
    for (char c : cp437.substr(ascii)) AppendUtf8(Cp437ToUnicode(static_cast<uint8_t>(c)), out);
    return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string& cp437) {
    cp437.clear();
    size_t at = 0;
    // On failure cp437 keeps what was converted so far; empty input gives an empty string and
    // true.
    while (at < utf8.size()) {
        char32_t c;
        if (!DecodeUtf8(utf8, at, c)) return false;
        if (c < 0x80) {
            cp437 += static_cast<char>(c);
            continue;
        }
        // A linear search of UpperHalf: the index found plus 0x80 is the byte.
        int found = -1;
        for (int i = 0; i < 128 && found < 0; ++i)
            if (UpperHalf[i] == c) found = i;
        if (found < 0) return false;
        cp437 += static_cast<char>(0x80 + found);
    }
    return true;
}

std::string DriveFromEnvironment(char drive) {
    char name[] = "KEVRA_DRIVE_X";
    // Overwrites the final X, the last character before the NUL, so drive 'C' reads KEVRA_DRIVE_C;
    // an unset variable gives an empty string, the unmapped drive.
    name[sizeof name - 2] = drive;
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string DosToHostPath(std::string_view dosPath, const DriveLookup& drives) {
    std::string base;
    bool hasDrive = dosPath.size() >= 2 && dosPath[1] == ':' &&
                    ((dosPath[0] >= 'A' && dosPath[0] <= 'Z') || (dosPath[0] >= 'a' && dosPath[0] <= 'z'));
    if (hasDrive) {
        // Clearing bit 0x20 turns 'c' (0x63) into 'C' (0x43), the upper case DriveLookup expects.
        char drive = static_cast<char>(dosPath[0] & ~0x20);
        // No lookup or no mapping gives an empty base, which leaves the rest relative to the
        // current directory. Trailing slashes are then trimmed down to one character, so a drive
        // mapped to "/" stays "/".
        base = drives ? drives(drive) : std::string();
        while (base.size() > 1 && base.back() == '/') base.pop_back();
        dosPath.remove_prefix(2);
        // On a drive, "X:\A" and "X:A" both lie in the drive's directory.
        while (!dosPath.empty() && dos::IsPathSeparator(dosPath.front())) dosPath.remove_prefix(1);
        if (dosPath.empty()) return base.empty() ? "." : base;
        // Example: with C mapped to "/mnt/c/", "C:\FOO\BAR" gives base "/mnt/c" and rest
        // "FOO\BAR", then "/mnt/c/FOO/BAR".
        if (!base.empty() && base.back() != '/') base += '/';
    }
    std::string path = Cp437ToUtf8(dosPath);
    // Replacing backslashes byte by byte after the conversion works because 0x5C never occurs
    // inside a multibyte UTF-8 form. A path with no drive keeps its leading separator, so "\FOO"
    // becomes "/FOO".
    for (char& c : path)
        if (c == '\\') c = '/';
    return base + path;
}

std::vector<std::string> PathComponents(std::string_view hostPath) {
    std::vector<std::string> components;
    size_t start = 0;
    // Running until start passes the size catches the last part: "/a//./b/" gives "a" and "b", and
    // ".." is kept as a component.
    while (start <= hostPath.size()) {
        size_t end = hostPath.find('/', start);
        if (end == std::string_view::npos) end = hostPath.size();
        std::string_view part = hostPath.substr(start, end - start);
        if (!part.empty() && part != ".") components.emplace_back(part);
        start = end + 1;
    }
    return components;
}

std::string FoldedName(std::string_view name) {
    std::string folded;
    folded.reserve(name.size());
    size_t at = 0;
    while (at < name.size()) {
        char32_t c;
        // 0xFF never begins a UTF-8 form: a name that is not UTF-8 stays apart.
        if (!DecodeUtf8(name, at, c)) return "\xFF" + std::string(name);
        AppendUtf8(DosCapital(c), folded);
    }
    return folded;
}

std::string ChooseEntry(std::string_view wanted, const std::vector<std::string>& entries) {
    const std::string* chosen = nullptr;
    const std::string folded = FoldedName(wanted);
    for (const std::string& entry : entries) {
        // An exact spelling wins at once. Otherwise chosen holds the smallest match in byte order:
        // if "README.TXT" and "Readme.txt" both fold alike, 'E' (0x45) sorts before 'e' (0x65) and
        // picks "README.TXT". FoldedName runs only on entries that could replace chosen.
        if (entry == wanted) return entry;
        if ((!chosen || entry < *chosen) && FoldedName(entry) == folded) chosen = &entry;
    }
    return chosen ? *chosen : std::string();
}

}  // namespace hostpaths
