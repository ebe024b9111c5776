// dos_stub_link: assembles the DOS stub from the linked Loader image and
// ExtractorModule.
//
//   dos_stub_link LOADER.bin LOADER.sym MODULE.bin MODULE.sym STUB.bin SIZES.txt
//
// It compresses the module with the project's encoder, fills the Loader's
// module constants (compressed size, original size, CRC-32) and the layout
// record the entry code reads (data segment size, module code size), and
// writes the MZ header: no relocations, entry right behind the head block,
// SS:SP at the top of the data segment, a minimum allocation that covers the
// data segment and the code segment with the module's code. BuildParameters
// stay zero; the builder fills them for each file. SIZES.txt gets the sizes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/crc32.h"
#include "lib/encoder.h"
#include "loader/image_layout.h"
#include "loader/shared_context.h"
#include "platform/dos16/dos_registers.h"

namespace {

using image_layout::MzHeaderSize;
constexpr uint32_t StackSize = 4096;  // deepest chain: service call -> walk -> decoder -> DOS, with margin
constexpr uint32_t DataSegmentLimit = 0xFFF0;
constexpr uint32_t CodeSegmentLimit = 0x10000;

using Bytes = std::vector<uint8_t>;
using Symbols = std::map<std::string, uint32_t>;

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error(message); }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    if (!out.flush()) Fail("cannot write " + path);
}

// `nm` output: "VALUE TYPE NAME"; undefined symbols have no value.
Symbols ReadSymbols(const std::string& path) {
    std::ifstream in(path);
    if (!in) Fail("cannot read " + path);
    Symbols symbols;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string value, type, name;
        if (fields >> value >> type >> name) symbols[name] = static_cast<uint32_t>(std::stoul(value, nullptr, 16));
    }
    return symbols;
}

uint32_t Symbol(const Symbols& symbols, const std::string& name) {
    auto found = symbols.find(name);
    if (found == symbols.end()) Fail("symbol " + name + " missing");
    return found->second;
}

