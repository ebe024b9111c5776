// The engine's own state and its inner operations, shared by the decoder's
// files (and by any faster variant of the decoder loop). One instance,
// `Engine`, lives for the whole run; DecodeStream resets what a stream needs.
//
// Bit input state:
//   BitBuffer      the next 16 bits of the stream; bit 15 is the next unread
//                  bit. Reading past the stream's end feeds zero bits.
//   HeldByte       the last byte fetched, whole. Its bits already moved into
//                  BitBuffer are not cleared: they are ORed in a second time
//                  exactly where they already stand, which changes nothing.
//   HeldBitCount   0..8: low-order bits of HeldByte not yet in BitBuffer.
//   InputBuffer    the current block of compressed input.
//   InputPointer   index of the next unread byte of InputBuffer.
//   InputCountdown one more than the unread bytes of InputBuffer; 1 when used
//                  up. InputPointer + InputCountdown - 1 never exceeds
//                  InputBlockSize, so fetching stays inside InputBuffer.
#pragma once

#include <stdint.h>

#include "format/arj_format.h"
#include "loader/shared_context.h"

constexpr uint16_t InputBlockSize = 2048;

// Zero bytes a stream may be fed past its data before it counts as bad data.
// A valid stream needs its 16-bit look-ahead filled behind its last code,
// which takes up to three bytes past the data; some encoders also end a
// stream a few bytes short. Eight gives room for both and still stops a
// stream that decodes on zero bits (each block header of zero bits, 54 bits,
// yields at most 65,536 bytes).
constexpr uint8_t ZeroBytesAllowed = 8;

// The widths of the direct tables of a block's three codes (the alphabets
// themselves are the format's).
constexpr uint8_t SymbolTableBits = 12;
constexpr uint8_t AuxTableBits = 8;

// Each table's tree nodes are numbered from its alphabet size up; a complete
// code of n symbols needs at most n - 1 of them, so the symbol code's nodes
// end at 2 * 510 - 2 and a small code's at 2 * 19 - 2, far below 510: the
// small codes of a block never disturb the symbol code's nodes.
constexpr uint16_t TreeNodeCount = 2 * NumSymbols - 1;
static_assert(2 * NumLengthCodes - 1 <= NumSymbols && NumDistanceCodes <= NumLengthCodes,
              "small-code tree nodes must stay below the symbol code's");
// The walk below a direct-table slot reads BitBuffer bits 15 - tableBits
// downward; a code of MaxCodeLength bits must end inside BitBuffer.
static_assert(MaxCodeLength <= 16 && SymbolTableBits < 16 && AuxTableBits < SymbolTableBits);

// Matches whose source starts before this many bytes from the window's end
// and lies behind the destination cannot cross either end: 256 bytes at most
// are copied, and the source ends below the destination's start.
constexpr uint16_t FastCopyLimit = WindowSize - (MaxMatchLength + 1);
static_assert(FastCopyLimit + MaxMatchLength < WindowSize);

struct EngineState {
    // Bit input.
    uint16_t BitBuffer;
    uint8_t HeldByte;
    uint8_t HeldBitCount;
    uint16_t InputPointer;
    uint16_t InputCountdown;
    uint8_t ZeroBytesFed;  // fetches past the data in this stream, up to ZeroBytesAllowed + 1
    uint8_t InputBuffer[InputBlockSize];

    // Block header and decode tables.
    uint16_t BlockSymbolsLeft;
    uint8_t SymbolLengths[NumSymbols];
    uint8_t AuxLengths[NumLengthCodes];  // the length-code code, then the distance code
    uint16_t SymbolTable[1u << SymbolTableBits];
    uint16_t AuxTable[1u << AuxTableBits];
    uint16_t TreeLeft[TreeNodeCount];
    uint16_t TreeRight[TreeNodeCount];
    uint16_t NextFreeNode;  // table builder: the next unused tree node

    // Window decoder: where the next byte goes in Shared.Window. DecodeStream
    // keeps it in a local while it runs and stores it when the stream ends.
    uint16_t WritePosition;
};

extern EngineState Engine;

// Bit input.
uint8_t FetchByte();  // the next byte of the stream, or 0 past its data
void FillBits(uint8_t count);
uint16_t TakeBits(uint8_t count);
// The start of a stream's bit input: first block read, BitBuffer primed with
// the stream's first two bytes.
void StartBitInput();

// Decode tables and the block header. Invalid data leaves through
// TakeBadDataPath and never returns.
void BuildDecodeTable(uint16_t alphabetSize, const uint8_t* lengths, uint8_t tableBits, uint16_t* table);
void ReadAuxLengths(uint16_t alphabetSize, uint16_t specialPosition);
void ReadSymbolLengths();
void ReadBlockHeader();
constexpr uint16_t NoSpecialPosition = 0xFFFF;

// Looks the next code up in a direct table (tableBits index bits), walks its
// overflow tree when needed, consumes the code's bits and returns the symbol.
inline uint16_t DecodeWithTable(const uint16_t* table, uint8_t tableBits, uint16_t alphabetSize,
                                const uint8_t* lengths) {
    uint16_t v = table[Engine.BitBuffer >> (16 - tableBits)];
    if (v >= alphabetSize) {
        uint16_t bit = 1u << (15 - tableBits);
        do {
            v = (Engine.BitBuffer & bit) ? Engine.TreeRight[v] : Engine.TreeLeft[v];
            bit >>= 1;
        } while (v >= alphabetSize);
    }
    FillBits(lengths[v]);
    return v;
}

uint16_t DecodeSymbol();
uint16_t DecodeDistance();  // the distance minus 1

// Closes the output file of this stream, if one is open, and calls
// CrcErrorExit.
[[noreturn]] void TakeBadDataPath();
