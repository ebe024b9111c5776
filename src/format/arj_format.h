// The ARJ archive format as this system reads and writes it: headers, their
// flags and fields, the compressed stream's alphabets and limits, and the
// installer record. The one description shared by the reader (engine,
// extractor, installation mode) and the writer (tools/lib); freestanding,
// constants and one record only.
//
// Multi-byte numbers are little-endian; compressed data is read most
// significant bit first.
#pragma once

#include <stdint.h>

// ---- Headers ----
//
// Every header: the id (bytes 0x60 0xEA), the basic header's size (0 marks
// the end of the archive), the basic header, its CRC-32, then the extended
// headers (a 16-bit size, that many bytes and a CRC-32 each; a size of 0
// without a CRC ends them). The first header of a volume is its main header.

constexpr uint8_t HeaderIdFirstByte = 0x60;
constexpr uint8_t HeaderIdSecondByte = 0xEA;
constexpr uint16_t HeaderId = HeaderIdSecondByte << 8 | HeaderIdFirstByte;  // the two bytes as one word
constexpr uint16_t MaxBasicHeaderSize = 2600;
constexpr uint16_t HeaderPreludeSize = 4;  // id and basic header size
constexpr uint16_t HeaderCrcSize = 4;      // behind the basic header and each extended header

// The basic header's fixed part, at its offsets from the basic header's
// start; the first header size counts it and any extra data behind it, so
// it is the name's offset. Behind the name's NUL comes the comment, also
// NUL-terminated. The main header carries the archive's name and comment
// in the same places.
struct BasicHeaderFields {
    uint8_t FirstHeaderSize;
    uint8_t ArchiverVersion;
    uint8_t MinimumVersion;
    uint8_t HostSystem;
    uint8_t Flags;
    uint8_t Method;
    uint8_t FileType;
    uint8_t GarbleModifier;
    uint16_t Time;  // DOS time word
    uint16_t Date;  // DOS date word
    uint32_t CompressedSize;
    uint32_t OriginalSize;
    uint32_t Crc;               // CRC-32 of the member's data
    uint16_t FileSpecPosition;  // length of the stored path in front of the name part
    uint16_t FileAccessMode;    // DOS attributes
    uint16_t HostData;
};

// The fixed part up to the host data word; extra data (a split file's 4-byte
// starting position) may follow it.
constexpr uint8_t SmallestFirstHeaderSize = 30;
constexpr uint8_t SplitPositionSize = 4;
static_assert(__builtin_offsetof(BasicHeaderFields, HostData) + 2 == SmallestFirstHeaderSize,
              "the record's first 30 bytes are the fixed part");
static_assert(__builtin_offsetof(BasicHeaderFields, Time) == 8 &&
              __builtin_offsetof(BasicHeaderFields, CompressedSize) == 12 &&
              __builtin_offsetof(BasicHeaderFields, Crc) == 20 &&
              __builtin_offsetof(BasicHeaderFields, FileSpecPosition) == 24 &&
              __builtin_offsetof(BasicHeaderFields, HostData) == 28,
              "field offsets as the format fixes them");

// Header flags.
enum : uint8_t {
    GarbledMember = 0x01,
    ContinuesInNextVolume = 0x04,
    ContinuesFromPreviousVolume = 0x08,
    PathsWithSlashes = 0x10,  // written, never consulted on reading
    BackupMember = 0x20,
};

// File types.
enum : uint8_t {
    BinaryFileType = 0,
    TextFileType = 1,
    MainHeaderFileType = 2,
    DirectoryFileType = 3,
    VolumeLabelFileType = 4,
};

constexpr uint8_t MsDosHost = 0;
constexpr uint8_t WrittenArchiverVersion = 11;
constexpr uint8_t WrittenMinimumVersion = 1;

// Between the directories of a stored name.
constexpr char StoredPathSeparator = '/';

// Methods: 0 stored, 1 to 3 one compressed format (1 searched hardest, 3
// fastest); above 3 is refused.
enum : uint8_t {
    StoredMethod = 0,
    FirstCompressedMethod = 1,
    LastCompressedMethod = 3,
};

// The standard reflected CRC-32 of headers and member data: all ones at the
// start, the complement compared.
constexpr uint32_t Crc32Polynomial = 0xEDB88320u;

// ---- Compressed stream (methods 1 to 3) ----
//
// LZ77 over a window of WindowSize bytes with static Huffman codes, in
// blocks. Block header: the block's symbol count (BlockSymbolCountBits; 0
// stands for 65,536), the length-code code, the symbol code coded with it,
// the distance code.

constexpr uint16_t WindowSize = 26624;

// Symbols 0-255 are literals, 256-509 matches of length symbol - 253.
constexpr uint16_t NumSymbols = 510;
constexpr uint16_t FirstMatchSymbol = 256;
constexpr uint16_t MinMatchLength = 3;
constexpr uint16_t MaxMatchLength = 256;
constexpr uint16_t MatchLengthBias = FirstMatchSymbol - MinMatchLength;
static_assert(NumSymbols - 1 - MatchLengthBias == MaxMatchLength);

// Distance classes: class 0 is distance 1, class k (1..16) covers
// 2^(k-1) + 1 .. 2^k with k - 1 extra bits.
constexpr uint16_t NumDistanceCodes = 17;

// The length-code alphabet: 0 one zero length, 1 a run of 3-18 zeros (4
// extra bits), 2 a run of 20-531 zeros (9 extra bits), 3-18 the lengths 1-16.
constexpr uint16_t NumLengthCodes = 19;
constexpr uint16_t LengthCodeBias = 2;  // symbol = length + 2
constexpr uint8_t ShortZeroRunBits = 4;
constexpr uint16_t ShortZeroRunBase = 3;
constexpr uint8_t LongZeroRunBits = 9;
constexpr uint16_t LongZeroRunBase = 20;

constexpr uint8_t MaxCodeLength = 16;
static_assert(NumLengthCodes - 1 - LengthCodeBias == MaxCodeLength);

// Field widths of the block header.
constexpr uint8_t BlockSymbolCountBits = 16;
constexpr uint8_t LengthCodeCountBits = 5;  // count of length-code lengths, or its single value
constexpr uint8_t SymbolCountBits = 9;      // count of symbol lengths, or its single value
constexpr uint8_t DistanceCountBits = 5;    // count of distance lengths, or its single value
// A length of the length-code or distance code: 0-6 in three bits; 7 and up
// as 111, one 1 bit per unit above 7 and a closing 0.
constexpr uint8_t SmallLengthBits = 3;
constexpr uint8_t SmallLengthEscape = 7;
// Behind the length code's third length, a 2-bit count (0-3) of zero lengths.
constexpr uint16_t LengthCodeZerosPosition = 3;
constexpr uint8_t LengthCodeZerosBits = 2;

static_assert(NumSymbols < (1u << SymbolCountBits) && NumLengthCodes < (1u << LengthCodeCountBits) &&
              NumDistanceCodes < (1u << DistanceCountBits));

// ---- Installer record ----
//
// An extended header of the main header: this marker, then the installation
// program compressed as one stream (methods 1 to 3). Its sizes and CRC are
// the self-extracting file's build parameters.
inline constexpr uint8_t InstallerMarker[10] = {0xEA, 0x60, 'K', 'E', 'V', 'R', 'A', 'S', 'F', 'X'};
constexpr uint16_t InstallerMarkerSize = sizeof InstallerMarker;
