#include "extractor/extract.h"

#include "engine/engine.h"
#include "extractor/command_line.h"
#include "extractor/edition.h"
#include "extractor/garble.h"
#include "extractor/header_error.h"
#include "extractor/letters.h"
#include "extractor/run_end.h"
#include "extractor/volumes.h"
#include "extractor/walk_state.h"
#include "extractor/yes_no.h"
#include "loader/console.h"
#include "loader/shared_context.h"

const char* OutputFileName = Command.OutputPath;

const char TemporaryFileMessage[] =
    "Cannot create/write temporary file. Either specify a TEMP envir. variable,\r\n"
    "or run archive with a command line switch (/? for help).\r\n";

namespace {

constexpr uint16_t NewFileAttributes = 0x20;

uint16_t TextLength(const char* text) {
    uint16_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

// True when a component of the text, between separators, is "..".
bool HasParentComponent(const char* text) {
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || dos::IsPathSeparator(*p)) {
            if (p - start == 2 && start[0] == '.' && start[1] == '.') return true;
            if (*p == '\0') return false;
            start = p + 1;
        }
    }
}

// A stored path keeps its directories apart with "/" (or "\\"); inside a
// name part either one, or a drive's ":", would make it a path of its own.
bool HoldsSeparator(const char* namePart) {
    for (const char* p = namePart; *p != '\0'; ++p)
        if (dos::EndsDirectoryPart(*p)) return true;
    return false;
}

// Control characters act on the console (a line end, the cursor, an escape
// sequence) and make names no one can type.
bool HoldsControlCharacter(const char* text) {
    for (const char* p = text; *p != '\0'; ++p)
        if (static_cast<uint8_t>(*p) < 0x20) return true;
    return false;
}

// True when a component of the member's part of the output path names a
// DOS device: its data would go to the device, not to a file.
bool NamesADevice(const char* text) {
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\0' || dos::IsPathSeparator(*p)) {
            if (IsDeviceName(start, static_cast<uint16_t>(p - start))) return true;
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

enum class FileOutcome : uint8_t {
    Ready,    // OutputHandle is open for the data
    Skipped,  // left as it is, as the switches or the user chose
    Refused,  // not written although asked for: the run fails
};

// The output file of a member that is extracted (not tested): opens it for
// appending, creates it, or decides to skip it.
FileOutcome OpenOutputFile(bool append) {
    const BasicHeaderFields& h = Shared.Header.Fields;
    const char* path = Command.OutputPath;
    bool exists = !dos::GetAttributes(path).Failed;
    if (append) {
        // The file this run wrote for the member's first pieces: no
        // questions, the piece goes behind them.
        dos::Result opened = exists ? dos::Open(path, dos::OpenMode::WriteOnly) : dos::Result{0, true};
        if (opened.Failed) return FileOutcome::Refused;
        dos::Seek(opened.Value, 0, dos::SeekFrom::End);
        Shared.OutputHandle = opened.Value;
        return FileOutcome::Ready;
    }
    bool older = false;
    if (exists) {
        // Writing over the archive would destroy what is still to be read.
        if (IsArchiveVolume(path)) return FileOutcome::Refused;
        dos::Result opened = dos::Open(path, dos::OpenMode::WriteOnly);
        if (opened.Failed) return FileOutcome::Skipped;  // read-only, a directory, locked
        dos::FileStamp stamp = dos::GetFileTime(opened.Value);
        CloseFile(opened.Value);
        older = FileIsOlder(stamp.Time, stamp.Date, h.Time, h.Date);
    }
    switch (DecideOverwrite(exists, older, Shared.OptionFlags)) {
        case OverwriteAction::Skip:
            return FileOutcome::Skipped;
        case OverwriteAction::Ask:
            PrintText("Overwrite ");
            if (!AskYesNo()) return FileOutcome::Skipped;
            break;
        case OverwriteAction::Create:
            break;
    }
    dos::Result created = dos::Create(path, NewFileAttributes);
    if (created.Failed) {
        // A name the host's file system cannot hold is this member's
        // problem alone; any other failure ends the run.
        if (created.Value == dos::NameNotHeld) return FileOutcome::Refused;
        PrintText("Write");
        ExitWithMessage(ErrorText());
    }
    Shared.OutputHandle = created.Value;
    return FileOutcome::Ready;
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
        else if (dos::IsPathSeparator(source[0]))
            dropped = 1;
        if (dropped == 0) break;
        source += dropped;
        pathLength = pathLength > dropped ? pathLength - dropped : 0;
    }
    BuiltPath built = {PathVerdict::Ready, static_cast<uint16_t>(destinationLength + pathLength), 0};
    built.NameStart = built.DirLen;
    const char* namePart = source + pathLength;
    if (HasParentComponent(source) || HoldsSeparator(namePart) || HoldsControlCharacter(source))
        built.Verdict = PathVerdict::Unsafe;

    uint16_t nameLength = TextLength(namePart);
    bool cut = NamesCutTo83 && nameLength > LongestUncutNamePart;
    uint16_t needed = pathLength + (cut ? 12 : nameLength) + 1;
    if (destinationLength >= bufferSize || needed > bufferSize - destinationLength) {
        built.Verdict = PathVerdict::TooLong;
        buffer[destinationLength < bufferSize ? destinationLength : bufferSize - 1] = '\0';
        return built;
    }
    char* out = buffer + destinationLength;
    for (uint16_t i = 0; i < pathLength; ++i) *out++ = source[i];
    if (cut) {
        out += CutNameTo83(out, namePart);
    } else {
        for (uint16_t i = 0; i < nameLength; ++i) *out++ = namePart[i];
    }
    *out = '\0';
    if (NamesADevice(buffer + destinationLength)) built.Verdict = PathVerdict::Unsafe;
    return built;
}