void Put16(Bytes& b, size_t at, uint32_t value) {
    b.at(at) = static_cast<uint8_t>(value);
    b.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void Put32(Bytes& b, size_t at, uint32_t value) {
    Put16(b, at, value & 0xFFFF);
    Put16(b, at + 2, value >> 16);
}

uint32_t Paragraphs(uint32_t bytes) { return (bytes + 15) / 16; }

int Run(char** argv) {
    Bytes image = ReadFile(argv[1]);
    const Symbols loader = ReadSymbols(argv[2]);
    const Bytes module = ReadFile(argv[3]);
    const Symbols moduleSymbols = ReadSymbols(argv[4]);

    // The image begins with the data segment at offset 0, so a data
    // symbol's value is its place in the image.
    const uint32_t head = Symbol(loader, "Head");
    const uint32_t headEnd = Symbol(loader, "HeadEnd");
    if (head + sizeof(LoaderHead) != headEnd) Fail("the head block is not the last thing before the code");
    const uint32_t entry = Symbol(loader, "DosEntry");
    const uint32_t codeShift = Symbol(loader, "CodeShiftParagraphs");
    if (codeShift * 16 + entry != headEnd) Fail("the entry point does not follow the head block");

    const uint32_t moduleCodeBase = Symbol(loader, "ModuleCodeBase");
    const uint32_t moduleDataBase = Symbol(loader, "ModuleDataBase");
    const uint32_t moduleCodeSize = Symbol(moduleSymbols, "ModuleCodeEnd") - moduleCodeBase;
    const uint32_t moduleDataEnd = Symbol(moduleSymbols, "ModuleDataEnd");
    if (module.size() < moduleCodeSize || moduleDataBase + (module.size() - moduleCodeSize) > moduleDataEnd)
        Fail("the module binary does not match its symbols");
    if (module.size() > WindowSize)
        Fail("the module (" + std::to_string(module.size()) + " bytes) is larger than the window it is decoded into");

    const uint32_t dataTop = (moduleDataEnd + StackSize + 15) & ~15u;
    if (dataTop > DataSegmentLimit)
        Fail("the data segment needs " + std::to_string(dataTop) + " bytes, more than one segment holds");
    const uint32_t codeEnd = moduleCodeBase + moduleCodeSize;
    if (codeEnd > CodeSegmentLimit)
        Fail("the code segment needs " + std::to_string(codeEnd) + " bytes, more than one segment holds");
    // The entry code runs on this stack before it moves the code out of the
    // way; its few words must land above the loaded image.
    if (dataTop < image.size() + 64) Fail("the initial stack would overlap the load image");

    const uint32_t layout = Symbol(loader, "Layout");
    Put16(image, layout + offsetof(DosLayout, DataParagraphs), dataTop / 16);
    Put16(image, layout + offsetof(DosLayout, ModuleCodeSize), moduleCodeSize);

    const Bytes packed = kevra::tool::Compress(module, 1);
    const uint32_t constants = head + offsetof(LoaderHead, Module);
    Put32(image, constants + offsetof(ModuleConstants, CompressedSize), static_cast<uint32_t>(packed.size()));
    Put32(image, constants + offsetof(ModuleConstants, OriginalSize), static_cast<uint32_t>(module.size()));
    Put32(image, constants + offsetof(ModuleConstants, Crc), kevra::tool::Crc32(module.data(), module.size()));

    const uint32_t loadImageEnd = MzHeaderSize + static_cast<uint32_t>(image.size());
    if (Symbol(loader, "LoadImageEndInFile") != loadImageEnd) Fail("the load image's end disagrees with the link");
    const uint32_t imageParagraphs = Paragraphs(static_cast<uint32_t>(image.size()));
    const uint32_t programParagraphs = dataTop / 16 + Paragraphs(codeEnd);  // from the load segment
    Bytes header(MzHeaderSize, 0);
    header[0] = 'M';
    header[1] = 'Z';
    Put16(header, 2, loadImageEnd % 512);
    Put16(header, 4, (loadImageEnd + 511) / 512);
    Put16(header, 8, MzHeaderSize / 16);
    Put16(header, 10, programParagraphs - imageParagraphs);  // minimum extra paragraphs
    Put16(header, 12, 0xFFFF);                                // maximum extra paragraphs
    Put16(header, 14, 0);                                     // SS: the load segment = DS
    Put16(header, 16, dataTop);                               // SP: the data segment's top
    Put16(header, 20, entry);                                 // IP
    Put16(header, 22, codeShift);                             // CS, relative to the load segment
    Put16(header, 24, 0x1C);                                  // relocation table offset, no entries
    if (image_layout::EntryFileOffset(header.data()) != MzHeaderSize + headEnd ||
        image_layout::LoadImageEnd(header.data()) != loadImageEnd)
        Fail("the MZ header does not describe the image");

    std::string stub(header.begin(), header.end());
    stub.append(image.begin(), image.end());
    stub.append(packed.begin(), packed.end());
    WriteFile(argv[5], stub);

    std::ostringstream sizes;
    // docs/layout.md names these lines instead of copying their figures.
    sizes << "MZ header + Loader image: " << loadImageEnd << " bytes (header " << MzHeaderSize << ", data " << headEnd
          << ", code " << image.size() - headEnd << ")\n"
          << "MZ header fields: last page " << loadImageEnd % 512 << ", pages " << (loadImageEnd + 511) / 512
          << ", minimum extra paragraphs " << programParagraphs - imageParagraphs << ", SP " << dataTop << ", IP "
          << entry << ", CS " << codeShift << "\n"
          << "ArchiveOffset behind the stub: " << loadImageEnd + packed.size() << "\n"
          << "compressed module: " << packed.size() << " bytes\n"
          << "decompressed module: " << module.size() << " bytes (code " << moduleCodeSize << ", data "
          << module.size() - moduleCodeSize << ")\n"
          << "data segment: " << dataTop << " bytes (Loader's zeroed variables at " << headEnd << ", module data at "
          << moduleDataBase << " to " << moduleDataEnd << ", stack " << StackSize << ")\n"
          << "code segment: " << codeEnd << " bytes (module code at " << moduleCodeBase << ")\n"
          << "memory asked of DOS: " << (0x10 + programParagraphs) * 16 << " bytes, " << 0x10 + programParagraphs
          << " paragraphs from the program segment prefix\n";
    WriteFile(argv[6], sizes.str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: dos_stub_link LOADER.bin LOADER.sym MODULE.bin MODULE.sym STUB.bin SIZES.txt\n");
        return 2;
    }
    try {
        return Run(argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "dos_stub_link: %s\n", e.what());
        return 1;
    }
}
