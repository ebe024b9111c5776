/*
 * Prepares, on the host side, what a DOS program is started with. It parses kevra's own options
 * ahead of FILE, builds the counted command tail and the environment block in code page 437, and
 * sorts a file by its first bytes. ReadImage reads through ReadAt and looks for the Loader head
 * block just before the MZ entry point, accepting it only when its texts match the expected ones.
 */
#include "platform/host/host_program.h"

#include <cstring>
#include <unistd.h>

#include "loader/image_layout.h"
#include "platform/environment_block.h"
#include "platform/host/archive_search.h"
#include "platform/host/host_paths.h"

namespace hostprogram {
namespace {

// DOS's limit for an environment block; BuildEnvironmentBlock keeps the program path's part inside
// it.
constexpr size_t MaxEnvironmentBlock = 32768;

// True only when all count bytes came from offset; a file too short to hold them reads as a
// failure.
bool ReadAt(int fd, uint32_t offset, void* into, size_t count) {
    return archivesearch::ReadFully(fd, static_cast<uint8_t*>(into), count, offset) == static_cast<ssize_t>(count);
}

}  // namespace

HostArguments ParseHostArguments(const std::vector<std::string>& arguments) {
    HostArguments parsed;
    size_t at = 0;
    for (; at < arguments.size(); ++at) {
        const std::string& word = arguments[at];
        if (word == "--") {
            ++at;
            break;
        }
        // The first word that is not an option of at least two characters ends the options: it is
        // FILE, and "-" alone counts as one.
        if (word.size() < 2 || word[0] != '-') break;  // FILE ("-" too)
        if (word == "--help") {
            parsed.help = true;
        } else if (word == "--version") {
            parsed.version = true;
        } else if (word == "-C" || word == "--directory") {
            if (++at == arguments.size()) {
                parsed.error = "option " + word + " needs a directory";
                return parsed;
            }
            parsed.directories.push_back(arguments[at]);
        } else if (word.compare(0, 2, "-C") == 0) {
            parsed.directories.push_back(word.substr(2));
        } else if (word.compare(0, 12, "--directory=") == 0) {
            parsed.directories.push_back(word.substr(12));
        } else {
            // An unknown option stops the parse at once, leaving whatever was parsed before in
            // place.
            parsed.error = "unknown option " + word + " (the program's own options go after FILE)";
            return parsed;
        }
    }
    // Example: "-C out prog.exe -x" gives directories {"out"}, file "prog.exe" and tail {"-x"}.
    if (at < arguments.size()) {
        parsed.file = arguments[at];
        parsed.tail.assign(arguments.begin() + static_cast<std::ptrdiff_t>(at) + 1, arguments.end());
    }
    return parsed;
}

bool BuildCommandTail(const std::vector<std::string>& arguments, std::vector<uint8_t>& tail, std::string& error) {
    std::string text;
    for (const std::string& argument : arguments) {
        std::string cp437;
        if (!hostpaths::Utf8ToCp437(argument, cp437)) {
            error = "argument \"" + argument + "\" has characters that code page 437 does not have";
            return false;
        }
        text += ' ';
        text += cp437;
    }
    // The limit counts code page 437 bytes, so "é" counts once though UTF-8 spends two on it.
    if (text.size() > MaxTailText) {
        error = "command tail too long: " + std::to_string(text.size()) + " characters, DOS passes at most " +
                std::to_string(MaxTailText);
        return false;
    }
    // Count byte, text, carriage return: " -x *.TXT" gives 0x09, the nine bytes and 0x0D; no
    // arguments give 0x00 0x0D.
    tail.assign(1, static_cast<uint8_t>(text.size()));
    tail.insert(tail.end(), text.begin(), text.end());
    tail.push_back('\r');
    return true;
}

std::vector<uint8_t> BuildEnvironmentBlock(const char* const* environment, const std::string& programPath) {
    // Keeps back the program path's length plus 4 bytes for what FinishEnvironmentBlock appends.
    size_t room = MaxEnvironmentBlock - (programPath.size() + 4);
    std::vector<uint8_t> block;
    for (const char* const* entry = environment; entry && *entry; ++entry) {
        std::string text;
        // A string with no code page 437 form goes in as its raw bytes.
        if (!hostpaths::Utf8ToCp437(*entry, text)) text = *entry;
        // An empty string would put a NUL straight after another's, ending the list early. A
        // string that does not fit is skipped, but later, shorter ones can still go in.
        if (text.empty() || block.size() + text.size() + 1 > room) continue;
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
    }
    platform::FinishEnvironmentBlock(block, programPath);
    return block;
}

ImageKind ReadImage(int fd, LoaderHead& head, uint32_t& loadImageEnd) {
    uint8_t header[32];
    if (!ReadAt(fd, 0, header, 2)) return ImageKind::Foreign;
    // Those two bytes are the ARJ header id, so a plain archive is told apart before any MZ header
    // is read.
    if (header[0] == 0x60 && header[1] == 0xEA) return ImageKind::PlainArchive;
    if (!ReadAt(fd, 0, header, sizeof header) || !image_layout::IsMz(header, sizeof header)) return ImageKind::Foreign;
    uint32_t entry = image_layout::EntryFileOffset(header);
    LoaderHead found;
    // The head block lies right before the entry code. An entry closer to the start than 32 bytes
    // plus the block, or a block past the file's end, means no Loader.
    if (entry < 32 + sizeof found || !ReadAt(fd, entry - sizeof found, &found, sizeof found)) return ImageKind::Foreign;
    static const LoaderHead Expected = {"KEVRA Small\n", 0, 0, "REN to KV.EXE", "CRC Error\a", "SFX", {}, {}};
    // Only the four texts are compared; the block's other fields are taken as found.
    bool textsMatch = std::memcmp(found.Banner, Expected.Banner, sizeof found.Banner) == 0 &&
                      std::memcmp(found.RenText, Expected.RenText, sizeof found.RenText) == 0 &&
                      std::memcmp(found.CrcErrorText, Expected.CrcErrorText, sizeof found.CrcErrorText) == 0 &&
                      std::memcmp(found.SfxText, Expected.SfxText, sizeof found.SfxText) == 0;
    if (!textsMatch) return ImageKind::Foreign;
    // head and loadImageEnd are written only here; for the other results they stay as they were.
    head = found;
    loadImageEnd = image_layout::LoadImageEnd(header);
    return ImageKind::SelfExtracting;
}

}  // namespace hostprogram