bool IsDeviceName(const char* component, uint16_t length) {
    // DOS takes a device's name with any extension, and pads names with
    // spaces, so "CON", "con.txt" and "CON .X" all name the console.
    uint16_t base = 0;
    while (base < length && component[base] != '.') ++base;
    while (base > 0 && component[base - 1] == ' ') --base;
    static const char* const Devices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
    for (const char* device : Devices) {
        uint16_t i = 0;
        while (i < base && device[i] != '\0' && FoldToUpper(component[i]) == device[i]) ++i;
        if (i == base && device[i] == '\0') return true;
    }
    // COM1 to COM9 and LPT1 to LPT9.
    if (base != 4 || component[3] < '1' || component[3] > '9') return false;
    char a = FoldToUpper(component[0]), b = FoldToUpper(component[1]), c = FoldToUpper(component[2]);
    return (a == 'C' && b == 'O' && c == 'M') || (a == 'L' && b == 'P' && c == 'T');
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
        if (!dos::IsPathSeparator(*p)) continue;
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

namespace {

// Prints "name  Skipped" for a member that is not written; one the run
// should have written counts as failed.
MemberOutcome SkipMember(const char* name, bool failed) {
    PrintName(name);
    PrintSpace();
    PrintSkipped();
    if (failed) MarkMemberFailed();
    return MemberOutcome::Skipped;
}

// The garbling step of extraction and testing: false (after " Garbled")
// when the member cannot be un-garbled for want of a password.
bool PrepareGarbling() {
    const BasicHeaderFields& h = Shared.Header.Fields;
    Head.GarbledFlag = h.Flags & GarbledMember;
    if (!Head.GarbledFlag) return true;
    // An empty password has no key bytes to un-garble with.
    if (!HavePassword()) {
        PrintText(" Garbled\n");
        MarkMemberFailed();
        return false;
    }
    SetUpGarbleKey(h.GarbleModifier);
    return true;
}

MemberOutcome TestMember() {
    PrintName(Walk.NamePart);
    PrintSpace();
    if (!PrepareGarbling()) return MemberOutcome::Skipped;
    if (Shared.Header.Fields.Method > LastCompressedMethod) HeaderErrorExit();
    if (!DecodeMemberData()) CrcErrorExit();
    return MemberOutcome::Done;
}

// Extraction of the member in hand, its output path built with `dirLen`
// characters of directory part; `written` tells whether its data went
// into Command.OutputPath.
MemberOutcome WriteMember(uint16_t dirLen, bool append, bool& written) {
    const BasicHeaderFields& h = Shared.Header.Fields;
    written = false;
    if (!PrepareDirectories(dirLen)) return MemberOutcome::Skipped;
    PrintName(Command.OutputPath);
    PrintSpace();
    if (!PrepareGarbling()) return MemberOutcome::Skipped;
    // Refused before any file is created or emptied.
    if (h.Method > LastCompressedMethod) HeaderErrorExit();
    if (h.FileType == DirectoryFileType) {
        // A directory entry makes the directory; its data, if any, is
        // passed over.
        dos::MakeDirectory(Command.OutputPath);
        PrintNewline();
        return MemberOutcome::Skipped;
    }
    FileOutcome file = OpenOutputFile(append);
    if (file != FileOutcome::Ready) {
        PrintSkipped();
        if (file == FileOutcome::Refused) MarkMemberFailed();
        return MemberOutcome::Skipped;
    }
    bool crcMatches = DecodeMemberData();
    dos::SetFileTime(Shared.OutputHandle, h.Time, h.Date);
    CloseFile(Shared.OutputHandle);
    Shared.OutputHandle = NoHandle;
    dos::SetAttributes(Command.OutputPath, h.FileAccessMode);
    if (!crcMatches) CrcErrorExit();
    written = true;
    return MemberOutcome::Done;
}

}  // namespace

MemberOutcome ExtractMember() {
    const BasicHeaderFields& h = Shared.Header.Fields;
    OutputFileName = Command.OutputPath;
    Shared.OutputHandle = NoHandle;  // no file of this member is open yet
    if (Shared.OptionFlags & TestOnly) return TestMember();

    // A piece continuing a file from the previous volume joins only the file
    // this run wrote for the same member; any other member means that the
    // previous member's rest never comes, and its first pieces go. This is
    // decided while Command.OutputPath still names that file.
    const bool continuation =
        (Shared.OptionFlags & ContinuingVolume) && (h.Flags & ContinuesFromPreviousVolume);
    const PieceJoin join = continuation ? JoinPiece(Walk.Name) : PieceJoin::Refuse;
    const bool append = continuation && join == PieceJoin::Append;
    if (!append) DiscardIncompleteFile();

    bool noPaths = Shared.OptionFlags & NoPaths;
    platform::SetOutputRoot(Command.OutputPath, Command.DestinationLength);
    BuiltPath built = BuildOutputPath(Command.OutputPath, OutputPathSize, Command.DestinationLength,
                                      noPaths ? Walk.NamePart : Walk.Name, noPaths ? 0 : h.FileSpecPosition);
    MemberOutcome outcome;
    bool written = false;
    if (built.Verdict == PathVerdict::TooLong) {
        outcome = SkipMember(Walk.Name, true);
    } else if (built.Verdict == PathVerdict::Unsafe) {
        // A name leaving the destination or one DOS cannot write as a file.
        outcome = SkipMember(Command.OutputPath, true);
    } else if (continuation && !append) {
        outcome = SkipMember(Command.OutputPath, join == PieceJoin::Refuse);
    } else {
        outcome = WriteMember(built.DirLen, append, written);
    }
    // The member's pieces so far: complete, or waiting for the next volume.
    if (append && !written) DiscardIncompleteFile();
    ForgetExpectedPiece();
    if (h.Flags & ContinuesInNextVolume) {
        ExpectNextPiece(Walk.Name, written ? Command.OutputPath : nullptr);
    } else if (written && !platform::CommitOutput(Command.OutputPath)) {
        // The file takes its place once it is whole: after its last piece.
        WriteErrorExit();
    }
    return outcome;
}
