// The archive writer: members read in segments from their files (or from
// memory), compressed on a pool of threads and written in order as they
// are done, split over volumes on request. Memory stays bounded whatever
// the members' sizes: a few segments are in flight at any time.
#pragma once

#include <cstdint>
#include <vector>

#include "lib/arj_writer.h"

namespace kevra::tool {

// Where one volume's bytes go.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void Write(const uint8_t* data, size_t size) = 0;
    virtual uint64_t Size() const = 0;
    // Overwrites bytes written before (a header whose figures are now known).
    virtual void WriteAt(uint64_t offset, const std::vector<uint8_t>& bytes) = 0;
    // Drops the bytes from `size` on.
    virtual void Truncate(uint64_t size) = 0;

    void Write(const std::vector<uint8_t>& bytes) { Write(bytes.data(), bytes.size()); }
};

// The volumes, opened in order (0 the first, then .A01 ...). The archive's
// bytes go behind whatever the sink holds when it is opened.
class VolumeOutput {
public:
    virtual ~VolumeOutput() = default;
    virtual ByteSink& Open(size_t index) = 0;
};

class MemorySink : public ByteSink {
public:
    void Write(const uint8_t* data, size_t size) override { bytes.insert(bytes.end(), data, data + size); }
    uint64_t Size() const override { return bytes.size(); }
    void WriteAt(uint64_t offset, const std::vector<uint8_t>& b) override;
    void Truncate(uint64_t size) override { bytes.resize(static_cast<size_t>(size)); }

    std::vector<uint8_t> bytes;
};

// Writes the archive `spec` describes to `output` with `threads` encoding
// threads (1: on the calling thread alone); the bytes are the same for any
// number. Members with a sourcePath are read from that file, which must
// keep its size and time stamp while it is read. Returns the installer's
// words (`volumes` stays empty). Throws BuildError on what cannot be
// written, read or split.
WrittenArchive WriteArchiveTo(const ArchiveSpec& spec, VolumeOutput& output, unsigned threads);

}  // namespace kevra::tool
