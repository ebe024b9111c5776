#include "lib/streamed_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>

#include "lib/crc32.h"
#include "lib/encoder.h"
#include "lib/encoder_pool.h"
#include "platform/host/archive_search.h"

namespace kevra::tool {

namespace {

constexpr uint64_t LargestMember = 0xFFFFFFFFu;  // the headers' 32-bit sizes

// What a member's file looked like when it was opened; any change while it
// is read (or read again) means the archive would not hold one version of it.
struct SourceStamp {
    uint64_t size = 0;
    int64_t seconds = 0, nanoseconds = 0;
    bool operator==(const SourceStamp&) const = default;
};

BuildError ChangedWhileRead(const MemberSpec& m) {
    return BuildError(m.sourcePath + ": the file changed while it was being read; pack it again when it stays the same");
}

// A member's data, from its file or from memory, read at any offset.
class MemberSource {
public:
    explicit MemberSource(const MemberSpec& m) : member_(m) {
        if (m.sourcePath.empty()) {
            stamp_.size = m.data.size();
        } else {
            fd_ = ::open(m.sourcePath.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd_ < 0) throw BuildError("cannot read " + m.sourcePath + ": " + std::strerror(errno));
            stamp_ = CurrentStamp();
        }
        if (stamp_.size > LargestMember) throw BuildError(Name() + " is larger than 4 GB, which ARJ cannot hold");
    }
    ~MemberSource() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemberSource(const MemberSource&) = delete;
    MemberSource& operator=(const MemberSource&) = delete;

    uint64_t Size() const { return stamp_.size; }
    const SourceStamp& Stamp() const { return stamp_; }

    // Appends the `size` bytes at `offset` to `out`.
    void Read(uint64_t offset, size_t size, std::vector<uint8_t>& out) const {
        const size_t at = out.size();
        out.resize(at + size);
        if (member_.sourcePath.empty()) {
            if (size != 0) std::memcpy(out.data() + at, member_.data.data() + offset, size);  // an empty member has no data pointer
            return;
        }
        const ssize_t n = archivesearch::ReadFully(fd_, out.data() + at, size, offset);
        if (n < 0) throw BuildError("cannot read " + member_.sourcePath + ": " + std::strerror(errno));
        if (static_cast<size_t>(n) < size) throw ChangedWhileRead(member_);  // it became shorter
    }

    // Throws when the file no longer has the size and time stamp it was opened with.
    void CheckUnchanged() const {
        if (fd_ >= 0 && !(CurrentStamp() == stamp_)) throw ChangedWhileRead(member_);
    }

private:
    SourceStamp CurrentStamp() const {
        struct stat info {};
        if (::fstat(fd_, &info) != 0) throw BuildError("cannot read " + member_.sourcePath + ": " + std::strerror(errno));
        return {static_cast<uint64_t>(info.st_size), info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }
    std::string Name() const { return member_.sourcePath.empty() ? member_.storedName : member_.sourcePath; }

    const MemberSpec& member_;
    int fd_ = -1;
    SourceStamp stamp_;
};

// A piece of a member's data on its way into the archive: its history
// (earlier bytes of the same piece) and bytes, and for a compressed member
// the job encoding it, which must let go of the bytes before they go.
struct Segment {
    explicit Segment(EncoderPool& pool) : pool(pool) {}
    ~Segment() {
        if (job) pool.Drop(job);
    }
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;

    EncoderPool& pool;
    size_t member = 0;
    uint64_t offset = 0;  // of its first byte in the member
    std::vector<uint8_t> input;
    size_t historySize = 0;
    bool last = false;  // the member's last
    SourceStamp stamp;
    EncoderPool::Ticket job;

    const uint8_t* Data() const { return input.data() + historySize; }
    size_t Size() const { return input.size() - historySize; }
};

// Reads the members' segments in archive order and hands them to the pool,
// a bounded number ahead of the one the writer takes.
class SegmentReader {
public:
    SegmentReader(const ArchiveSpec& spec, EncoderPool& pool)
        : spec_(spec), pool_(pool), ahead_(pool.Threads() == 1 ? 1 : 3 * pool.Threads()) {}

    // The next segment in archive order.
    std::unique_ptr<Segment> Next() {
        Fill();
        if (queue_.empty()) throw std::logic_error("the writer asked for data past the last member");
        std::unique_ptr<Segment> next = std::move(queue_.front());
        queue_.pop_front();
        Fill();
        return next;
    }

    // Continues with a piece of `member` that begins at `offset` (the
    // history is that piece's alone); what was read ahead is dropped.
    void Restart(size_t member, uint64_t offset) {
        queue_.clear();
        if (member != member_) source_.reset();
        member_ = member;
        offset_ = offset;
        history_.clear();
    }

private:
    void Fill() {
        while (queue_.size() < ahead_ && member_ < spec_.members.size()) queue_.push_back(Read());
    }

