// The whole ExtractorModule over an archive from outside: the first input
// byte picks the command tail and how the keyboard answers, the rest is the
// archive (SETUP.EXE behind a stand-in for the loader image), split into
// further volumes SETUP.A01.. at each volume separator.
#include "fuzz_support.h"

#include "module/extractor_main.h"


namespace {

const char* const Tails[] = {
    " -t", " -l", " -v", " -x -y OUT\\", " -e -y -gPASS OUT\\", " -t -gPASS", " -x OUT\\", " -v -gPASS *.TXT",
};


uint32_t Crc32(const std::vector<uint8_t>& bytes) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint8_t b : bytes) {
        crc ^= b;
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

// Every CRC field a member header anywhere in the bytes could carry.
bool SomeHeaderHasCrc(const std::vector<uint8_t>& archive, uint32_t crc) {
    for (size_t i = 0; i + 24 <= archive.size(); ++i) {
        if (archive[i] != 0x60 || archive[i + 1] != 0xEA) continue;
        const uint8_t* f = archive.data() + i + 4 + 20;
        if ((f[0] | f[1] << 8 | f[2] << 16 | static_cast<uint32_t>(f[3]) << 24) == crc) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    uint8_t choice = in.Byte();
    std::vector<std::vector<uint8_t>> volumes = fuzz::SplitVolumes(in.Rest(), 4);

    memdos::Machine& m = fuzz::FreshStart();
    fuzz::PutVolumes(volumes);
    memdos::AddDirectory("C:\\OUT");
    // Keys: mostly yes, sometimes a no among them; running out ends the program.
    const bool sayNo = choice & 0x80;
    for (int i = 0; i < 12; ++i) m.Keys.push_back(sayNo && i == (choice >> 3 & 7) ? 'n' : 'y');

    fuzz::HandOverArchive();
    fuzz::ArmBudget();
    const std::string tail = Tails[choice & 7];
    memdos::SetCommandTail(tail);
    int code = memdos::Run([] { ExtractorMain(); });
    fuzz::CheckExitCode(code);

    // Extraction from one volume that ended well leaves only whole members:
    // each file written carries a CRC some header announced.
    const bool extracting = tail.find("OUT\\") != std::string::npos && tail.find("-v") == std::string::npos;
    if (extracting && code == 0 && volumes.size() == 1 && !sayNo &&
        m.Console.find("Volume not found") == std::string::npos) {
        for (const auto& [name, file] : m.Files) {
            if (name.rfind("OUT\\", 0) != 0) continue;
            if (!SomeHeaderHasCrc(volumes[0], Crc32(file.Data))) {
                std::fprintf(stderr, "%s: %zu bytes, CRC %08x matches no header\n", name.c_str(), file.Data.size(),
                             Crc32(file.Data));
                fuzz::Fail("extraction reported success with a damaged file left");
            }
        }
    }
    return 0;
}
