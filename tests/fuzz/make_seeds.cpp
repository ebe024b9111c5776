// Writes the fuzz targets' starting corpora: archives made by the builder's
// own writer (every method, garbled, comments, directories, volumes, the
// installer record), compressed streams, command tails and loader files.
// Usage: make_seeds DIR; each target's seeds go to DIR/<target>/.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lib/arj_writer.h"
#include "lib/encoder.h"
#include "lib/sfx.h"
#include "loader/image_layout.h"
#include "loader/shared_context.h"

using namespace kevra::tool;
using Bytes = std::vector<uint8_t>;

namespace {

// Set from the program's one argument in main; every seed is written below it.
std::filesystem::path Root;
// Must equal the text the fuzz targets split an input's volumes on, or a multi-volume seed would
// reach them as one volume.
const std::string Separator = "@VOL@";

// Creates the target's directory on each call, so no target needs setting up first; a seed of the
// same name is replaced.
void Save(const std::string& target, const std::string& name, const Bytes& bytes) {
    std::filesystem::create_directories(Root / target);
    std::ofstream(Root / target / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
}

// A fixed linear congruential sequence makes the same seed give the same bytes on every run: each
// third byte is one of 'a' to 'd' taken from bits 16 and up of the state, the rest cycle through
// the 15-character text, so size 3 gives a letter, 'r', 'c'.
Bytes Sample(size_t size, unsigned seed) {
    Bytes data(size);
    unsigned x = seed;
    for (size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<uint8_t>(i % 3 == 0 ? 'a' + (x >> 16) % 4 : "archive member "[i % 15]);
    }
    return data;
}

// Every member gets the same DOS stamp: hour 12 in bits 11-15 is noon, and year 21 (1980 + 21),
// month 1 and day 1 make 2001-01-01.
MemberSpec Member(const std::string& name, size_t size, uint8_t method, unsigned seed) {
    MemberSpec m;
    m.storedName = name;
    m.data = Sample(size, seed);
    m.method = method;
    m.dosTime = 12 << 11;
    m.dosDate = (21 << 9) | (1 << 5) | 1;
    return m;
}

// Separators go only between volumes, so a one-volume archive comes back byte for byte.
Bytes Joined(const WrittenArchive& written) {
    Bytes all;
    for (size_t i = 0; i < written.volumes.size(); ++i) {
        if (i) all.insert(all.end(), Separator.begin(), Separator.end());
        all.insert(all.end(), written.volumes[i].begin(), written.volumes[i].end());
    }
    return all;
}

// Low byte first, as the fuzz input reader takes words: 0x1234 becomes 34 12.
void Put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low word first, so 0x12345678 becomes 78 56 34 12.
void Put32(Bytes& b, uint32_t v) {
    Put16(b, static_cast<uint16_t>(v));
    Put16(b, static_cast<uint16_t>(v >> 16));
}

// Each name becomes the prefix of that archive's seed file names.
std::vector<std::pair<std::string, ArchiveSpec>> Archives() {
    std::vector<std::pair<std::string, ArchiveSpec>> list;
    {
        ArchiveSpec s;
        // Methods 0 to 3 with sizes 700, 1000, 1300 and 1600 and generator seeds 1 to 4.
        for (uint8_t method = 0; method <= 3; ++method)
            s.members.push_back(Member("M" + std::to_string(method) + ".TXT", 700 + method * 300, method, method + 1));
        list.push_back({"methods", s});
    }
    {
        // One garbled member with a modifier and one stored garbled member without one, under the
        // same password.
        ArchiveSpec s;
        s.password = "PASS";
        MemberSpec a = Member("SECRET.TXT", 900, 1, 5);
        a.garbled = true;
        a.garbleModifier = 7;
        MemberSpec b = Member("STORED.TXT", 300, 0, 6);
        b.garbled = true;
        s.members = {a, b};
        list.push_back({"garbled", s});
    }
    {
        // A directory entry (file type 3, no data), a member carrying its own comment and an empty
        // member sit beside the archive comment.
        ArchiveSpec s;
        s.comment = "Archive comment\n";
        MemberSpec dir;
        dir.storedName = "DOCS";
        dir.fileType = 3;
        dir.method = 0;
        MemberSpec a = Member("DOCS/README.TXT", 400, 2, 8);
        a.comment = "member comment";
        s.members = {dir, a, Member("BIN/TOOL.EXE", 50, 3, 9), Member("EMPTY.TXT", 0, 1, 1)};
        list.push_back({"comments_dirs", s});
    }
    {
        ArchiveSpec s;
        // With 1200-byte volumes, the 3000-byte stored member cannot fit in one volume.
        s.volumeSize = 1200;
        s.members = {Member("BIG.DAT", 3000, 0, 10), Member("NEXT.TXT", 800, 1, 11)};
        list.push_back({"volumes", s});
    }
    {
        ArchiveSpec s;
        // An installer record in front of ordinary members.
        s.installer = Sample(1500, 12);
        s.members = {Member("SETUP.INI", 200, 1, 13), Member("DATA/FILE.BIN", 1000, 0, 14)};
        list.push_back({"installer", s});
    }
    {
        ArchiveSpec s;
        s.installer = Sample(800, 15);
        // An installer together with a 900-byte volume limit.
        s.volumeSize = 900;
        s.members = {Member("PART.DAT", 2000, 1, 16), Member("LAST.TXT", 100, 0, 17)};
        list.push_back({"installer_volumes", s});
    }
    return list;
}

}  // namespace

// Exits with 2 on a wrong argument count; otherwise writes every corpus and returns 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    Root = argv[1];

