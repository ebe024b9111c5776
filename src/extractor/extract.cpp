#include "extractor/extract.h"

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/edition.h"
#include "extractor/garble.h"
#include "extractor/header_error.h"
#include "extractor/walk_state.h"
#include "extractor/yes_no.h"
#include "loader/console.h"
#include "loader/shared_context.h"

const char* OutputFileName = Command.OutputPath;

const char TemporaryFileMessage[] =
    "Cannot create/write temporary file. Either specify a TEMP envir. variable,\r\n"
    "or run archive with a command line switch (/? for help).\r\n";

namespace {

// The member just extracted continues in the next volume, and its file holds
// this run's first pieces: the next piece may be appended to it. A file the
// run did not write (kept by n, u, f or a declined question) never gets a
// later piece appended, and a later piece never becomes a file of its own.
bool ContinuationPending;
constexpr uint16_t NewFileAttributes = 0x20;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

uint16_t TextLength(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// True when a component of the text, between separators, is "..".
bool HasParentComponent(const char* text) {
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (*p == '\0') return false;
            start = p + 1;
        }
    }
}

void PrintSkipped() { PrintText(" Skipped\n"); }

// Names from the archive may be empty; PrintText needs one character.
void PrintName(const char* name) {
    if (*name != '\0') PrintText(name);
}

// The output file of a member that is extracted (not tested): opens it for
// appending, creates it, or decides to skip it. True when OutputHandle is
// ready for the data.
bool OpenOutputFile(bool continuation) {
    const BasicHeaderFields& h = Shared.Header.Fields;
    const char* path = Command.OutputPath;
    bool exists = !dos::GetAttributes(path).Failed;
    if (continuation && !exists) return false;
    bool older = false;
    if (exists) {
        dos::Result opened = dos::Open(path, dos::OpenMode::WriteOnly);
        if (opened.Failed) return false;  // read-only, a directory, locked
        if (continuation) {
            // The piece begun in the previous volume: appended, no questions.
            dos::Seek(opened.Value, 0, dos::SeekFrom::End);
            Shared.OutputHandle = opened.Value;
            return true;
        }
        dos::FileStamp stamp = dos::GetFileTime(opened.Value);
        CloseFile(opened.Value);
        older = FileIsOlder(stamp.Time, stamp.Date, h.Time, h.Date);
    }
    switch (DecideOverwrite(exists, older, Shared.OptionFlags)) {
        case OverwriteAction::Skip:
            return false;
        case OverwriteAction::Ask:
            PrintText("Overwrite ");
            if (!AskYesNo()) return false;
            break;
        case OverwriteAction::Create:
            break;
    }
    dos::Result created = dos::Create(path, NewFileAttributes);
    if (created.Failed) {
        PrintText("Write");
        ExitWithMessage(ErrorText());
    }
    Shared.OutputHandle = created.Value;
    return true;
}

// Directories along the output path: asked about unless y, then made.
// False when the user declines.
bool PrepareDirectories(uint16_t dirLen) {
    char* path = Command.OutputPath;
    if (IsBareDrive(path, dirLen)) return true;
    if (!(Shared.OptionFlags & AssumeYes) && dirLen > 1) {
        // The directory part without its closing separator.
        char closing = path[dirLen - 1];
        path[dirLen - 1] = '\0';
        bool missing = dos::GetAttributes(path).Failed;
        if (missing) {
            PrintText("Create ");
            PrintText(path);
            PrintText(" directory? ");
        }
        path[dirLen - 1] = closing;
        if (missing) {
            bool yes = AskYesNo();
            PrintNewline();
            if (!yes) {
                PrintName(path);
                PrintSkipped();
                return false;
            }
        }
    }
    MakeDirectories(path);
    return true;
}

}  // namespace

bool FileIsOlder(uint16_t fileTime, uint16_t fileDate, uint16_t memberTime, uint16_t memberDate) {
    return fileDate < memberDate || (fileDate == memberDate && fileTime < memberTime);
}

