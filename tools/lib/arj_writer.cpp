/*
 * Builds the little-endian bytes of ARJ headers: a HeaderSpec is taken from a member, and its
 * basic header is the format's fixed record followed by the extra bytes and the NUL-terminated
 * name and comment, framed by the header id, its size, a CRC32, any extended headers and a closing
 * zero size. Garble XORs data with the password, and WriteArchive runs WriteArchiveTo into
 * in-memory volumes. The second part reads an existing archive's main header, checking its CRC, so
 * that the installer record can be found or replaced without touching the members behind it.
 */
#include "lib/arj_writer.h"

#include <algorithm>
#include <bit>
#include <deque>

#include "lib/streamed_archive.h"

namespace kevra::tool {

namespace {

// The low byte goes first, as throughout the format.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// The volumes of an archive written in memory.
class MemoryVolumes : public VolumeOutput {
public:
    // A deque keeps earlier sinks at the same address as more are added, so the references Open
    // has returned stay valid.
    ByteSink& Open(size_t) override { return sinks.emplace_back(); }
    std::deque<MemorySink> sinks;
};

}  // namespace

// The flags add the garbled and slash flags to the member's extra flags; the method comes from the
// argument, not from m.method.
HeaderSpec MemberHeaderSpec(const MemberSpec& m, uint8_t method, uint32_t compressedSize, uint32_t originalSize, uint32_t crc) {
    HeaderSpec h;
    h.flags = m.extraFlags;
    if (m.garbled) h.flags |= GarbledMember;
    if (m.storedName.find('/') != std::string::npos) h.flags |= PathsWithSlashes;
    h.method = method;
    h.fileType = m.fileType;
    h.garbleModifier = m.garbleModifier;
    h.time = m.dosTime;
    h.date = m.dosDate;
    h.compressedSize = compressedSize;
    h.originalSize = originalSize;
    h.crc = crc;
    h.fileSpecPosition = FileSpecPosition(m.storedName);
    h.accessMode = m.attributes;
    h.name = m.storedName;
    h.comment = m.comment;
    return h;
}

std::vector<uint8_t> BasicHeaderBytes(const HeaderSpec& h) {
    // The fixed part is the reader's own record, laid out by the format.
    static_assert(std::endian::native == std::endian::little, "the fixed part is copied as it lies in memory");
    BasicHeaderFields fixed{};
    // An explicit FirstHeaderSize wins; otherwise it covers the fixed part plus the extra bytes.
    fixed.FirstHeaderSize = h.firstHeaderSize ? *h.firstHeaderSize
                                              : static_cast<uint8_t>(SmallestFirstHeaderSize + h.extra.size());
    fixed.ArchiverVersion = h.archiverVersion;
    fixed.MinimumVersion = h.minimumVersion;
    fixed.HostSystem = h.hostSystem;
    fixed.Flags = h.flags;
    fixed.Method = h.method;
    fixed.FileType = h.fileType;
    fixed.GarbleModifier = h.garbleModifier;
    fixed.Time = h.time;
    fixed.Date = h.date;
    fixed.CompressedSize = h.compressedSize;
    fixed.OriginalSize = h.originalSize;
    fixed.Crc = h.crc;
    fixed.FileSpecPosition = h.fileSpecPosition;
    fixed.FileAccessMode = h.accessMode;
    fixed.HostData = h.hostData;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&fixed);
    // Only the first SmallestFirstHeaderSize bytes of the record are copied, and h.extra follows
    // them directly.
    std::vector<uint8_t> b(bytes, bytes + SmallestFirstHeaderSize);
    Append(b, h.extra);
    b.insert(b.end(), h.name.begin(), h.name.end());
    b.push_back(0);
    b.insert(b.end(), h.comment.begin(), h.comment.end());
    b.push_back(0);
    return b;
}

