/* An example installation program for KEVRA Small self-extracting files.
 *
 * It walks the archive twice through the installer kit. The first walk tests
 * every member, so that nothing is installed from a damaged or incomplete
 * archive. The second shows every member's name, sizes, CRC, time stamp and
 * attributes, and extracts each one below a directory it creates, with a dot
 * per run of progress. A member split over volumes is continued into the
 * same file. Every code the service returns is reported in words, and the
 * program ends with 0 only when the whole archive was installed. */
#include "example_io.h"
#include "kevra_installer.h"

#define PathRoom 512

static int volumeChanged;

static void PrintNumber(uint32_t value, int digits) {
    char buffer[11];
    int at = 10;
    buffer[at] = '\0';
    do {
        buffer[--at] = (char)('0' + value % 10);
        value /= 10;
        --digits;
    } while (value != 0 || digits > 0);
    Print(buffer + at);
}

static void PrintHex(uint32_t value, int digits) {
    char buffer[9];
    buffer[digits] = '\0';
    while (digits > 0) {
        buffer[--digits] = "0123456789ABCDEF"[value & 15];
        value >>= 4;
    }
    Print(buffer);
}

static int HandlingRoutine(int situation) {
    if (situation == ARJ_PROGRESS) {
        Print(".");
    } else {
        Print(" [next volume]");
        volumeChanged = 1;
    }
    return 0; /* go on */
}

static void ShowMember(void) {
    uint16_t date, time;
    GetARJDateTime(&date, &time);
    Print(GetARJFullFilename());
    Print(" (");
    Print(GetARJFilename());
    Print(") size ");
    PrintNumber(GetARJSize(), 1);
    Print(" packed ");
    PrintNumber(GetARJCompSize(), 1);
    Print(" crc ");
    PrintHex(GetARJCRC(), 8);
    Print(" ");
    PrintNumber((date >> 9) + 1980u, 4);
    Print("-");
    PrintNumber((date >> 5) & 15u, 2);
    Print("-");
    PrintNumber(date & 31u, 2);
    Print(" ");
    PrintNumber(time >> 11, 2);
    Print(":");
    PrintNumber((time >> 5) & 63u, 2);
    Print(":");
    PrintNumber((time & 31u) * 2, 2);
    Print(" attr ");
    PrintHex(GetARJAttr(), 2);
    Print("\n");
}

static int TextEqual(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}

static void CopyText(char* to, const char* from) {
    int i = 0;
    while (i < PathRoom - 1 && (to[i] = from[i]) != '\0') ++i;
    to[i] = '\0';
}

/* The member's path below the destination, with the directories it needs
 * made. 0 when the stored name would leave the destination. */
static int OutputPath(const char* stored, char* path) {
    const char* d = DestinationDirectory();
    int at = 0;
    while (*d != '\0' && at < PathRoom - 2) path[at++] = *d++;
    path[at++] = PathSeparator;
    if (stored[0] == '/' || stored[0] == '\\' || (stored[0] != '\0' && stored[1] == ':')) return 0;
    const char* component = stored;
    for (const char* s = stored;; ++s) {
        if (*s == '/' || *s == '\\' || *s == '\0') {
            if (s - component == 2 && component[0] == '.' && component[1] == '.') return 0;
            component = s + 1;
        }
        if (at >= PathRoom - 1) return 0;
        if (*s == '\0') break;
        if (*s == '/' || *s == '\\') {
            path[at] = '\0';
            MakeDirectory(path);
            path[at++] = PathSeparator;
        } else {
            path[at++] = *s;
        }
    }
    path[at] = '\0';
    return 1;
}

/* The last code in words, and the program's exit code from it. */
static int Finish(int code) {
    int exitCode = code == ARJ_END_OF_ARCHIVE ? 0 : 1;
    Print("Installation ended: ");
    Print(ARJCodeText(code));
    Print("\n");
    ARJExit(exitCode);
    return exitCode;
}

int RunInstaller(const char* letters) {
    static char path[PathRoom];
    static char name[PathRoom];  /* the kit's texts last only until the next call */
    static char previous[PathRoom];
    if (ARJAttach(letters) != 0) {
        Print("This program is run by a KEVRA Small self-extracting file.\n");
        return 1;
    }
    SetARJHandlingRoutine(HandlingRoutine);
    if (MakeDirectory(DestinationDirectory()) != 0) {
        Print("Cannot make the destination directory\n");
        return 1;
    }
    Print("Checking the archive ");
    int code = InitARJ();
    while (code == ARJ_OK) code = TestARJ();
    Print(" ");
    Print(ARJCodeText(code == ARJ_END_OF_ARCHIVE ? ARJ_OK : code));
    Print("\n");
    if (code != ARJ_END_OF_ARCHIVE) return Finish(code);

    Print("Installing into ");
    Print(DestinationDirectory());
    Print("\n");
    volumeChanged = 0;
    code = InitARJ(); /* back to the first member of the first volume */
    int handle = -1;
    while (code == ARJ_OK) {
        CopyText(name, GetARJFullFilename());
        ShowMember();
        /* The first member of the next volume continues the one just
         * extracted: it goes on into the same file. */
        int continues = handle >= 0 && volumeChanged && TextEqual(name, previous);
        volumeChanged = 0;
        if (!continues) {
            if (handle >= 0) CloseOutputFile(handle);
            handle = -1;
            if (!OutputPath(name, path)) {
                Print("  skipped: the name leaves the destination\n");
                code = SkipARJ();
                continue;
            }
            handle = CreateOutputFile(path);
            if (handle < 0) {
                Print("  skipped: cannot create ");
                Print(path);
                Print("\n");
                code = SkipARJ();
                continue;
            }
            CopyText(previous, name);
        }
        SetARJOutputHandle(handle);
        Print("  ");
        code = ExtractARJ();
        Print(" ");
        Print(ARJCodeText(code == ARJ_END_OF_ARCHIVE ? ARJ_OK : code));
        Print("\n");
        if (!volumeChanged && handle >= 0 && code == ARJ_OK) {
            CloseOutputFile(handle);
            handle = -1;
        }
    }
    if (handle >= 0) CloseOutputFile(handle);
    return Finish(code);
}

/* Both editions start here; the self-extracting file passes the four letters
 * as the first argument. */
int main(int argc, char** argv) { return RunInstaller(argc > 1 ? argv[1] : ""); }
