// DecodeStream over arbitrary compressed bytes: the first bytes choose
// CompressedLeft (around the data's true size), OriginalSize (bounded, to
// keep each run short) and whether the stream is garbled; the output runs
// are counted, never more than the stream's size plus one last match.
#include "fuzz_support.h"

#include "loader/console.h"

namespace {

uint64_t Produced;
volatile uint8_t Checksum;
uint32_t Expected;

dos::Result CountRun(const uint8_t* run, uint16_t length) {
    // Every byte of the run is read, so a run outside the window shows.
    uint8_t sum = 0;
    for (uint16_t i = 0; i < length; ++i) sum = static_cast<uint8_t>(sum ^ run[i]);
    Checksum = sum;
    Produced += length;
    return {length, false};
}

uint32_t UngarbledBytes;
void CountUngarble(uint8_t* buffer, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) buffer[i] ^= 0x5A;
    UngarbledBytes += count;
}

void BadData() { ExitWithMessage(Head.CrcErrorText); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t flags = in.Byte();
    uint32_t originalSize = in.Long() % (3u * WindowSize);
    int16_t compressedDelta = static_cast<int16_t>(in.Word());
    std::vector<uint8_t> stream = in.Rest();

    fuzz::FreshStart();
    BuildCrc32Table();
    memdos::AddFile("IN", stream);
    Shared.ArchiveHandle = dos::Open("IN", dos::OpenMode::ReadOnly).Value;
    // Mostly the stream's true size; sometimes more or less than the file
    // holds, or a size past 2 GB.
    uint32_t compressedLeft = static_cast<uint32_t>(stream.size());
    if (flags & 0x01) compressedLeft += static_cast<uint32_t>(compressedDelta);
    if (flags & 0x02) compressedLeft = 0xFFFFFFF0u + (flags >> 4);
    CompressedLeft() = compressedLeft;
    OriginalSize() = originalSize;
    Head.OutputMode = (flags & 0x04) ? WriteQuiet : ChecksumOnly;
    Head.GarbledFlag = (flags & 0x08) ? 1 : 0;
    Hooks.CrcErrorExit = BadData;
    Hooks.UngarbleBlock = CountUngarble;
    Actions.WriteOutput = CountRun;
    Shared.OutputHandle = NoHandle;
    Shared.RunningCrc = 0xFFFFFFFFu;
    Produced = 0;
    UngarbledBytes = 0;
    Expected = originalSize;

    int code = memdos::Run([] { DecodeStream(); });
    if (code != -1 && code != 1) fuzz::Fail("DecodeStream ended with an unexpected code");
    if (code == -1) {
        if (Head.OutputMode == WriteQuiet && Produced != Shared.BytesProduced)
            fuzz::Fail("runs written differ from the bytes produced");
        if (Shared.BytesProduced < Expected || Shared.BytesProduced > Expected + 255)
            fuzz::Fail("a finished stream produced the wrong number of bytes");
    }
    if (UngarbledBytes > compressedLeft) fuzz::Fail("un-garbled more than the stream holds");
    return 0;
}
