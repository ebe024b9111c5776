// ParseCommandLine over an arbitrary program segment prefix tail: all 128
// bytes are the input's, the length byte included, with or without a
// carriage return where the length says.
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The tail area of the PSP is 128 bytes; nothing follows it in this
    // allocation, so a read past it shows.
    uint8_t* tail = static_cast<uint8_t*>(std::malloc(128));
    std::memset(tail, '\r', 128);
    std::memcpy(tail, data, size < 128 ? size : 128);
    fuzz::FreshStart();
    int code = memdos::Run([tail] { ParseCommandLine(tail); });
    if (code != -1 && code != 0) fuzz::Fail("the command line ended with an unexpected code");
    if (code == -1) {
        if (Command.FileSpecCount > MaxFileSpecs) fuzz::Fail("FileSpec count past its table");
        for (uint16_t i = 0; i < Command.FileSpecCount; ++i) {
            const FileSpec& spec = Command.FileSpecList[i];
            if (spec.Whole == nullptr || spec.NamePart == nullptr) fuzz::Fail("FileSpec without text");
            volatile size_t n = std::strlen(spec.Whole) + std::strlen(spec.NamePart);
            (void)n;
        }
        if (Command.DestinationLength >= OutputPathSize) fuzz::Fail("destination past its buffer");
        if (Command.Password != nullptr) {
            volatile size_t n = std::strlen(Command.Password);
            (void)n;
        }
    }
    std::free(tail);
    return 0;
}
