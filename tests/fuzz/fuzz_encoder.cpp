// The encoder against the engine: any input, compressed with the method
// the first byte chooses, fed in pieces of the size the next two choose,
// must decode with DecodeStream to exactly itself, and the pieces must not
// change the stream. A flag repeats the input past a few windows, so that
// long matches, the search cut-offs and the window's edge come up from
// short inputs too.
#include "fuzz_support.h"

#include "engine/engine_state.h"
#include "loader/console.h"
#include "lib/encoder.h"

namespace {

std::vector<uint8_t> Decoded;

dos::Result Keep(const uint8_t* run, uint16_t length) {
    Decoded.insert(Decoded.end(), run, run + length);
    return {length, false};
}

void BadData() { ExitWithMessage(Head.CrcErrorText); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    const uint8_t flags = in.Byte();
    const size_t piece = 1 + in.Word();
    std::vector<uint8_t> input = in.Rest();
    if ((flags & 0x10) && !input.empty()) {
        const size_t target = 3 * WindowSize + (flags & 0x0F) * 1000;
        for (size_t i = 0; input.size() < target; ++i) input.push_back(input[i]);
    }
    const int method = 1 + (flags >> 5) % 3;

    const std::vector<uint8_t> whole = kevra::tool::Compress(input, method);
    kevra::tool::StreamEncoder encoder(method);
    std::vector<uint8_t> streamed;
    for (size_t at = 0; at < input.size(); at += piece)
        encoder.Write(input.data() + at, std::min(piece, input.size() - at), streamed);
    encoder.Finish(streamed);
    if (streamed != whole) fuzz::Fail("the pieces changed the stream");

    fuzz::FreshStart();
    BuildCrc32Table();
    memdos::AddFile("IN", whole);
    Shared.ArchiveHandle = dos::Open("IN", dos::OpenMode::ReadOnly).Value;
    CompressedLeft() = static_cast<uint32_t>(whole.size());
    OriginalSize() = static_cast<uint32_t>(input.size());
    Head.OutputMode = WriteQuiet;
    Hooks.CrcErrorExit = BadData;
    Actions.WriteOutput = Keep;
    Shared.OutputHandle = NoHandle;
    Shared.RunningCrc = 0xFFFFFFFFu;
    Decoded.clear();
    if (memdos::Run([] { DecodeStream(); }) != -1) fuzz::Fail("the stream does not decode");
    if (Decoded != input) fuzz::Fail("the stream decodes to other bytes");
    return 0;
}
