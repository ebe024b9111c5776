#include "lib/dos_names.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace kevra::tool {

namespace {

// Characters DOS refuses in a name (besides the control characters): they
// separate names, switches and wildcards in its own parsing.
constexpr std::string_view ForbiddenCharacters = "\"*+,/:;<=>?[\\]|";

// Names DOS gives to its devices: a file of that name, whatever its
// extension, opens the device instead.
constexpr std::array<std::string_view, 5> DeviceNames = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};

bool IsDeviceName(std::string_view base) {
    std::string upper = DosUpperCase(base);
    if (std::find(DeviceNames.begin(), DeviceNames.end(), upper) != DeviceNames.end()) return true;
    bool numbered = upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT"));
    return numbered && upper[3] >= '1' && upper[3] <= '9';
}

std::string Describe(unsigned char c) {
    char text[32];
    if (c < 0x20) std::snprintf(text, sizeof text, "the control character %02X", c);
    else std::snprintf(text, sizeof text, "the character %c", c);
    return text;
}

}  // namespace

std::string HostNameProblem(std::string_view hostName) {
    if (hostName.find('\\') != std::string_view::npos)
        return "a backslash in a name: DOS takes it for a directory separator";
    return {};
}

std::string DosNameProblem(std::string_view namePart) {
    for (unsigned char c : namePart)
        if (c < 0x20 || ForbiddenCharacters.find(static_cast<char>(c)) != std::string_view::npos)
            return Describe(c) + ": DOS names cannot hold any of " + std::string(ForbiddenCharacters) +
                   " or control characters";
    if (namePart.empty() || namePart[0] == '.') return "a DOS name cannot begin with \".\"";
    // The device test looks at the name as DOS keeps it, so a long name that
    // only begins with a device name is not one.
    std::string cut = CutTo83(namePart);
    std::string_view base = std::string_view(cut).substr(0, cut.find('.'));
    if (IsDeviceName(base))
        return "\"" + std::string(base) + "\" is a DOS device name (CON, PRN, AUX, NUL, COM1-COM9, LPT1-LPT9, " +
               "CLOCK$), with any extension";
    return {};
}

bool IsDosName(std::string_view namePart) {
    size_t dot = namePart.find('.');
    std::string_view base = namePart.substr(0, dot);
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : namePart.substr(dot + 1);
    if (base.empty() || base.size() > 8 || ext.size() > 3 || ext.find('.') != std::string_view::npos) return false;
    return namePart.find(' ') == std::string_view::npos && DosNameProblem(namePart).empty();
}

std::string CutTo83(std::string_view namePart) {
    size_t dot = namePart.find('.');
    std::string cut(namePart.substr(0, std::min<size_t>(dot, 8)));
    if (dot != std::string_view::npos) {
        std::string_view ext = namePart.substr(dot + 1);
        ext = ext.substr(0, std::min<size_t>(ext.find('.'), 3));
        if (!ext.empty()) cut += '.';  // "README." is README to DOS
        cut += ext;
    }
    return cut;
}

std::string DosUpperCase(std::string_view text) {
    // Code page 437's small letters with a capital of their own there.
    static constexpr unsigned char Small[] = {0x81, 0x82, 0x84, 0x86, 0x87, 0x91, 0x94, 0xA4};
    static constexpr unsigned char Capital[] = {0x9A, 0x90, 0x8E, 0x8F, 0x80, 0x92, 0x99, 0xA5};
    std::string upper(text);
    for (char& ch : upper) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c >= 'a' && c <= 'z') ch = static_cast<char>(c - 'a' + 'A');
        for (size_t i = 0; i < sizeof Small; ++i)
            if (c == Small[i]) ch = static_cast<char>(Capital[i]);
    }
    return upper;
}

std::string DosFileKey(std::string_view storedName) {
    std::string key;
    size_t start = 0;
    while (true) {
        size_t slash = storedName.find('/', start);
        key += DosUpperCase(CutTo83(storedName.substr(start, slash - start)));
        if (slash == std::string_view::npos) return key;
        key += '/';
        start = slash + 1;
    }
}

}  // namespace kevra::tool