std::vector<uint8_t> BuildHeader(const HeaderSpec& h) {
    std::vector<uint8_t> basic = BasicHeaderBytes(h);
    std::vector<uint8_t> out;
    out.push_back(HeaderIdFirstByte);
    out.push_back(HeaderIdSecondByte);
    // The size counts the basic header alone, and the CRC below covers those same bytes, not the
    // id or the size field.
    Put16(out, static_cast<uint16_t>(basic.size()));
    Append(out, basic);
    Put32(out, Crc32(basic.data(), basic.size()));
    for (const std::vector<uint8_t>& ext : h.extendedHeaders) {
        Put16(out, static_cast<uint16_t>(ext.size()));
        Append(out, ext);
        Put32(out, Crc32(ext.data(), ext.size()));
    }
    // A zero size closes the list of extended headers.
    Put16(out, 0);
    return out;
}

// An id followed by a size of zero: a header with no body, and so no CRC.
std::vector<uint8_t> EndMarker() { return {HeaderIdFirstByte, HeaderIdSecondByte, 0x00, 0x00}; }

// Recomputes a header's CRC after bytes inside it changed; at() throws if the size field lies past
// the end, and the explicit check throws if the CRC would.
void FixHeaderCrc(std::vector<uint8_t>& archive, size_t headerOffset) {
    size_t size = archive.at(headerOffset + 2) | (archive.at(headerOffset + 3) << 8);
    size_t crcAt = headerOffset + 4 + size;
    if (crcAt + 4 > archive.size()) throw std::out_of_range("header runs past the archive");
    uint32_t crc = Crc32(archive.data() + headerOffset + 4, size);
    for (int i = 0; i < 4; ++i) archive[crcAt + i] = static_cast<uint8_t>(crc >> (8 * i));
}

std::vector<uint8_t> InstallerRecordData(const std::vector<uint8_t>& compressedInstaller) {
    std::vector<uint8_t> data(sizeof InstallerMarker + compressedInstaller.size());
    std::copy(InstallerMarker, InstallerMarker + sizeof InstallerMarker, data.begin());
    std::copy(compressedInstaller.begin(), compressedInstaller.end(), data.begin() + sizeof InstallerMarker);
    return data;
}

void Garble(std::vector<uint8_t>& data, const std::string& password, uint8_t modifier) {
    Garble(data.data(), data.size(), password, modifier, 0);
}

// Each byte is XORed with the password byte plus the modifier, mod 256; offset picks the starting
// password byte, so a piece garbled at its offset matches the whole member garbled at once. With
// "ab" and offset 3 it starts at 'b'. Applying it twice restores the data; an empty password
// leaves it unchanged.
void Garble(uint8_t* data, size_t size, const std::string& password, uint8_t modifier, uint64_t offset) {
    if (password.empty()) return;
    size_t k = static_cast<size_t>(offset % password.size());
    for (size_t j = 0; j < size; ++j) {
        data[j] ^= static_cast<uint8_t>(static_cast<uint8_t>(password[k]) + modifier);
        if (++k == password.size()) k = 0;
    }
}

// The offset of the name after its last slash: "DIR/FILE.BIN" gives 4, and a name without a slash
// gives 0.
uint16_t FileSpecPosition(const std::string& storedName) {
    size_t slash = storedName.rfind('/');
    return slash == std::string::npos ? 0 : static_cast<uint16_t>(slash + 1);
}

WrittenArchive WriteArchive(const ArchiveSpec& spec, unsigned threads) {
    MemoryVolumes volumes;
    WrittenArchive result = WriteArchiveTo(spec, volumes, threads);
    // The volumes come out in the order they were opened.
    for (MemorySink& sink : volumes.sinks) result.volumes.push_back(std::move(sink.bytes));
    return result;
}

}  // namespace kevra::tool