    for (const auto& [name, spec] : Archives()) {
        WrittenArchive written = WriteArchive(spec);
        Bytes joined = Joined(written);
        // fuzz_archive: a command choice byte, then the archive.
        for (uint8_t choice : {0, 1, 2, 3, 4, 5, 6, 7, 0x83}) {
            // The file name carries the choice in decimal, so 0x83 gives, for example,
            // methods_131.
            Bytes seed{choice};
            seed.insert(seed.end(), joined.begin(), joined.end());
            Save("archive", name + "_" + std::to_string(choice), seed);
        }
        // fuzz_service: the installer words, a walk of calls, the archive.
        if (!spec.installer.empty()) {
            // The installer's two 16-bit sizes and 32-bit CRC come from the writer's result, so
            // they agree with the archive behind them.
            Bytes seed;
            Put16(seed, written.installerOriginalSize);
            Put16(seed, written.installerCompressedSize);
            Put32(seed, written.installerCrc);
            // Each row is five bytes, the first one picking the call; only the first row has
            // non-zero argument bytes.
            const uint8_t calls[][5] = {
                {10, 0x00, 0x20, 0x10, 0x00}, {7, 0, 0, 0, 0}, {1, 0, 0, 0, 0},  {2, 0, 0, 0, 0},
                {3, 0, 0, 0, 0},              {4, 0, 0, 0, 0}, {9, 0, 0, 0, 0},  {12, 0, 0, 0, 0},
                {13, 0, 0, 0, 0},             {2, 0, 0, 0, 0}, {8, 0, 0, 0, 0},  {11, 0, 0, 0, 0},
                {9, 0, 0, 0, 0},              {6, 0, 0, 0, 0}, {14, 0, 0, 0, 0}, {1, 0, 0, 0, 0},
            };
            // The row count, 16 here, is written as one byte ahead of the rows.
            seed.push_back(static_cast<uint8_t>(sizeof calls / sizeof calls[0]));
            for (const auto& c : calls) seed.insert(seed.end(), c, c + 5);
            seed.push_back(2);
            seed.push_back(0);
            seed.push_back(0);
            seed.insert(seed.end(), joined.begin(), joined.end());
            Save("service", name, seed);
        }
    }

    // fuzz_engine: flags, OriginalSize, CompressedLeft's change, the stream.
    for (int method = 1; method <= 3; ++method) {
        // Sizes cover an empty stream, a single byte, a short stream and one long enough for many
        // matches.
        for (size_t size : {size_t{0}, size_t{1}, size_t{500}, size_t{30000}}) {
            // Seeding with size plus method gives each stream different data.
            Bytes data = Sample(size, static_cast<unsigned>(size + method));
            Bytes stream = Compress(data, method);
            // The flags byte, then OriginalSize, then a zero change to CompressedLeft.
            Bytes seed{0x04};
            Put32(seed, static_cast<uint32_t>(size));
            Put16(seed, 0);
            seed.insert(seed.end(), stream.begin(), stream.end());
            Save("engine", "m" + std::to_string(method) + "_" + std::to_string(size), seed);
        }
    }

    // fuzz_engine_differential: flags, OriginalSize, CompressedLeft's change,
    // the first read's limit, the stream; streams across the window's end.
    for (int method = 1; method <= 3; ++method) {
        // 70000 bytes is more than a 16-bit count can hold, so the output runs past that bound.
        for (size_t size : {size_t{500}, size_t{30000}, size_t{70000}}) {
            Bytes data = Sample(size, static_cast<unsigned>(size + method));
            Bytes stream = Compress(data, method);
            // Unlike the engine seeds the flags are 0, and a second zero word follows for the
            // first read's limit.
            Bytes seed{0x00};
            Put32(seed, static_cast<uint32_t>(size));
            Put16(seed, 0);
            Put16(seed, 0);
            seed.insert(seed.end(), stream.begin(), stream.end());
            Save("engine_differential", "m" + std::to_string(method) + "_" + std::to_string(size), seed);
        }
    }

    // fuzz_command_line: PSP tails.
    const char* tails[] = {" -x -y OUT\\ *.TXT", " /v", " -e -gsecret C:\\DEST\\ A:B\\*.* X", " -t -i -3 -c -f",
                           " -", " -g", " -l -n -u -p *.* DIR\\NAME", ""};
    int n = 0;
    for (const char* t : tails) {
        // A length byte that excludes the closing carriage return, then the text; the empty tail
        // gives just 0 and '\r'.
        Bytes seed{static_cast<uint8_t>(std::strlen(t))};
        seed.insert(seed.end(), t, t + std::strlen(t));
        seed.push_back('\r');
        Save("command_line", "tail" + std::to_string(n++), seed);
    }

    // fuzz_loader: module constants, image end, flags, the file.
    Bytes module = Sample(4000, 21);
    for (int method = 1; method <= 3; ++method) {
        Bytes stub = MakeTestStub(module, method);
        // The loader head is read from the bytes just in front of the entry point, so its
        // constants match the stub being seeded.
        uint32_t entry = image_layout::EntryFileOffset(stub.data());
        LoaderHead head;
        std::memcpy(&head, stub.data() + entry - sizeof head, sizeof head);
        Bytes seed;
        Put32(seed, head.Module.CompressedSize);
        Put32(seed, head.Module.OriginalSize);
        Put32(seed, head.Module.Crc);
        Put16(seed, static_cast<uint16_t>(image_layout::LoadImageEnd(stub.data())));
        seed.push_back(0);
        seed.insert(seed.end(), stub.begin(), stub.end());
        seed.insert(seed.end(), {0x60, 0xEA, 0x00, 0x00});
        Save("loader", "stub_m" + std::to_string(method), seed);
    }
    return 0;
}
