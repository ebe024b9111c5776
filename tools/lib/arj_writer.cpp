#include "lib/arj_writer.h"

#include <algorithm>
#include <bit>

#include "lib/encoder.h"

namespace kevra::tool {

namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& more) { out.insert(out.end(), more.begin(), more.end()); }

// One piece of a member as it goes into a volume.
struct Piece {
    size_t offset;   // into the member's data
    size_t length;   // original bytes in this piece
    uint8_t method;
    std::vector<uint8_t> stored;  // compressed (or copied) and garbled bytes
};

std::vector<uint8_t> Encode(const uint8_t* data, size_t size, uint8_t method) {
    if (method == 0) return std::vector<uint8_t>(data, data + size);
    return Compress(data, size, method);
}

class ArchiveBuilder {
public:
    explicit ArchiveBuilder(const ArchiveSpec& spec) : spec_(spec) {}

    WrittenArchive Build() {
        WrittenArchive result;
        std::vector<uint8_t> installerRecord;
        if (!spec_.installer.empty()) {
            if (spec_.installer.size() > 0xFFFF)
                throw BuildError("installer of " + std::to_string(spec_.installer.size()) +
                                 " bytes: it must decompress to at most 65,535 bytes");
            if (spec_.installerMethod < FirstCompressedMethod || spec_.installerMethod > LastCompressedMethod)
                throw BuildError("installer method must be 1, 2 or 3");
            std::vector<uint8_t> packed = Compress(spec_.installer, spec_.installerMethod);
            if (packed.size() > 0xFFFF - InstallerMarkerSize)
                throw BuildError("installer compresses to " + std::to_string(packed.size()) +
                                 " bytes: at most 65,525 fit its record");
            installerRecord = InstallerRecordData(packed);
            result.installerOriginalSize = static_cast<uint16_t>(spec_.installer.size());
            result.installerCompressedSize = static_cast<uint16_t>(packed.size());
            result.installerCrc = Crc32(spec_.installer.data(), spec_.installer.size());
        }
        firstMainSize_ = MainHeader(installerRecord, false).size();
        laterMainSize_ = MainHeader({}, false).size();
        CheckBasicHeader(MainHeaderSpec({}, false), "archive name and comment");

        bodies_.emplace_back();
        used_ = firstMainSize_ + EndMarker().size();
        for (const MemberSpec& member : spec_.members) {
            AddMember(member);
            ++membersDone_;
            bytesBefore_ += member.data.size();
            Report(0);
        }

        for (size_t v = 0; v < bodies_.size(); ++v) {
            bool last = v + 1 == bodies_.size();
            std::vector<uint8_t> volume = MainHeader(v == 0 ? installerRecord : std::vector<uint8_t>{}, !last);
            Append(volume, bodies_[v]);
            Append(volume, EndMarker());
            result.volumes.push_back(std::move(volume));
        }
        return result;
    }

private:
    HeaderSpec MainHeaderSpec(const std::vector<uint8_t>& installerRecord, bool continues) const {
        HeaderSpec h;
        h.fileType = MainHeaderFileType;
        h.flags = continues ? ContinuesInNextVolume : 0;
        h.time = spec_.dosTime;
        h.date = spec_.dosDate;
        h.compressedSize = static_cast<uint32_t>(spec_.dosTime) | (static_cast<uint32_t>(spec_.dosDate) << 16);
        h.name = spec_.archiveName;
        h.comment = spec_.comment;
        if (!installerRecord.empty()) h.extendedHeaders.push_back(installerRecord);
        return h;
    }

    std::vector<uint8_t> MainHeader(const std::vector<uint8_t>& installerRecord, bool continues) const {
        return BuildHeader(MainHeaderSpec(installerRecord, continues));
    }

    static void CheckBasicHeader(const HeaderSpec& h, const std::string& what) {
        size_t size = BasicHeaderBytes(h).size();
        if (size > MaxBasicHeaderSize)
            throw BuildError(what + " too long: the header would take " + std::to_string(size) +
                             " bytes, at most 2600 fit");
    }