    std::unique_ptr<Segment> Read() {
        const MemberSpec& m = spec_.members[member_];
        if (!source_) source_ = std::make_unique<MemberSource>(m);
        auto s = std::make_unique<Segment>(pool_);
        s->member = member_;
        s->offset = offset_;
        s->stamp = source_->Stamp();
        const size_t size = static_cast<size_t>(std::min<uint64_t>(SegmentSize, source_->Size() - offset_));
        s->input = history_;
        s->historySize = history_.size();
        source_->Read(offset_, size, s->input);
        offset_ += size;
        s->last = offset_ == source_->Size();
        if (s->last) source_->CheckUnchanged();
        if (m.method != 0 && size > 0) s->job = pool_.Submit(s->input, s->historySize, m.method);
        if (s->last) {
            ++member_;
            offset_ = 0;
            history_.clear();
            source_.reset();
        } else {
            const size_t keep = std::min<size_t>(s->input.size(), WindowSize);
            history_.assign(s->input.end() - static_cast<std::ptrdiff_t>(keep), s->input.end());
        }
        return s;
    }

    const ArchiveSpec& spec_;
    EncoderPool& pool_;
    const size_t ahead_;
    std::deque<std::unique_ptr<Segment>> queue_;
    size_t member_ = 0;
    uint64_t offset_ = 0;
    std::vector<uint8_t> history_;
    std::unique_ptr<MemberSource> source_;
};

// How a piece ended: its length, and whether the member ended with it (or
// the volume was full).
struct PieceEnd {
    uint64_t length = 0;
    bool memberEnded = false;
};

class ArchiveWriter {
public:
    ArchiveWriter(const ArchiveSpec& spec, VolumeOutput& output, unsigned threads)
        : spec_(spec), output_(output), pool_(threads), reader_(spec, pool_) {}

    WrittenArchive Write() {
        WrittenArchive result = InstallerRecord();
        CheckBasicHeader(MainHeaderSpec(false, false), "archive name and comment");
        OpenVolume();
        for (size_t i = 0; i < spec_.members.size(); ++i) AddMember(i);
        CloseVolume(false);
        return result;
    }

private:
    WrittenArchive InstallerRecord() {
        WrittenArchive result;
        if (spec_.installer.empty()) return result;
        if (spec_.installer.size() > 0xFFFF)
            throw BuildError("installer of " + std::to_string(spec_.installer.size()) +
                             " bytes: it must decompress to at most 65,535 bytes");
        if (spec_.installerMethod < FirstCompressedMethod || spec_.installerMethod > LastCompressedMethod)
            throw BuildError("installer method must be 1, 2 or 3");
        std::vector<uint8_t> packed = Compress(spec_.installer, spec_.installerMethod);
        if (packed.size() > 0xFFFF - InstallerMarkerSize)
            throw BuildError("installer compresses to " + std::to_string(packed.size()) + " bytes: at most 65,525 fit its record");
        installerRecord_ = InstallerRecordData(packed);
        result.installerOriginalSize = static_cast<uint16_t>(spec_.installer.size());
        result.installerCompressedSize = static_cast<uint16_t>(packed.size());
        result.installerCrc = Crc32(spec_.installer.data(), spec_.installer.size());
        return result;
    }

    HeaderSpec MainHeaderSpec(bool first, bool continues) const {
        HeaderSpec h;
        h.fileType = MainHeaderFileType;
        h.flags = continues ? ContinuesInNextVolume : 0;
        h.time = spec_.dosTime;
        h.date = spec_.dosDate;
        h.compressedSize = static_cast<uint32_t>(spec_.dosTime) | (static_cast<uint32_t>(spec_.dosDate) << 16);
        h.name = spec_.archiveName;
        h.comment = spec_.comment;
        if (first && !installerRecord_.empty()) h.extendedHeaders.push_back(installerRecord_);
        return h;
    }

    static void CheckBasicHeader(const HeaderSpec& h, const std::string& what) {
        size_t size = BasicHeaderBytes(h).size();
        if (size > MaxBasicHeaderSize)
            throw BuildError(what + " too long: the header would take " + std::to_string(size) + " bytes, at most 2600 fit");
    }

    // The header of a piece beginning at `offset`; a continued piece says
    // where, when its header has room for that.
    static HeaderSpec PieceHeader(const MemberSpec& m, uint8_t method, uint64_t stored, uint64_t original, uint32_t crc,
                                  uint8_t splitFlags, uint64_t offset) {
        HeaderSpec h = MemberHeaderSpec(m, method, static_cast<uint32_t>(stored), static_cast<uint32_t>(original), crc);
        h.flags |= splitFlags;
        if (splitFlags & ContinuesFromPreviousVolume) {
            for (int i = 0; i < 4; ++i) h.extra.push_back(static_cast<uint8_t>(offset >> (8 * i)));
        }
        if (!h.extra.empty() && BasicHeaderBytes(h).size() > MaxBasicHeaderSize) h.extra.clear();  // optional; the name is not
        return h;
    }

