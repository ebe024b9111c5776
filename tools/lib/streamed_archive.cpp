#include "lib/streamed_archive.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "lib/crc32.h"
#include "lib/encoder.h"

namespace kevra::tool {

namespace {

constexpr size_t ReadPiece = size_t{1} << 20;

// A member's data, from its file or from memory, read front to back.
class MemberSource {
public:
    explicit MemberSource(const MemberSpec& m) : member_(m) { Rewind(); }

    void Rewind() {
        offset_ = 0;
        if (member_.sourcePath.empty()) return;
        file_.reset(std::fopen(member_.sourcePath.c_str(), "rb"));
        if (!file_) throw BuildError("cannot read " + member_.sourcePath + ": " + std::strerror(errno));
    }

    // The next piece; empty at the end.
    const std::vector<uint8_t>& Next() {
        if (member_.sourcePath.empty()) {
            size_t n = std::min(ReadPiece, member_.data.size() - offset_);
            piece_.assign(member_.data.begin() + static_cast<std::ptrdiff_t>(offset_),
                          member_.data.begin() + static_cast<std::ptrdiff_t>(offset_ + n));
        } else {
            piece_.resize(ReadPiece);
            size_t n = std::fread(piece_.data(), 1, ReadPiece, file_.get());
            if (n < ReadPiece && std::ferror(file_.get())) throw BuildError("cannot read " + member_.sourcePath);
            piece_.resize(n);
        }
        offset_ += piece_.size();
        if (offset_ > 0xFFFFFFFFull) throw BuildError(member_.storedName + " is larger than 4 GB, which ARJ cannot hold");
        return piece_;
    }

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    const MemberSpec& member_;
    std::unique_ptr<std::FILE, Closer> file_;
    std::vector<uint8_t> piece_;
    size_t offset_ = 0;
};

void Put(std::FILE* out, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
        throw BuildError(std::string("cannot write the archive: ") + std::strerror(errno));
}

void Seek(std::FILE* out, off_t offset) {
    if (std::fflush(out) != 0 || ::fseeko(out, offset, SEEK_SET) != 0)
        throw BuildError(std::string("cannot write the archive: ") + std::strerror(errno));
}

struct DataFigures {
    uint64_t original = 0, stored = 0;
    uint32_t crc = 0;
};

// Writes the member's data with `method` (0: as it is), garbled when asked.
DataFigures WriteData(const ArchiveSpec& spec, const MemberSpec& m, uint8_t method, MemberSource& source, std::FILE* out) {
    std::unique_ptr<StreamEncoder> encoder;
    if (method != 0) encoder = std::make_unique<StreamEncoder>(method);
    DataFigures f;
    uint32_t running = 0xFFFFFFFFu;
    std::vector<uint8_t> packed;
    auto emit = [&](std::vector<uint8_t>& bytes) {
        if (m.garbled) Garble(bytes.data(), bytes.size(), spec.password, m.garbleModifier, f.stored);
        Put(out, bytes);
        f.stored += bytes.size();
        bytes.clear();
    };
    while (true) {
        const std::vector<uint8_t>& piece = source.Next();
        if (piece.empty()) break;
        running = Crc32Update(running, piece.data(), piece.size());
        f.original += piece.size();
        if (encoder)
            encoder->Write(piece.data(), piece.size(), packed);
        else
            packed = piece;
        emit(packed);
    }
    if (encoder) {
        encoder->Finish(packed);
        emit(packed);
    }
    f.crc = ~running;
    return f;
}

}  // namespace

uint32_t MemberCrc(const MemberSpec& m) {
    MemberSource source(m);
    uint32_t running = 0xFFFFFFFFu;
    for (const std::vector<uint8_t>* piece = &source.Next(); !piece->empty(); piece = &source.Next())
        running = Crc32Update(running, piece->data(), piece->size());
    return ~running;
}

void WriteStreamedMembers(const ArchiveSpec& spec, std::FILE* out) {
    size_t membersDone = 0;
    uint64_t bytesDone = 0;
    for (const MemberSpec& m : spec.members) {
        if (m.method > LastCompressedMethod) throw BuildError("method " + std::to_string(m.method) + " cannot be written");
        if (m.garbled && spec.password.empty())
            throw BuildError("member " + m.storedName + " is to be garbled but no password was given");
        if (BasicHeaderBytes(MemberHeaderSpec(m, m.method, 0, 0, 0)).size() > MaxBasicHeaderSize)
            throw BuildError("name and comment of " + m.storedName + " too long: at most 2600 header bytes fit");
        // The header goes first with its figures still open; it keeps its
        // size, so it is rewritten in place once the data is written.
        const off_t headerAt = ::ftello(out);
        const std::vector<uint8_t> draft = BuildHeader(MemberHeaderSpec(m, m.method, 0, 0, 0));
        Put(out, draft);
        MemberSource source(m);
        uint8_t method = m.method;
        DataFigures f = WriteData(spec, m, method, source, out);
        if (spec.storeWhenLarger && method != 0 && f.stored > f.original) {
            Seek(out, headerAt + static_cast<off_t>(draft.size()));
            source.Rewind();
            method = 0;
            f = WriteData(spec, m, method, source, out);
            if (std::fflush(out) != 0 || ::ftruncate(::fileno(out), ::ftello(out)) != 0)
                throw BuildError(std::string("cannot write the archive: ") + std::strerror(errno));
        }
        const off_t end = ::ftello(out);
        Seek(out, headerAt);
        Put(out, BuildHeader(MemberHeaderSpec(m, method, static_cast<uint32_t>(f.stored), static_cast<uint32_t>(f.original), f.crc)));
        Seek(out, end);
        bytesDone += f.original;
        if (spec.progress) spec.progress(++membersDone, bytesDone);
    }
}

}  // namespace kevra::tool