    HeaderSpec MemberHeader(const MemberSpec& m, const Piece& p, uint8_t splitFlags) const {
        HeaderSpec h = MemberHeaderSpec(m, p.method, static_cast<uint32_t>(p.stored.size()), static_cast<uint32_t>(p.length),
                                        Crc32(m.data.data() + p.offset, p.length));
        h.flags |= splitFlags;
        if (splitFlags & ContinuesFromPreviousVolume) {  // where this piece starts in the file
            Put32(h.extra, static_cast<uint32_t>(p.offset));
        }
        if (!h.extra.empty() && BasicHeaderBytes(h).size() > MaxBasicHeaderSize) h.extra.clear();  // optional; the name is not
        return h;
    }

    Piece MakePiece(const MemberSpec& m, size_t offset, size_t length) const {
        Piece p{offset, length, m.method, Encode(m.data.data() + offset, length, m.method)};
        if (spec_.storeWhenLarger && p.method != 0 && p.stored.size() > length) {
            p.method = 0;
            p.stored.assign(m.data.begin() + static_cast<long>(offset), m.data.begin() + static_cast<long>(offset + length));
        }
        if (m.garbled) Garble(p.stored, spec_.password, m.garbleModifier);
        return p;
    }

    void Emit(const MemberSpec& m, const Piece& p, uint8_t splitFlags) {
        std::vector<uint8_t> header = BuildHeader(MemberHeader(m, p, splitFlags));
        Append(bodies_.back(), header);
        Append(bodies_.back(), p.stored);
        used_ += header.size() + p.stored.size();
    }

    // The size limit of the volume being filled; 0 for no limit.
    size_t Limit() const {
        if (bodies_.size() == 1 && spec_.firstVolumeSize != 0) return spec_.firstVolumeSize;
        return spec_.volumeSize;
    }

    void NewVolume() {
        bodies_.emplace_back();
        used_ = laterMainSize_ + EndMarker().size();
    }

    size_t HeaderSize(const MemberSpec& m, uint8_t splitFlags) const {
        Piece none{0, 0, m.method, {}};
        return BuildHeader(MemberHeader(m, none, splitFlags)).size();
    }

    // The longest prefix of data[offset...] whose encoded piece takes at
    // most `room` bytes (compression is not monotone to the byte, so this
    // searches, guided by the ratio seen so far).
    Piece FitPiece(const MemberSpec& m, size_t offset, size_t length, size_t room, size_t wholeEncoded) const {
        if (m.method == 0) return MakePiece(m, offset, std::min(room, length));
        Piece best{offset, 0, m.method, {}};
        size_t fits = 0, fails = length;  // a prefix of `fails` bytes is known not to fit
        double ratio = static_cast<double>(wholeEncoded) / static_cast<double>(length);
        for (int attempt = 0; attempt < 16 && fails - fits > 1; ++attempt) {
            size_t guess = static_cast<size_t>(static_cast<double>(room) * 0.99 / std::max(ratio, 1e-6));
            if (guess <= fits || guess >= fails) guess = fits + (fails - fits) / 2;
            Piece p = MakePiece(m, offset, guess);
            ratio = static_cast<double>(p.stored.size()) / static_cast<double>(guess);
            if (p.stored.size() <= room) {
                fits = guess;
                best = std::move(p);
                if (room - best.stored.size() < 16 + room / 200) break;  // close enough
            } else {
                fails = guess;
            }
        }
        return best;
    }

