// DecodeStream against DecodeStream386 over arbitrary compressed bytes, and
// UpdateCrc32 against the fast CRC routine over the same bytes: the first
// bytes choose CompressedLeft (around the data's true size), OriginalSize
// (bounded, to keep each run short), garbling and the input's block split;
// any difference in what is observable is a failure.
#include "fuzz_support.h"

#include "../support/engine_differential.h"
#include "engine/engine_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t flags = in.Byte();
    uint32_t originalSize = in.Long() % (3u * WindowSize);
    int16_t compressedDelta = static_cast<int16_t>(in.Word());
    uint16_t firstRead = in.Word();

    differential::Stream s;
    s.File = in.Rest();
    s.CompressedLeft = static_cast<uint32_t>(s.File.size());
    if (flags & 0x01) s.CompressedLeft += static_cast<uint32_t>(compressedDelta);
    s.OriginalSize = originalSize;
    s.Garbled = flags & 0x02;
    if (flags & 0x04) s.FirstReadLimit = firstRead % InputBlockSize;
    s.FailFirstRead = flags & 0x08;

    differential::Observed reference = differential::Observe(s, DecodeStream, differential::StandardCrc());
    differential::Observed variant = differential::Observe(s, DecodeStream386, Crc386Routine());
    std::string difference = differential::Difference(reference, variant);
    if (!difference.empty()) fuzz::Fail(("the two decoders differ: " + difference).c_str());

    // The CRC routines alone, over the stream's bytes from an arbitrary start.
    uint32_t start = originalSize * 2654435761u;
    uint16_t count = static_cast<uint16_t>(s.File.size() > 65535 ? 65535 : s.File.size());
    Shared.RunningCrc = start;
    differential::StandardCrc()(s.File.data(), count);
    uint32_t standard = Shared.RunningCrc;
    Shared.RunningCrc = start;
    Crc386Routine()(s.File.data(), count);
    if (Shared.RunningCrc != standard) fuzz::Fail("the two CRC routines differ");
    return 0;
}
