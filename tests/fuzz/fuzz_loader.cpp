// The Loader over an arbitrary own file: the first bytes are the module
// constants of the LoaderHead (compressed size, original size, CRC) and
// where the load image ends, the rest is the file the environment names.
#include "fuzz_support.h"

#include "loader/startup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint32_t compressed = in.Long();
    uint32_t original = in.Long();
    uint32_t crc = in.Long();
    uint16_t imageEnd = in.Word();
    uint8_t flags = in.Byte();
    std::vector<uint8_t> file = in.Rest();

    memdos::Machine& m = fuzz::FreshStart();
    Head.Module = {compressed, original, crc};
    Head.Build.ArchiveOffset = imageEnd;
    m.ImageEnd = imageEnd;
    if (flags & 1) {
        // An environment whose block has no end within reach.
        m.Environment.assign(300, 'E');
    } else {
        m.Environment = memdos::MakeEnvironment({"PATH=C:\\"}, "C:\\SETUP.EXE");
    }
    memdos::AddFile("C:\\SETUP.EXE", file);
    bool entered = false;
    static bool* enteredFlag;
    enteredFlag = &entered;
    m.OnEnterModule = [] { *enteredFlag = true; };
    int code = memdos::Run([] { LoaderMain(); });
    if (code != 0 && code != 1) fuzz::Fail("the loader ended with an unexpected code");
    if (entered) {
        if (m.EnteredModule.size() != original) fuzz::Fail("module entered with a size other than its own");
        // The module entered is exactly what its CRC promised.
        uint32_t r = 0xFFFFFFFFu;
        for (uint8_t b : m.EnteredModule) {
            r ^= b;
            for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1)));
        }
        if (~r != crc) fuzz::Fail("module entered without its CRC");
    }
    return 0;
}
