// The output sink: every decoded byte leaves the engine here, in runs, and is
// written, marked and folded into the CRC-32 as OutputMode says.
#include "engine/engine.h"
#include "loader/shared_context.h"

dos::Result WriteToOutputHandle(const uint8_t* run, uint16_t length) {
    return dos::Write(Shared.OutputHandle, run, length);
}

namespace {

// Standard CRC routine: four bytes per turn, then the rest one at a time; the
// same result as byte by byte.
void UpdateCrc32Standard(const uint8_t* bytes, uint16_t count) {
    const uint32_t* table = Shared.Crc32Table;
    uint32_t r = Shared.RunningCrc;
    for (uint16_t quads = count >> 2; quads != 0; --quads) {
        r = table[(r ^ bytes[0]) & 0xFF] ^ (r >> 8);
        r = table[(r ^ bytes[1]) & 0xFF] ^ (r >> 8);
        r = table[(r ^ bytes[2]) & 0xFF] ^ (r >> 8);
        r = table[(r ^ bytes[3]) & 0xFF] ^ (r >> 8);
        bytes += 4;
    }
    for (uint16_t rest = count & 3; rest != 0; --rest) r = table[(r ^ *bytes++) & 0xFF] ^ (r >> 8);
    Shared.RunningCrc = r;
}

}  // namespace

OutputActions Actions = {ShowProgressMark, WriteToOutputHandle, UpdateCrc32Standard};

void ShowProgressMark() { dos::CharOut(0xAF); }

void ResetOutputActions() { Actions = OutputActions{ShowProgressMark, WriteToOutputHandle, UpdateCrc32Standard}; }

void BuildCrc32Table() {
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t r = i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (r >> 1) ^ Crc32Polynomial : r >> 1;
        Shared.Crc32Table[i] = r;
    }
}

void UpdateCrc32(const uint8_t* bytes, uint16_t count) { Actions.UpdateCrc(bytes, count); }

void FlushOutput(const uint8_t* run, uint16_t length) {
    if (length == 0) return;
    if (Head.OutputMode != ChecksumOnly) {
        bool show = true;
        if (!(Shared.OptionFlags & TestOnly)) {
            dos::Result written = Actions.WriteOutput(run, length);
            if (written.Failed || written.Value != length) Hooks.WriteErrorExit();
            show = Head.OutputMode != WriteQuiet;
        }
        if (show) Actions.ShowProgress();
    }
    UpdateCrc32(run, length);
}
