// The LZ window decoder: literals and matches of a stream go through the
// 26,624-byte Window, which is handed to FlushOutput whenever it is full and
// once at the end.
#include "engine/engine.h"
#include "engine/engine_state.h"

uint16_t DecodeSymbol() {
    if (Engine.BlockSymbolsLeft == 0) {
        ReadBlockHeader();
    } else {
        --Engine.BlockSymbolsLeft;
    }
    return DecodeWithTable(Engine.SymbolTable, SymbolTableBits, NumSymbols, Engine.SymbolLengths);
}

uint16_t DecodeDistance() {
    uint16_t distanceClass = DecodeWithTable(Engine.AuxTable, AuxTableBits, NumDistanceCodes, Engine.AuxLengths);
    if (distanceClass == 0) return 0;
    // Class k covers 2^(k-1) + 1 .. 2^k; class 1 reads no extra bits.
    uint8_t extraBits = static_cast<uint8_t>(distanceClass - 1);
    return static_cast<uint16_t>((1u << extraBits) + TakeBits(extraBits));
}

namespace {

uint8_t* const Window = Shared.Window;

// Hands the full window over and starts writing at its beginning again.
inline uint16_t AdvanceWrite(uint16_t position) {
    if (++position == WindowSize) {
        FlushOutput(Window, WindowSize);
        position = 0;
    }
    return position;
}

}  // namespace

void DecodeStream() {
    StartBitInput();
    Engine.BlockSymbolsLeft = 0;
    Shared.BytesProduced = 0;
    uint16_t write = 0;

    // The loop ends at the first test after BytesProduced has reached or
    // passed OriginalSize: a last match may carry it up to 255 bytes beyond.
    while (Shared.BytesProduced < OriginalSize()) {
        uint16_t symbol = DecodeSymbol();
        if (symbol < FirstMatchSymbol) {
            Window[write] = static_cast<uint8_t>(symbol);
            ++Shared.BytesProduced;
            write = AdvanceWrite(write);
            continue;
        }

        uint16_t length = symbol - MatchLengthBias;
        Shared.BytesProduced += length;  // counted in full, before the copy
        uint16_t back = DecodeDistance();
        // A valid stream never reaches further back than the window holds;
        // rejecting the rest keeps the source inside Window.
        if (back >= WindowSize) TakeBadDataPath();
        uint16_t source = back < write ? write - back - 1 : write + (WindowSize - 1) - back;

        if (write < FastCopyLimit && source < write) {
            // Neither end can be crossed (see FastCopyLimit). Forward, byte
            // after byte: a source closer than `length` repeats what this
            // copy has just written.
            uint8_t* to = Window + write;
            const uint8_t* from = Window + source;
            write += length;
            do {
                *to++ = *from++;
            } while (--length != 0);
        } else {
            // Near the end, or reading bytes written before the last wrap
            // (distance 26,624 lands on the destination itself).
            do {
                Window[write] = Window[source];
                write = AdvanceWrite(write);
                if (++source == WindowSize) source = 0;
            } while (--length != 0);
        }
    }
    Engine.WritePosition = write;
    FlushOutput(Window, write);
}