OverwriteAction DecideOverwrite(bool exists, bool older, uint16_t flags) {
    uint16_t skipBit = !exists ? SkipMissing : older ? SkipExistingOlder : SkipExistingNotOlder;
    if (flags & skipBit) return OverwriteAction::Skip;
    if (!exists || (flags & AssumeYes)) return OverwriteAction::Create;
    return OverwriteAction::Ask;
}

bool IsBareDrive(const char* path, uint16_t dirLen) {
    if (dirLen == 0) return true;
    if (path[1] != ':') return false;
    return dirLen == 2 || (dirLen == 3 && path[2] == '\\');
}

BuiltPath BuildOutputPath(char* buffer, uint16_t bufferSize, uint16_t destinationLength, const char* source,
                          uint16_t pathLength) {
    // A stored root or drive would put the member outside the destination.
    for (;;) {
        uint16_t dropped = 0;
        if (source[0] != '\0' && source[1] == ':')
            dropped = 2;
        else if (IsSeparator(source[0]))
            dropped = 1;
        if (dropped == 0) break;
        source += dropped;
        pathLength = pathLength > dropped ? pathLength - dropped : 0;
    }
    BuiltPath built = {PathVerdict::Ready, static_cast<uint16_t>(destinationLength + pathLength), 0};
    built.NameStart = built.DirLen;
    if (HasParentComponent(source)) built.Verdict = PathVerdict::Unsafe;

    // The name part proper: behind any separator that a name part holds.
    const char* leaf = source + pathLength;
    for (const char* p = leaf; *p != '\0'; ++p)
        if (IsSeparator(*p)) leaf = p + 1;
    uint16_t leadLength = static_cast<uint16_t>(leaf - source);
    uint16_t leafLength = TextLength(leaf);
    bool cut = NamesCutTo83 && leafLength > LongestUncutNamePart;
    uint16_t needed = leadLength + (cut ? 12 : leafLength) + 1;
    if (destinationLength >= bufferSize || needed > bufferSize - destinationLength) {
        built.Verdict = PathVerdict::TooLong;
        buffer[destinationLength < bufferSize ? destinationLength : bufferSize - 1] = '\0';
        return built;
    }
    char* out = buffer + destinationLength;
    for (uint16_t i = 0; i < leadLength; ++i) *out++ = source[i];
    if (cut) {
        out += CutNameTo83(out, leaf);
    } else {
        for (uint16_t i = 0; i < leafLength; ++i) *out++ = leaf[i];
    }
    *out = '\0';
    return built;
}

uint16_t CutNameTo83(char* out, const char* name) {
    uint16_t n = 0;
    const char* p = name;
    for (uint16_t i = 0; i < 8 && *p != '\0' && *p != '.'; ++i) out[n++] = *p++;
    while (*p != '\0' && *p != '.') ++p;
    if (*p == '.') {
        out[n++] = *p++;
        for (uint16_t i = 0; i < 3 && *p != '\0' && *p != '.'; ++i) out[n++] = *p++;
    }
    return n;
}

void MakeDirectories(char* path) {
    for (char* p = path; *p != '\0'; ++p) {
        if (!IsSeparator(*p)) continue;
        *p = '\0';
        dos::MakeDirectory(path);  // existing ones and a bare drive simply fail
        *p = '\\';
    }
}

void CloseFile(dos::Handle handle) { dos::Close(handle); }

void DeleteOutput() { dos::Delete(OutputFileName); }

void CopyStored() {
    uint32_t& left = OriginalSize();
    while (left != 0) {
        uint16_t block = left < WindowSize ? static_cast<uint16_t>(left) : WindowSize;
        dos::Result got = dos::Read(Shared.ArchiveHandle, Shared.Window, block);
        if (Head.GarbledFlag) Hooks.UngarbleBlock(Shared.Window, block);
        // The archive ends inside the data: what there is goes out, and the
        // CRC comparison reports the member, instead of the size field
        // (perhaps damaged, up to 4 GB) driving writes of stale bytes.
        if (got.Failed || got.Value < block) {
            FlushOutput(Shared.Window, got.Failed ? 0 : got.Value);
            left = 0;
            break;
        }
        FlushOutput(Shared.Window, block);
        left -= block;
    }
}