    // ---- volumes

    void OpenVolume() {
        sink_ = &output_.Open(volume_);
        mainHeaderAt_ = sink_->Size();
        std::vector<uint8_t> main = BuildHeader(MainHeaderSpec(volume_ == 0, false));
        sink_->Write(main);
        used_ = main.size() + EndMarker().size();
        piecesInVolume_ = 0;
    }

    void CloseVolume(bool continues) {
        sink_->Write(EndMarker());
        if (continues) sink_->WriteAt(mainHeaderAt_, BuildHeader(MainHeaderSpec(volume_ == 0, true)));
    }

    void NextVolume() {
        CloseVolume(true);
        ++volume_;
        OpenVolume();
    }

    // The size limit of the volume being filled; 0 for none.
    uint64_t Limit() const { return volume_ == 0 && spec_.firstVolumeSize != 0 ? spec_.firstVolumeSize : spec_.volumeSize; }

    // ---- members

    void AddMember(size_t index) {
        const MemberSpec& m = spec_.members[index];
        if (m.method > LastCompressedMethod) throw BuildError("method " + std::to_string(m.method) + " cannot be written");
        if (m.garbled && spec_.password.empty())
            throw BuildError("member " + m.storedName + " is to be garbled but no password was given");
        CheckBasicHeader(PieceHeader(m, m.method, 0, 0, 0, 0, 0), "name and comment of " + m.storedName);
        uint64_t offset = 0;
        uint8_t continued = 0;
        std::optional<SourceStamp> stamp;
        while (true) {
            const bool emptyVolume = piecesInVolume_ == 0;
            PieceEnd end = WritePiece(index, offset, continued, stamp);
            offset += end.length;
            if (end.memberEnded) break;
            if (end.length == 0 && emptyVolume)
                throw BuildError("volume size " + std::to_string(Limit()) + " is too small to hold a piece of " + m.storedName);
            if (end.length > 0) continued = ContinuesFromPreviousVolume;
            NextVolume();
            reader_.Restart(index, offset);
        }
        ++membersDone_;
        bytesBefore_ += offset;
        Report(0);
    }

    // Writes the piece of member `index` that begins at `offset`: as much
    // of the member as the volume has room for. `stamp` is the member's
    // source as its first piece found it.
    PieceEnd WritePiece(size_t index, uint64_t offset, uint8_t continued, std::optional<SourceStamp>& stamp) {
        const MemberSpec& m = spec_.members[index];
        const std::vector<uint8_t> draft = BuildHeader(PieceHeader(m, m.method, 0, 0, 0, continued, offset));
        const uint64_t limit = Limit();
        if (limit != 0 && used_ + draft.size() > limit) return {};
        const uint64_t room = limit != 0 ? limit - used_ - draft.size() : UINT64_MAX;
        const uint64_t headerAt = sink_->Size();
        sink_->Write(draft);
        const uint64_t dataAt = sink_->Size();

        static const EncodedBits NoBits;
        Piece piece{*this, m};
        bool ended = false;
        while (!ended) {
            std::unique_ptr<Segment> s = reader_.Next();
            if (s->member != index || s->offset != offset + piece.original)
                throw std::logic_error("the archive writer lost its place in " + m.storedName);
            if (!stamp) stamp = s->stamp;
            if (!(s->stamp == *stamp)) throw ChangedWhileRead(m);
            const EncodedBits& bits = s->job ? pool_.Wait(s->job) : NoBits;
            if (!piece.Take(*s, bits, room)) {
                piece.TakePrefix(*s, bits, room);
                break;
            }
            ended = s->last;
            Report(offset + piece.original);
        }
        if (!ended && piece.original == 0) {
            sink_->Truncate(headerAt);
            return {};
        }
        piece.Finish();
        uint8_t method = m.method;
        if (spec_.storeWhenLarger && method != 0 && piece.stored > piece.original) {
            sink_->Truncate(dataAt);
            piece.Restore(offset, *stamp);
            method = 0;
        }
        if (piece.stored > LargestMember) throw BuildError(m.storedName + " takes more than 4 GB in the archive, which ARJ cannot hold");
        const uint8_t split = static_cast<uint8_t>(continued | (ended ? 0 : ContinuesInNextVolume));
        sink_->WriteAt(headerAt, BuildHeader(PieceHeader(m, method, piece.stored, piece.original, ~piece.crc, split, offset)));
        used_ += draft.size() + piece.stored;
        ++piecesInVolume_;
        return {piece.original, ended};
    }

