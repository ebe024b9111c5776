// The processor test and the choice it makes. On an 80386 or later the
// member decoder becomes DecodeStream386 and every CRC update UpdateCrc386,
// for the rest of the run; on anything older nothing changes.
#include "engine/engine.h"
#include "engine/engine_state.h"

namespace {

bool Selected386;  // the member decoder and the CRC routine are the fast ones

}  // namespace

ProcessorClass ClassifyProcessor(uint16_t afterZero, uint16_t afterHighBits) {
    // An 8086 (and 80186) keeps bits 12-15 set whatever is loaded; an 80286
    // in real mode keeps them clear; an 80386 lets some of them be set.
    constexpr uint16_t HighBits = 0xF000;
    if ((afterZero & HighBits) == HighBits) return ProcessorClass::Intel8086;
    if ((afterHighBits & HighBits) == 0) return ProcessorClass::Intel80286;
    return ProcessorClass::Intel80386;
}

void Detect386() {
    if (Selected386) return;
    uint16_t afterZero = platform::FlagsReadBack(0x0000);
    uint16_t afterHighBits = platform::FlagsReadBack(0xF000);
    if (ClassifyProcessor(afterZero, afterHighBits) != ProcessorClass::Intel80386) return;
    Selected386 = true;
    Actions.UpdateCrc = Crc386Routine();
}

void DecodeMemberStream() {
    if (Selected386)
        DecodeStream386();
    else
        DecodeStream();
}

void ResetRoutineSelection() { Selected386 = false; }
