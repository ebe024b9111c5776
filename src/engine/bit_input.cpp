// Bit input: the stream's compressed bytes, read from the archive in blocks
// of at most 2048, turned into bits most significant first. Past the end of
// the stream's data it feeds zero bits; it has no failure path of its own.
#include "engine/engine.h"
#include "engine/engine_state.h"

EngineState Engine;

void ReadInputBlock() {
    // CompressedLeft counts the bytes not yet requested, in place in the
    // header, so that it reads 0 once the whole stream has been asked for.
    uint32_t& left = CompressedLeft();
    uint16_t request = InputBlockSize;
    if (left < InputBlockSize) {
        request = static_cast<uint16_t>(left);
        left = 0;
    } else {
        left -= InputBlockSize;
    }
    Engine.InputPointer = 0;
    // Issued even for 0 bytes. A read DOS reports as failed counts as a read
    // of nothing (its AX is an error code, not a count): the stream then
    // yields a zero byte and the member's CRC tells of the damage.
    dos::Result read = dos::Read(Shared.ArchiveHandle, Engine.InputBuffer, request);
    Engine.InputCountdown = (read.Failed ? 0 : read.Value) + 1;
    // The un-garble key advances by what was asked for, not by what came.
    if (Head.GarbledFlag) Hooks.UngarbleBlock(Engine.InputBuffer, request);
}

uint8_t FetchByte() {
    // "Countdown above 1" is the countdown decremented and still nonzero;
    // testing it this way also keeps a never-started input inside its buffer.
    if (Engine.InputCountdown <= 1) {
        ReadInputBlock();
        if (Engine.InputCountdown <= 1) {
            // Past the stream's data (or its file's end). A stream that goes
            // on decoding on zero bits long after its data is damaged or
            // hostile: a header claiming 4 GB would otherwise be served 4 GB
            // of zeros.
            if (++Engine.ZeroBytesFed > ZeroBytesAllowed) TakeBadDataPath();
            Engine.InputCountdown = 1;  // the next fetch reads again
            return 0;
        }
    }
    --Engine.InputCountdown;
    return Engine.InputBuffer[Engine.InputPointer++];
}

void FillBits(uint8_t count) {
    uint16_t bits = static_cast<uint16_t>(Engine.BitBuffer << count);
    while (count > Engine.HeldBitCount) {
        count -= Engine.HeldBitCount;
        bits |= static_cast<uint16_t>(Engine.HeldByte << count);
        Engine.HeldByte = FetchByte();
        Engine.HeldBitCount = 8;
    }
    Engine.HeldBitCount -= count;
    Engine.BitBuffer = bits | (Engine.HeldByte >> Engine.HeldBitCount);
}

uint16_t TakeBits(uint8_t count) {
    // Widened so that a count of 0 shifts by 16 and yields 0.
    uint16_t value = static_cast<uint16_t>(static_cast<uint32_t>(Engine.BitBuffer) >> (16 - count));
    FillBits(count);
    return value;
}

void StartBitInput() {
    Engine.ZeroBytesFed = 0;
    ReadInputBlock();
    Engine.BitBuffer = 0;
    Engine.HeldByte = 0;
    Engine.HeldBitCount = 0;
    FillBits(16);
}