    // One piece's data as it is written: its segments joined (or copied),
    // garbled, and its figures.
    struct Piece {
        ArchiveWriter& writer;
        const MemberSpec& m;
        SegmentJoiner joiner;
        std::vector<uint8_t> out;
        uint64_t original = 0, stored = 0;
        uint32_t crc = 0xFFFFFFFFu;

        bool Compressed() const { return m.method != 0; }
        uint64_t BytesWith(const EncodedBits& bits, size_t storedSize) const {
            return Compressed() ? (joiner.BitsIfLast(bits) + 7) / 8 : stored + storedSize;
        }

        // Adds the whole segment when it fits in `room` bytes.
        bool Take(const Segment& s, const EncodedBits& bits, uint64_t room) {
            if (BytesWith(bits, s.Size()) > room) return false;
            Add(s.Data(), s.Size(), bits);
            return true;
        }

        // Adds the longest start of the segment (whose whole encoding is
        // `whole`) that fits.
        void TakePrefix(const Segment& s, const EncodedBits& whole, uint64_t room) {
            if (!Compressed()) {
                Add(s.Data(), static_cast<size_t>(room - stored), {});
                return;
            }
            // Compression is not monotone to the byte, so this searches,
            // guided by the ratio seen so far, and stops close enough.
            const uint64_t available = room * 8 - joiner.BitCount();
            size_t fits = 0, fails = s.Size();
            EncodedBits best;
            double ratio = static_cast<double>(whole.bitCount) / 8 / static_cast<double>(s.Size());
            for (int attempt = 0; attempt < 16 && fails - fits > 1; ++attempt) {
                size_t guess = static_cast<size_t>(static_cast<double>(available) / 8 * 0.99 / std::max(ratio, 1e-6));
                if (guess <= fits || guess >= fails) guess = fits + (fails - fits) / 2;
                EncodedBits bits = EncodeSegment(s.input.data(), s.historySize, guess, m.method);
                ratio = static_cast<double>(bits.bitCount) / 8 / static_cast<double>(guess);
                const uint64_t used = joiner.BitsIfLast(bits) - joiner.BitCount();
                if (used <= available) {
                    fits = guess;
                    best = std::move(bits);
                    if (available - used < 8 * (16 + available / 1600)) break;
                } else {
                    fails = guess;
                }
            }
            if (fits > 0) Add(s.Data(), fits, best);
        }

        void Add(const uint8_t* data, size_t size, const EncodedBits& bits) {
            crc = Crc32Update(crc, data, size);
            original += size;
            if (Compressed())
                joiner.Add(bits, out);
            else
                out.assign(data, data + size);
            Emit();
        }

        void Finish() {
            if (Compressed()) joiner.Finish(out);
            Emit();
        }

        // Writes the piece again as it is, read from its source once more.
        void Restore(uint64_t offset, const SourceStamp& stamp) {
            MemberSource source(m);
            if (!(source.Stamp() == stamp)) throw ChangedWhileRead(m);
            stored = 0;
            uint32_t again = 0xFFFFFFFFu;
            for (uint64_t done = 0; done < original;) {
                const size_t size = static_cast<size_t>(std::min<uint64_t>(SegmentSize, original - done));
                out.clear();
                source.Read(offset + done, size, out);
                again = Crc32Update(again, out.data(), out.size());
                Emit();
                done += size;
            }
            if (again != crc) throw ChangedWhileRead(m);
        }

        void Emit() {
            if (m.garbled) Garble(out.data(), out.size(), writer.spec_.password, m.garbleModifier, stored);
            writer.sink_->Write(out);
            stored += out.size();
            out.clear();
        }
    };

    void Report(uint64_t bytesOfCurrentMember) {
        if (spec_.progress) spec_.progress(membersDone_, bytesBefore_ + bytesOfCurrentMember);
    }

    const ArchiveSpec& spec_;
    VolumeOutput& output_;
    EncoderPool pool_;
    SegmentReader reader_;
    std::vector<uint8_t> installerRecord_;
    ByteSink* sink_ = nullptr;
    size_t volume_ = 0;
    uint64_t mainHeaderAt_ = 0;
    uint64_t used_ = 0;  // of the volume's limit, the end marker counted in
    size_t piecesInVolume_ = 0;
    size_t membersDone_ = 0;
    uint64_t bytesBefore_ = 0;  // of the members done
};

}  // namespace

void MemorySink::WriteAt(uint64_t offset, const std::vector<uint8_t>& b) {
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset));
}

WrittenArchive WriteArchiveTo(const ArchiveSpec& spec, VolumeOutput& output, unsigned threads) {
    return ArchiveWriter(spec, output, threads).Write();
}

}  // namespace kevra::tool