    void AddMember(const MemberSpec& m) {
        if (m.method > LastCompressedMethod) throw BuildError("method " + std::to_string(m.method) + " cannot be written");
        if (m.garbled && spec_.password.empty())
            throw BuildError("member " + m.storedName + " is to be garbled but no password was given");
        CheckBasicHeader(MemberHeader(m, Piece{0, 0, m.method, {}}, 0),
                         "name and comment of " + m.storedName);
        size_t offset = 0;
        uint8_t continued = 0;
        bool emptyVolume = bodies_.back().empty();
        while (true) {
            size_t length = m.data.size() - offset;
            Piece whole = MakePiece(m, offset, length);
            size_t headerSize = HeaderSize(m, continued);
            if (Limit() == 0 || used_ + headerSize + whole.stored.size() <= Limit()) {
                Emit(m, whole, continued);
                return;
            }
            size_t splitHeader = HeaderSize(m, static_cast<uint8_t>(continued | ContinuesInNextVolume));
            size_t room = used_ + splitHeader < Limit() ? Limit() - used_ - splitHeader : 0;
            Piece piece = room > 0 ? FitPiece(m, offset, length, room, whole.stored.size()) : Piece{offset, 0, m.method, {}};
            if (piece.length == 0) {
                if (emptyVolume)
                    throw BuildError("volume size " + std::to_string(Limit()) +
                                     " is too small to hold a piece of " + m.storedName);
                NewVolume();
                emptyVolume = true;
                continue;
            }
            Emit(m, piece, static_cast<uint8_t>(continued | ContinuesInNextVolume));
            offset += piece.length;
            Report(offset);
            continued = ContinuesFromPreviousVolume;
            NewVolume();
            emptyVolume = true;
        }
    }

    void Report(uint64_t bytesOfCurrentMember) {
        if (spec_.progress) spec_.progress(membersDone_, bytesBefore_ + bytesOfCurrentMember);
    }

    const ArchiveSpec& spec_;
    size_t membersDone_ = 0;
    uint64_t bytesBefore_ = 0;  // of the members done
    std::vector<std::vector<uint8_t>> bodies_;
    size_t used_ = 0;
    size_t firstMainSize_ = 0, laterMainSize_ = 0;
};

}  // namespace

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
    Put16(out, static_cast<uint16_t>(basic.size()));
    Append(out, basic);
    Put32(out, Crc32(basic.data(), basic.size()));
    for (const std::vector<uint8_t>& ext : h.extendedHeaders) {
        Put16(out, static_cast<uint16_t>(ext.size()));
        Append(out, ext);
        Put32(out, Crc32(ext.data(), ext.size()));
    }
    Put16(out, 0);
    return out;
}

std::vector<uint8_t> EndMarker() { return {HeaderIdFirstByte, HeaderIdSecondByte, 0x00, 0x00}; }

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

void Garble(uint8_t* data, size_t size, const std::string& password, uint8_t modifier, uint64_t offset) {
    if (password.empty()) return;
    size_t k = static_cast<size_t>(offset % password.size());
    for (size_t j = 0; j < size; ++j) {
        data[j] ^= static_cast<uint8_t>(static_cast<uint8_t>(password[k]) + modifier);
        if (++k == password.size()) k = 0;
    }
}

uint16_t FileSpecPosition(const std::string& storedName) {
    size_t slash = storedName.rfind('/');
    return slash == std::string::npos ? 0 : static_cast<uint16_t>(slash + 1);
}

WrittenArchive WriteArchive(const ArchiveSpec& spec) { return ArchiveBuilder(spec).Build(); }

}  // namespace kevra::tool

namespace kevra::tool {

namespace {

struct MainHeaderView {
    size_t basicSize;
    std::vector<std::vector<uint8_t>> extended;
    size_t end;  // offset behind the closing size 0
};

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

WrittenArchive AttachInstaller(const std::vector<uint8_t>& archive, const std::vector<uint8_t>& installer, uint8_t method) {
    MainHeaderView v = ReadMainHeader(archive);
    ArchiveSpec forRecord;
    forRecord.installer = installer;
    forRecord.installerMethod = method;
    WrittenArchive result = WriteArchive(forRecord);  // sizes checked and the record built the usual way
    std::vector<uint8_t> record;
    {
        const std::vector<uint8_t>& built = result.volumes[0];
        size_t at = 4 + (built[2] | (built[3] << 8)) + 4;
        size_t size = built[at] | (built[at + 1] << 8);
        record.assign(built.begin() + static_cast<long>(at + 2), built.begin() + static_cast<long>(at + 2 + size));
    }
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
