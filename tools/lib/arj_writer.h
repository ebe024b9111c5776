// Writes ARJ archives: main header (with the installer record among its
// extended headers), member headers and data, end marker; members garbled
// and split over volumes on request. Also the low-level pieces tests use to
// craft damaged archives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "format/arj_format.h"
#include "lib/crc32.h"

namespace kevra::tool {

// A problem with what was asked for (a name that does not fit, a size past a
// limit); the message is meant for the user.
class BuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct MemberSpec {
    std::string storedName;  // bytes as stored (code page 437), "/" between directories
    std::vector<uint8_t> data;
    std::string sourcePath;  // when set, the data is read from this file as it is written
    uint8_t method = 1;  // 0 stored, 1-3 compressed
    uint16_t dosTime = 0, dosDate = 0;
    uint16_t attributes = 0x20;
    uint8_t fileType = 0;  // 0 binary, 1 text, 3 directory
    std::string comment;
    bool garbled = false;
    uint8_t garbleModifier = 0;
    uint8_t extraFlags = 0;  // OR-ed into the header flags, e.g. BackupMember
};

struct ArchiveSpec {
    std::string archiveName = "ARCHIVE.ARJ";
    std::string comment;
    uint16_t dosTime = 0, dosDate = 0;  // the archive's own stamp in the main header
    std::vector<MemberSpec> members;
    std::string password;       // key for garbled members
    uint32_t volumeSize = 0;    // largest volume in bytes; 0: a single volume
    uint32_t firstVolumeSize = 0;  // the first volume's limit when it differs (room left for a stub)
    bool storeWhenLarger = false;  // a member that compression makes larger is stored
    std::vector<uint8_t> installer;  // empty: no installer record
    uint8_t installerMethod = 1;
    // Told, as the members go in, how many are done and how many of their
    // bytes (a member split over volumes counts piece by piece).
    std::function<void(size_t membersDone, uint64_t bytesDone)> progress;
};

struct WrittenArchive {
    std::vector<std::vector<uint8_t>> volumes;  // [0] first, then .A01, .A02 ...
    uint16_t installerOriginalSize = 0;
    uint16_t installerCompressedSize = 0;
    uint32_t installerCrc = 0;
};

// The archive in memory, written by the archive writer (streamed_archive.h)
// with `threads` encoding threads; the bytes are the same for any number.
WrittenArchive WriteArchive(const ArchiveSpec& spec, unsigned threads = 1);

// One header's fields, written as given (nothing is checked, so that tests
// can build headers the reader must refuse).
struct HeaderSpec {
    std::optional<uint8_t> firstHeaderSize;  // default 30 + extra.size()
    uint8_t archiverVersion = WrittenArchiverVersion;
    uint8_t minimumVersion = WrittenMinimumVersion;
    uint8_t hostSystem = MsDosHost;
    uint8_t flags = 0;
    uint8_t method = 0;
    uint8_t fileType = 0;
    uint8_t garbleModifier = 0;
    uint16_t time = 0, date = 0;
    uint32_t compressedSize = 0, originalSize = 0, crc = 0;
    uint16_t fileSpecPosition = 0;
    uint16_t accessMode = 0;
    uint16_t hostData = 0;
    std::vector<uint8_t> extra;  // fixed-part bytes behind offset 30
    std::string name, comment;
    std::vector<std::vector<uint8_t>> extendedHeaders;  // data of each; size and CRC are added
};

// Header id, basic header size, basic header, its CRC-32, the extended
// headers (size, data, CRC-32 each) and the closing size 0.
std::vector<uint8_t> BuildHeader(const HeaderSpec& header);

// The basic header's bytes alone (what the header's CRC covers).
std::vector<uint8_t> BasicHeaderBytes(const HeaderSpec& header);

// The end-of-archive header: 0x60 0xEA 0x00 0x00.
std::vector<uint8_t> EndMarker();

// Recomputes the CRC-32 of the basic header starting at headerOffset (the
// offset of its header id), after a test changed its bytes.
void FixHeaderCrc(std::vector<uint8_t>& archive, size_t headerOffset);

// The installer record's data (marker, then the compressed program), as
// carried in an extended header of the main header.
std::vector<uint8_t> InstallerRecordData(const std::vector<uint8_t>& compressedInstaller);

// XORs data in place with (password[j % length] + modifier) mod 256.
void Garble(std::vector<uint8_t>& data, const std::string& password, uint8_t modifier);
// The same for `size` bytes that lie at `offset` in the member's data.
void Garble(uint8_t* data, size_t size, const std::string& password, uint8_t modifier, uint64_t offset);

// The header of a member's data with the given figures (no volume flags).
HeaderSpec MemberHeaderSpec(const MemberSpec& m, uint8_t method, uint32_t compressedSize, uint32_t originalSize,
                            uint32_t crc);

// The name part's offset in a stored name: behind its last "/".
uint16_t FileSpecPosition(const std::string& storedName);

}  // namespace kevra::tool

namespace kevra::tool {

// An existing archive (its first volume) with the installer record put
// among its main header's extended headers, replacing any record already
// there. The installer words are returned as WriteArchive returns them.
// Throws BuildError when the archive's main header cannot be read.
WrittenArchive AttachInstaller(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& installer, uint8_t method);

// Whether an existing archive's main header carries an installer record.
bool HasInstallerRecord(const std::vector<uint8_t>& archive);

}  // namespace kevra::tool
