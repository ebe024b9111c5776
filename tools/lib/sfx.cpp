/*
 * Builds a self-extracting file. PatchedStub checks the stub's MZ layout and writes the
 * installer's sizes, its CRC and the archive's offset into the BuildParameters block just before
 * the entry point. MakeSelfExtracting then appends the first volume. MakeTestStub builds an MZ
 * file from scratch with a Loader head block and a compressed module, so tests can use it as a
 * stub.
 */
#include "lib/sfx.h"

#include <cstring>
#include <string>

#include "lib/crc32.h"
#include "lib/encoder.h"
#include "loader/image_layout.h"
#include "loader/shared_context.h"

namespace kevra::tool {

namespace {

// Little-endian, low byte first.
void Set16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

constexpr size_t MzHeaderSize = image_layout::MzHeaderSize;
constexpr size_t TestStubCodeBytes = 8;

}  // namespace

std::vector<uint8_t> MakeSelfExtracting(const std::vector<uint8_t>& stub, const std::vector<uint8_t>& firstVolume,
                                        const WrittenArchive& info) {
    std::vector<uint8_t> out = PatchedStub(stub, info);
    out.insert(out.end(), firstVolume.begin(), firstVolume.end());
    return out;
}

std::vector<uint8_t> PatchedStub(const std::vector<uint8_t>& stub, const WrittenArchive& info) {
    if (!image_layout::IsMz(stub.data(), stub.size())) throw BuildError("the stub is not an MZ program");
    uint32_t entry = image_layout::EntryFileOffset(stub.data());
    // The parameter block ends at the entry point, so the entry must leave room for it after the
    // MZ header and must lie inside both the load image and the file.
    if (entry < MzHeaderSize + image_layout::BuildParametersSize || entry > image_layout::LoadImageEnd(stub.data()) ||
        entry > stub.size())
        throw BuildError("the stub's entry point leaves no room for its build parameters");
    // ArchiveOffset is one 16-bit word, so a stub of 65,536 bytes or more cannot be recorded.
    if (stub.size() > 0xFFFF)
        throw BuildError("the archive would start at offset " + std::to_string(stub.size()) +
                         ", past the 65,535 the build parameters can hold");
    std::vector<uint8_t> out = stub;
    size_t at = entry - image_layout::BuildParametersSize;
    Set16(out, at + offsetof(BuildParameters, InstallerOriginalSize), info.installerOriginalSize);
    Set16(out, at + offsetof(BuildParameters, InstallerCompressedSize), info.installerCompressedSize);
    // The 32-bit CRC is split into two words, low word first.
    Set16(out, at + offsetof(BuildParameters, InstallerCrcLow), static_cast<uint16_t>(info.installerCrc));
    Set16(out, at + offsetof(BuildParameters, InstallerCrcHigh), static_cast<uint16_t>(info.installerCrc >> 16));
    Set16(out, at + offsetof(BuildParameters, ArchiveOffset), static_cast<uint16_t>(stub.size()));
    return out;
}

std::vector<uint8_t> MakeTestStub(const std::vector<uint8_t>& moduleImage, int method) {
    std::vector<uint8_t> module = Compress(moduleImage, method);

    LoaderHead head{};
    std::memcpy(head.Banner, "KEVRA Small\n", sizeof head.Banner);
    std::memcpy(head.RenText, "REN to KV.EXE", sizeof head.RenText);
    std::memcpy(head.CrcErrorText, "CRC Error\a", sizeof head.CrcErrorText);
    std::memcpy(head.SfxText, "SFX", sizeof head.SfxText);
    head.Module = {static_cast<uint32_t>(module.size()), static_cast<uint32_t>(moduleImage.size()),
                   Crc32(moduleImage.data(), moduleImage.size())};

    const size_t imageEnd = MzHeaderSize + sizeof head + TestStubCodeBytes;
    // Zero-filled, so any header fields, flags and BuildParameters that are not set stay 0.
    std::vector<uint8_t> out(imageEnd + module.size(), 0);
    out[0] = 'M';
    out[1] = 'Z';
    // Bytes in the last 512-byte page, then the page count; an image end of 600 gives 88 and 2.
    Set16(out, 2, static_cast<uint16_t>(imageEnd % 512));
    Set16(out, 4, static_cast<uint16_t>((imageEnd + 511) / 512));
    Set16(out, 8, MzHeaderSize / 16);
    Set16(out, 10, 0x0F00);  // minimum extra paragraphs
    Set16(out, 12, 0xFFFF);  // maximum extra paragraphs
    Set16(out, 14, 0xFFF0);  // SS: the prefix's segment
    Set16(out, 16, 0x0100);  // SP: the end of the prefix
    Set16(out, 20, static_cast<uint16_t>(0x100 + sizeof head));  // IP: right behind the head block
    Set16(out, 22, 0xFFF0);  // CS: the prefix's segment, image at offset 0x100
    Set16(out, 24, 0x001C);  // relocation table offset (no entries)
    std::memcpy(out.data() + MzHeaderSize, &head, sizeof head);
    std::memset(out.data() + MzHeaderSize + sizeof head, 0x90, TestStubCodeBytes);  // stands in for the Loader's code
    // The module sits after imageEnd, outside the load image that the page count describes.
    if (!module.empty()) std::memcpy(out.data() + imageEnd, module.data(), module.size());
    return out;
}

}  // namespace kevra::tool