bool DecodeMemberData() {
    Shared.RunningCrc = 0xFFFFFFFFu;
    uint8_t method = Shared.Header.Fields.Method;
    if (method == StoredMethod)
        CopyStored();
    else if (method <= LastCompressedMethod)
        DecodeMemberStream();
    else
        HeaderErrorExit();
    return ~Shared.RunningCrc == Shared.Header.Fields.Crc;
}

void CrcErrorExit() {
    if (!(Shared.OptionFlags & TestOnly)) DeleteOutput();
    ExitWithMessage(Head.CrcErrorText);
}

void WriteErrorExit() {
    CloseFile(Shared.OutputHandle);
    Shared.OutputHandle = NoHandle;
    DeleteOutput();
    if (Head.OutputMode == WriteQuiet)
        ExitWithMessage(TemporaryFileMessage);
    PrintText("Write");
    ExitWithMessage(ErrorText());
}

MemberOutcome ExtractMember() {
    const BasicHeaderFields& h = Shared.Header.Fields;
    const bool testing = Shared.OptionFlags & TestOnly;
    const char* displayName = Walk.NamePart;
    const bool continuation =
        (Shared.OptionFlags & ContinuingVolume) && (h.Flags & ContinuesFromPreviousVolume);
    const bool appendAllowed = ContinuationPending;
    ContinuationPending = false;
    Shared.OutputHandle = NoHandle;  // no file of this member is open yet
    if (!testing) {
        bool noPaths = Shared.OptionFlags & NoPaths;
        platform::SetOutputRoot(Command.OutputPath, Command.DestinationLength);
        BuiltPath built = BuildOutputPath(Command.OutputPath, OutputPathSize, Command.DestinationLength,
                                          noPaths ? Walk.NamePart : Walk.Name, noPaths ? 0 : h.FileSpecPosition);
        if (built.Verdict != PathVerdict::Ready) {
            // Never written: a name leaving the destination, or one that
            // does not fit. Its data is passed over.
            PrintName(built.Verdict == PathVerdict::Unsafe ? Command.OutputPath : Walk.Name);
            PrintSpace();
            PrintSkipped();
            return MemberOutcome::Skipped;
        }
        if (!PrepareDirectories(built.DirLen)) return MemberOutcome::Skipped;
        displayName = Command.OutputPath;
    }
    PrintName(displayName);
    PrintSpace();

    Head.GarbledFlag = h.Flags & GarbledMember;
    if (Head.GarbledFlag) {
        // An empty password has no key bytes to un-garble with.
        if (!HavePassword()) {
            PrintText(" Garbled\n");
            return MemberOutcome::Skipped;
        }
        SetUpGarbleKey(h.GarbleModifier);
    }
    // Refused before any file is created or emptied.
    if (h.Method > LastCompressedMethod) HeaderErrorExit();

    if (!testing) {
        if (h.FileType == DirectoryFileType) {
            // A directory entry makes the directory; its data, if any, is
            // passed over.
            dos::MakeDirectory(Command.OutputPath);
            PrintNewline();
            return MemberOutcome::Skipped;
        }
        if ((continuation && !appendAllowed) || !OpenOutputFile(continuation)) {
            PrintSkipped();
            return MemberOutcome::Skipped;
        }
    }

    bool crcMatches = DecodeMemberData();
    if (!testing) {
        dos::SetFileTime(Shared.OutputHandle, h.Time, h.Date);
        CloseFile(Shared.OutputHandle);
        Shared.OutputHandle = NoHandle;
        dos::SetAttributes(Command.OutputPath, h.FileAccessMode);
    }
    if (!crcMatches) CrcErrorExit();
    ContinuationPending = !testing && (h.Flags & ContinuesInNextVolume);
    // The file takes its place once it is whole: after its last piece.
    if (!testing && !ContinuationPending && !platform::CommitOutput(Command.OutputPath)) WriteErrorExit();
    return MemberOutcome::Done;
}
