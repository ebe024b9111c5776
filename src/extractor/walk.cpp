#include "extractor/walk.h"

#include "engine/engine.h"
#include "extractor/extract.h"
#include "extractor/header_error.h"
#include "extractor/header_text.h"
#include "extractor/listing.h"
#include "extractor/run_end.h"
#include "extractor/selection.h"
#include "extractor/volumes.h"
#include "extractor/walk_state.h"
#include "extractor/yes_no.h"
#include "loader/console.h"
#include "loader/shared_context.h"

namespace {

uint32_t ReadLittle32(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The name and the filespec position must lie inside the basic header just
// read, and the name must end there: everything later reads them as texts.
bool NameFieldsInside(uint16_t basicSize) {
    const BasicHeaderFields& h = Shared.Header.Fields;
    if (h.FirstHeaderSize < SmallestFirstHeaderSize || h.FirstHeaderSize >= basicSize) return false;
    const char* name = reinterpret_cast<const char*>(Shared.Header.Bytes) + h.FirstHeaderSize;
    uint16_t room = basicSize - h.FirstHeaderSize;
    uint16_t nameLength = BoundedLength(name, name + room);
    return nameLength < room && h.FileSpecPosition <= nameLength;
}

// Extended headers: a size, that many bytes and a CRC each, ended by a size
// of 0. Only the sizes are read; a read that brings nothing ends the chain.
void PassOverExtendedHeaders() {
    uint8_t next[6] = {0, 0, 0, 0, 0, 0};
    dos::Read(Shared.ArchiveHandle, next + 4, 2);
    uint16_t size = static_cast<uint16_t>(next[4] | next[5] << 8);
    for (;;) {
        dos::Seek(Shared.ArchiveHandle, size, dos::SeekFrom::Current);
        if (size == 0) break;
        next[4] = next[5] = 0;
        dos::Read(Shared.ArchiveHandle, next, 6);
        size = static_cast<uint16_t>(next[4] | next[5] << 8);
    }
    Shared.Header.BasicHeaderSize = size;
}

MemberOutcome HandleMainHeader() {
    if (!(Shared.OptionFlags & No386)) Detect386();
    MarkMainHeaderSeen();
    const char* comment = ArchiveComment();
    if (*comment == '\0') return MemberOutcome::NextHeader;
    PrintText(comment);
    if (!(Shared.OptionFlags & AssumeYes) && !AskYesNo()) EndRun(RunEnd::Declined);
    return MemberOutcome::Done;
}

// One header of the command-line walk: selection, listing, main header or
// extraction.
MemberOutcome HandleHeader() {
    if (!SelectMember()) return MemberOutcome::Skipped;
    if (Shared.OptionFlags & ListOnly) {
        if (!Walk.MainHeaderSeen) {
            ListHeader();
            return MemberOutcome::NextHeader;
        }
        ListMember();
        return MemberOutcome::Skipped;
    }
    if (!Walk.MainHeaderSeen) return HandleMainHeader();
    return ExtractMember();
}

// Reads the basic header of `size` bytes and its CRC into the header buffer;
// true when the whole of it was there and the CRC matches.
bool ReadBasicHeader(uint16_t size) {
    HeaderBuffer& header = Shared.Header;
    dos::Result got = dos::Read(Shared.ArchiveHandle, header.Bytes, size + HeaderCrcSize);
    if (got.Failed || got.Value != size + HeaderCrcSize) return false;
    Shared.RunningCrc = 0xFFFFFFFFu;
    UpdateCrc32(header.Bytes, size);
    return ~Shared.RunningCrc == ReadLittle32(header.Bytes + size);
}

// Behind an end marker: a further header with its id and a matching CRC
// means that the marker stands where a member was (one damaged byte can make
// it). Anything else there is left alone: real archives carry trailing
// bytes.
bool HeaderFollows() {
    HeaderBuffer& header = Shared.Header;
    dos::Result got = dos::Read(Shared.ArchiveHandle, &header, HeaderPreludeSize);
    if (got.Failed || got.Value != HeaderPreludeSize || header.Id != HeaderId) return false;
    uint16_t size = header.BasicHeaderSize;
    return size != 0 && size <= MaxBasicHeaderSize && ReadBasicHeader(size);
}

}  // namespace


HeaderOutcome ReadHeader() {
    HeaderBuffer& header = Shared.Header;
    // Short reads are errors: a file cut inside a header must not pass with
    // the previous header's bytes still in the buffer.
    dos::Result got = dos::Read(Shared.ArchiveHandle, &header, HeaderPreludeSize);
    if (got.Failed || got.Value != HeaderPreludeSize || header.Id != HeaderId || header.BasicHeaderSize > MaxBasicHeaderSize)
        HeaderErrorExit();
    uint16_t size = header.BasicHeaderSize;
    if (size == 0) return HeaderOutcome::EndOfArchive;

    if (!ReadBasicHeader(size) || !NameFieldsInside(size)) HeaderErrorExit();
    // The CRC has been checked; a NUL in its place ends any text of the
    // header (the comment) at the header's end.
    header.Bytes[size] = 0;
    SetHeaderNames(reinterpret_cast<const char*>(header.Bytes) + header.Fields.FirstHeaderSize,
                   header.Fields.FileSpecPosition);

    if (Head.OutputMode == WriteQuiet) return HeaderOutcome::HeaderReady;
    PassOverExtendedHeaders();
    return HeaderOutcome::HeaderReady;
}

HeaderOutcome NextHeader() {
    VolumeCheck();
    ClearListed();
    return ReadHeader();
}

void SkipMemberData() {
    // The seek's offset is signed: a size past 2 GB (a damaged or hostile
    // header) goes in two steps, so the walk never moves backwards and never
    // meets the same header again.
    uint32_t left = CompressedLeft();
    constexpr uint32_t LargestStep = 0x7FFFFFFF;
    if (left > LargestStep) {
        dos::Seek(Shared.ArchiveHandle, static_cast<int32_t>(LargestStep), dos::SeekFrom::Current);
        left -= LargestStep;
    }
    dos::Seek(Shared.ArchiveHandle, static_cast<int32_t>(left), dos::SeekFrom::Current);
}

void ArchiveWalk() {
    StartWalk();
    BeginRun();
    MemberOutcome outcome = MemberOutcome::Done;  // the first output is a line end
    for (;;) {
        if (outcome == MemberOutcome::Done) {
            PrintNewline();
            ClearListed();
        } else if (outcome == MemberOutcome::Skipped) {
            SkipMemberData();
        }
        if (NextHeader() == HeaderOutcome::EndOfArchive) {
            // An end marker where a volume's main header belongs, or one
            // with a further header behind it, is a damaged archive that
            // would otherwise look empty or shorter.
            if (!Walk.MainHeaderSeen || HeaderFollows()) HeaderErrorExit();
            EndRun(RunEnd::Finished);
        }
        outcome = HandleHeader();
    }
}