namespace kevra::tool {

namespace {

// The extended headers hold their contents only, without their size fields or CRCs.
struct MainHeaderView {
    size_t basicSize;
    std::vector<std::vector<uint8_t>> extended;
    size_t end;  // offset behind the closing size 0
};

// Checks the id, the range of the basic size and the basic header's CRC, and any truncation throws
// BuildError; the extended headers are collected without checking their CRCs.
MainHeaderView ReadMainHeader(const std::vector<uint8_t>& a) {
    auto get16 = [&](size_t at) -> size_t {
        if (at + 2 > a.size()) throw BuildError("the archive ends inside its main header");
        return a[at] | (a[at + 1] << 8);
    };
    if (get16(0) != HeaderId) throw BuildError("not an ARJ archive (it must begin with the bytes 60 EA)");
    MainHeaderView v{get16(2), {}, 0};
    if (v.basicSize == 0 || v.basicSize > MaxBasicHeaderSize) throw BuildError("the archive's main header is damaged");
    size_t at = 4 + v.basicSize;
    if (at + 4 > a.size()) throw BuildError("the archive ends inside its main header");
    uint32_t stored = a[at] | (a[at + 1] << 8) | (a[at + 2] << 16) | (static_cast<uint32_t>(a[at + 3]) << 24);
    if (stored != Crc32(a.data() + 4, v.basicSize)) throw BuildError("the archive's main header fails its CRC check");
    at += 4;
    // Reads size fields until a zero one; each header takes 2 bytes of size, its contents and 4
    // bytes of CRC.
    for (size_t size; (size = get16(at)) != 0;) {
        if (at + 2 + size + 4 > a.size()) throw BuildError("the archive ends inside its main header");
        v.extended.emplace_back(a.begin() + static_cast<long>(at + 2), a.begin() + static_cast<long>(at + 2 + size));
        at += 2 + size + 4;
    }
    v.end = at + 2;
    return v;
}

bool IsInstallerRecord(const std::vector<uint8_t>& ext) {
    return ext.size() >= sizeof InstallerMarker && std::equal(InstallerMarker, InstallerMarker + sizeof InstallerMarker, ext.begin());
}

}  // namespace

bool HasInstallerRecord(const std::vector<uint8_t>& archive) {
    MainHeaderView v = ReadMainHeader(archive);
    return std::any_of(v.extended.begin(), v.extended.end(), IsInstallerRecord);
}

// Writes a throwaway archive holding only the installer to obtain the record's bytes, then copies
// the original's id, size, basic header and CRC, writes the new record first and any other
// extended headers except old installer records with fresh CRCs, and appends everything after the
// main header unchanged.
WrittenArchive AttachInstaller(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& installer, uint8_t method) {
    MainHeaderView v = ReadMainHeader(archive);
    ArchiveSpec forRecord;
    forRecord.installer = installer;
    forRecord.installerMethod = method;
    WrittenArchive result = WriteArchive(forRecord);  // sizes checked and the record built the usual way
    std::vector<uint8_t> record;
    {
        const std::vector<uint8_t>& built = result.volumes[0];
        // Jumps over the id, size, basic header and CRC of the built archive; the code reads the
        // extended header found there as the installer record.
        size_t at = 4 + (built[2] | (built[3] << 8)) + 4;
        size_t size = built[at] | (built[at + 1] << 8);
        record.assign(built.begin() + static_cast<long>(at + 2), built.begin() + static_cast<long>(at + 2 + size));
    }
    // 4 + basicSize + 4 covers the id, the size, the basic header and its CRC, all copied
    // unchanged.
    std::vector<uint8_t> out(archive.begin(), archive.begin() + static_cast<long>(4 + v.basicSize + 4));
    std::vector<std::vector<uint8_t>> extended;
    extended.push_back(record);
    for (const std::vector<uint8_t>& ext : v.extended)
        if (!IsInstallerRecord(ext)) extended.push_back(ext);
    for (const std::vector<uint8_t>& ext : extended) {
        Put16(out, static_cast<uint16_t>(ext.size()));
        Append(out, ext);
        Put32(out, Crc32(ext.data(), ext.size()));
    }
    Put16(out, 0);
    out.insert(out.end(), archive.begin() + static_cast<long>(v.end), archive.end());
    result.volumes = {std::move(out)};
    return result;
}

}  // namespace kevra::tool
