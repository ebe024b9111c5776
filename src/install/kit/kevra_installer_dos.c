/* The kit on DOS: each function is a far call to S:0000 with the function
 * number in AH; results come back in AX, DX and (names) ES:AX. Built with
 * the real-mode flags (gcc -m16, small model: CS = DS = SS = ES). */
#include "kevra_installer.h"
#include "kit_transport.h"

/* ServiceEntry's far address: offset 0, segment S. */
static struct {
    uint16_t offset, segment;
} entry;

static ARJHandlingRoutine handlingRoutine;
static int inHandlingRoutine;
static char text[2605];

struct Result {
    uint16_t ax, dx, es;
};

/* The service keeps DS, SI, DI and BP; BX, CX, DX and ES may change. The
 * compiled code relies on ES = DS, so ES is put back. */
static struct Result Call(uint16_t ax, uint16_t cx, uint16_t dx) {
    struct Result r;
    uint16_t es;
    __asm__ volatile(
        "pushw %%es\n\t"
        "lcallw *%[entry]\n\t"
        "movw %%es, %%si\n\t"
        "popw %%es"
        : "+a"(ax), "+c"(cx), "+d"(dx), "=S"(es)
        : [entry] "m"(entry)
        : "ebx", "memory", "cc");
    r.ax = ax;
    r.dx = dx;
    r.es = es;
    return r;
}

static int Attached(void) { return entry.segment != 0 && !inHandlingRoutine; }

int KevraWalk(uint8_t function) {
    if (!Attached()) return ARJ_TERMINATED;
    return (int16_t)Call((uint16_t)(function << 8), 0, 0).ax;
}

uint32_t KevraDouble(uint8_t function) {
    if (!Attached()) return 0;
    struct Result r = Call((uint16_t)(function << 8), 0, 0);
    return (uint32_t)r.dx << 16 | r.ax;
}

/* The name lies in the self-extracting program's segment: copied here. */
static const char* Name(uint8_t function) {
    text[0] = '\0';
    if (!Attached()) return text;
    struct Result r = Call((uint16_t)(function << 8), 0, 0);
    uint16_t i;
    for (i = 0; i < sizeof text - 1; ++i) {
        char c;
        uint32_t at = (uint16_t)(r.ax + i);
        __asm__ volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(c) : "r"(r.es), "r"(at));
        text[i] = c;
        if (c == '\0') break;
    }
    text[i] = '\0';
    return text;
}

int ARJAttach(const char* letters) {
    int32_t segment = KevraLettersNumber(letters);
    if (segment < 0) return -1;
    if (letters[4] != '\0' && letters[4] != ' ' && letters[4] != '\r') return -1;
    entry.offset = 0;
    entry.segment = (uint16_t)segment;
    return 0;
}

void ARJExit(int code) {
    if (Attached()) Call((uint16_t)(0 << 8 | (code & 0xFF)), 0, 0);
}

const char* GetARJFilename(void) { return Name(2); }
const char* GetARJFullFilename(void) { return Name(3); }

void SetARJOutputHandle(int handle) {
    if (Attached()) Call(7 << 8, 0, (uint16_t)handle);
}

/* The far-callable routine the service calls (kevra_installer_dos_thunk.S):
 * it sets ES = DS and comes here with the situation. */
int KevraHandlingRoutine(int situation) {
    int answer;
    if (!handlingRoutine) return 0;
    inHandlingRoutine = 1;
    answer = handlingRoutine(situation);
    inHandlingRoutine = 0;
    return answer;
}

extern char KevraHandlingThunk[];

void SetARJHandlingRoutine(ARJHandlingRoutine routine) {
    uint16_t codeSegment;
    handlingRoutine = routine;
    if (!Attached()) return;
    __asm__("movw %%cs, %0" : "=r"(codeSegment));
    if (routine)
        Call(10 << 8, codeSegment, (uint16_t)(uint32_t)KevraHandlingThunk);
    else
        Call(10 << 8, 0, 0);
}

void Enable386(void) {
    if (Attached()) Call(14 << 8, 0, 0);
}
