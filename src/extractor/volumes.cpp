#include "extractor/volumes.h"

#include "extractor/letters.h"
#include "extractor/listing.h"
#include "extractor/run_end.h"
#include "extractor/walk_state.h"
#include "extractor/yes_no.h"
#include "loader/console.h"
#include "loader/shared_context.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The file name of a path: behind its last separator or drive colon.
const char* FileName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (dos::EndsDirectoryPart(*p)) name = p + 1;
    return name;
}

// The first "." of the path's file name. A dot in a directory name (common
// for host paths such as "./SETUP.EXE") is not the extension's.
char* ExtensionDot(char* path) {
    for (char* p = path + (FileName(path) - path); *p != '\0'; ++p)
        if (*p == '.') return p;
    return nullptr;
}

void SetFirstVolumeExtension(char* e) {
    e[0] = 'A';
    e[1] = '0';
    e[2] = '1';
}

// The first volume's extension, kept when the path is first stepped.
char FirstExtension[3];

bool SameLetters(const char* a, const char* b, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        if (FoldToUpper(a[i]) != FoldToUpper(b[i])) return false;
    return true;
}

// An extension some volume of a set may have: "A", anything, a digit.
bool IsVolumeExtension(const char* e) { return FoldToUpper(e[0]) == 'A' && e[1] != '\0' && IsDigit(e[2]); }

}  // namespace

char* VolumeExtension(char* path) {
    char* dot = ExtensionDot(path);
    if (dot == nullptr || dot[1] == '\0' || dot[2] == '\0' || dot[3] == '\0') return nullptr;
    return dot + 1;
}

bool StepVolumeExtension(char* path) {
    char* e = VolumeExtension(path);
    if (e == nullptr) return false;
    if (e[0] != 'A' || !IsDigit(e[2])) {
        SetFirstVolumeExtension(e);
    } else if (e[2] != '9') {
        ++e[2];
    } else {
        e[2] = '0';
        if (!IsDigit(e[1]))
            SetFirstVolumeExtension(e);
        else if (e[1] != '9')
            ++e[1];
        else
            e[1] = '0';
    }
    return true;
}

bool AdvanceVolume() {
    dos::Close(Shared.ArchiveHandle);
    // The path text is the program's own buffer; its extension is rewritten
    // so that it always names the volume in use.
    char* path = Shared.ArchivePathPointer;
    char* first = VolumeExtension(path);
    if (!(Shared.OptionFlags & ContinuingVolume) && first != nullptr)
        for (int i = 0; i < 3; ++i) FirstExtension[i] = first[i];
    if (!StepVolumeExtension(path)) return false;
    dos::Result opened = dos::Open(path, dos::OpenMode::ReadOnly);
    if (opened.Failed) return false;
    Shared.ArchiveHandle = opened.Value;
    StartVolume();
    Shared.OptionFlags |= ContinuingVolume;
    return true;
}

void VolumeCheck() {
    if (!VolumeCheckDue()) return;
    if (!(Shared.Header.Fields.Flags & ContinuesInNextVolume)) return;
    if (WalkService.NextVolume) {
        WalkService.NextVolume();
        return;
    }
    // Asked even with y: a volume change may need a disk swap.
    PrintText((Shared.OptionFlags & ListOnly) ? "OK to show next volume? " : "OK to extract next volume? ");
    bool yes = AskYesNo();
    PrintNewline();
    if (!yes) EndRun(RunEnd::Declined);
    if (!AdvanceVolume()) {
        PrintText("Volume not found\n");
        EndRun(RunEnd::VolumeMissing);
    }
    // The listed piece's next part is listed and counted again.
    if (Walk.ListedFlag) --FileCount;
}

bool IsArchiveVolume(const char* path) {
    char* archive = Shared.ArchivePathPointer;
    if (dos::SameFile(path, archive)) return true;
    // Another volume has the archive's file name with the three characters
    // stepped from volume to volume: those of the first volume or of a
    // volume. Only such a name is compared, so that an ordinary member costs
    // one comparison.
    char* e = VolumeExtension(archive);
    if (e == nullptr) return false;
    const char* name = FileName(path);
    const char* archiveName = FileName(archive);
    uint16_t at = static_cast<uint16_t>(e - archiveName);
    uint16_t length = 0;
    while (archiveName[length] != '\0') ++length;
    for (uint16_t i = 0; i < length; ++i)
        if (name[i] == '\0' || ((i < at || i >= at + 3) && FoldToUpper(name[i]) != FoldToUpper(archiveName[i])))
            return false;
    const char* o = name + at;
    bool firstVolume = (Shared.OptionFlags & ContinuingVolume) && SameLetters(o, FirstExtension, 3);
    if (name[length] != '\0' || !(firstVolume || IsVolumeExtension(o))) return false;
    // The archive's path with those characters, for a moment.
    char kept[3] = {e[0], e[1], e[2]};
    for (int i = 0; i < 3; ++i) e[i] = o[i];
    bool same = dos::SameFile(path, archive);
    for (int i = 0; i < 3; ++i) e[i] = kept[i];
    return same;
}
