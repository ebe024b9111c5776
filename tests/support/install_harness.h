// Installation mode in-process: a self-extracting file's archive on the
// in-memory DOS with BuildParameters as the builder fills them in, and a
// test installer that runs as the EXEC'd child and calls the service
// dispatcher directly with AH values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "support/extractor_harness.h"
#include "install/service.h"
#include "lib/encoder.h"

namespace install_harness {

using namespace extractor_harness;
using kevra::tool::WrittenArchive;

// The installation program's bytes matter only to the unpacking and its CRC.
inline std::vector<uint8_t> InstallerProgram() { return Sample(3000, 7); }

inline void SetBuildParameters(uint16_t originalSize, uint16_t compressedSize, uint32_t crc) {
    Head.Build = {originalSize, compressedSize, static_cast<uint16_t>(crc), static_cast<uint16_t>(crc >> 16),
                  static_cast<uint16_t>(ImageBytes)};
}

// Writes the archive (with the test installer unless one is given) and puts
// it behind the image stand-in; returns what the writer reported.
inline WrittenArchive PutSelfExtracting(ArchiveSpec spec) {
    if (spec.installer.empty()) spec.installer = InstallerProgram();
    WrittenArchive written = kevra::tool::WriteArchive(spec);
    PutVolumes(written.volumes);
    SetBuildParameters(written.installerOriginalSize, written.installerCompressedSize, written.installerCrc);
    return written;
}

// A hand-made archive: a main header with the given extended headers, then
// `rest` (member headers and data, the end marker).
inline void PutHandMade(const std::vector<std::vector<uint8_t>>& extendedHeaders, const std::vector<uint8_t>& rest) {
    kevra::tool::HeaderSpec main;
    main.fileType = MainHeaderFileType;
    main.name = "SETUP.ARJ";
    main.extendedHeaders = extendedHeaders;
    std::vector<uint8_t> archive = kevra::tool::BuildHeader(main);
    archive.insert(archive.end(), rest.begin(), rest.end());
    PutVolumes({archive});
}

// The installer record's data for the test installer; sets BuildParameters.
inline std::vector<uint8_t> InstallerRecord() {
    std::vector<uint8_t> program = InstallerProgram();
    std::vector<uint8_t> packed = kevra::tool::Compress(program, 1);
    SetBuildParameters(static_cast<uint16_t>(program.size()), static_cast<uint16_t>(packed.size()),
                       kevra::tool::Crc32(program.data(), program.size()));
    return kevra::tool::InstallerRecordData(packed);
}

// One far call of the installer.
inline ServiceRegisters Service(uint8_t function, uint16_t cx = 0, uint16_t dx = 0) {
    ServiceRegisters r{static_cast<uint16_t>(function << 8), cx, dx, nullptr};
    ServiceDispatch(r);
    return r;
}

inline int16_t Code(uint8_t function) { return static_cast<int16_t>(Service(function).AX); }

struct ExecCall {
    std::string Path;
    std::vector<uint8_t> Tail;
    std::vector<uint8_t> Program;  // the temporary file's bytes while the child runs
};

// Runs installation mode (blank command tail); `installer` is the child's
// body. Returns the module's outcome; `exec` tells what EXEC was given.
inline Outcome RunInstaller(const std::function<void()>& installer, ExecCall* exec = nullptr,
                            bool execSucceeds = true) {
    memdos::Current().OnExec = [=](const std::string& path, const uint8_t* tail) {
        if (exec) {
            exec->Path = path;
            exec->Tail.assign(tail, tail + 2 + tail[0]);
            const memdos::File* f = memdos::FindFile(path);
            exec->Program = f ? f->Data : std::vector<uint8_t>{};
        }
        if (execSucceeds && installer) installer();
        return execSucceeds;
    };
    return RunModule("");
}

// The output file a test installer writes to, as a handle for SetARJOutputHandle.
inline uint16_t CreateOutput(const char* path = "C:\\OUT.BIN") { return dos::Create(path, 0x20).Value; }

inline size_t OutputSize(const char* path = "C:\\OUT.BIN") {
    const memdos::File* f = memdos::FindFile(path);
    return f ? f->Data.size() : 0;
}

}  // namespace install_harness
