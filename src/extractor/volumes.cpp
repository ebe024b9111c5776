#include "extractor/volumes.h"

#include "extractor/listing.h"
#include "extractor/walk_state.h"
#include "extractor/yes_no.h"
#include "loader/console.h"
#include "loader/shared_context.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// The first "." of the path's file name, behind its last separator. A dot in
// a directory name (common for host paths such as "./SETUP.EXE") is not the
// extension's.
char* ExtensionDot(char* path) {
    char* nameStart = path;
    for (char* p = path; *p != '\0'; ++p)
        if (IsSeparator(*p)) nameStart = p + 1;
    for (char* p = nameStart; *p != '\0'; ++p)
        if (*p == '.') return p;
    return nullptr;
}

void SetFirstVolumeExtension(char* e) {
    e[0] = 'A';
    e[1] = '0';
    e[2] = '1';
}

[[noreturn]] void EndAtVolume() {
    if (Shared.OptionFlags & ListOnly) ListTotals();
    dos::Terminate(0);
}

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
    if (!yes) EndAtVolume();
    if (!AdvanceVolume()) {
        PrintText("Volume not found\n");
        EndAtVolume();
    }
    // The listed piece's next part is listed and counted again.
    if (Walk.ListedFlag) --FileCount;
}
