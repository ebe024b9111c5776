/* A DOS installation program for tests: far-calls the service with known
 * values in SI, DI, BP, DS and ES (and AX, CX, DX where they must come back)
 * and checks what comes back, also from a call that ends deep inside the
 * service through the HandlingRoutine's "stop". Prints one line per check.
 * Needs an archive whose first member is not empty. */
#include "example_io.h"
#include "kevra_installer.h"

struct Registers {
    uint16_t ax, cx, dx, si, di, bp, ds, es;
};

uint16_t ProbeEntry[2]; /* offset 0, segment S */
void ProbeCall(struct Registers* r);

static int failures;

static int StopAtFirstRun(int situation) { return situation == ARJ_PROGRESS; }

static void PrintHex(uint16_t value) {
    char text[5];
    for (int i = 3; i >= 0; --i, value >>= 4) text[i] = "0123456789ABCDEF"[value & 15];
    text[4] = '\0';
    Print(text);
}

/* One call; `expected` is what must come back, ES unless `anyEs`. */
static void Check(const char* what, struct Registers in, struct Registers expected, int anyEs) {
    struct Registers out = in;
    ProbeCall(&out);
    if (anyEs) out.es = expected.es;
    int same = out.ax == expected.ax && out.cx == expected.cx && out.dx == expected.dx && out.si == expected.si &&
               out.di == expected.di && out.bp == expected.bp && out.ds == expected.ds && out.es == expected.es;
    Print(same ? "kept: " : "CHANGED: ");
    Print(what);
    if (!same) {
        const uint16_t* o = &out.ax;
        for (int i = 0; i < 8; ++i) {
            Print(" ");
            PrintHex(o[i]);
        }
        ++failures;
    }
    Print("\n");
}

int RunInstaller(const char* letters) {
    if (ARJAttach(letters) != 0) return 1;
    ProbeEntry[1] = 0;
    for (int i = 0; i < 4; ++i) ProbeEntry[1] = (uint16_t)(ProbeEntry[1] << 4 | (letters[i] - 'A'));
    uint16_t ours;
    __asm__("movw %%ds, %0" : "=r"(ours));

    /* A foreign DS (one paragraph off) where no HandlingRoutine runs. */
    struct Registers r = {0x0F00, 0x1111, 0x2222, 0x5151, 0xD1D1, 0xB0B0, (uint16_t)(ours + 1), 0x7E7E};
    Check("function 15", r, r, 0);

    r.ax = 0x0100;  /* InitARJ: 0 */
    struct Registers e = r;
    e.ax = 0;
    Check("InitARJ", r, e, 0);

    r.ax = 0x0B00;  /* GetARJAttr: AX only */
    e = r;
    e.ax = 0x20;
    Check("GetARJAttr", r, e, 0);

    r.ax = 0x0200;  /* GetARJFilename: ES:AX is the name */
    e = r;
    ProbeCall(&e);
    e.si = r.si, e.di = r.di, e.bp = r.bp, e.ds = r.ds, e.cx = r.cx, e.dx = r.dx;
    Check("GetARJFilename", r, e, 1);

    /* ExtractARJ into the console, stopped by the HandlingRoutine after the
     * first run: -5 from deep inside the decoder. The routine needs our DS. */
    SetARJOutputHandle(CreateOutputFile("PROBE.OUT"));
    SetARJHandlingRoutine(StopAtFirstRun);
    r.ax = 0x0900;
    r.ds = ours;
    struct Registers out = r;
    ProbeCall(&out);
    e = r;
    e.ax = (uint16_t)ARJ_TERMINATED;
    e.cx = out.cx, e.dx = out.dx; /* walking calls may change CX and DX */
    Check("ExtractARJ ended by the HandlingRoutine", r, e, 0);
    Print(failures ? "registers: CHANGED\n" : "registers: all kept\n");
    return failures != 0;
}

int main(int argc, char** argv) { return RunInstaller(argc > 1 ? argv[1] : ""); }
