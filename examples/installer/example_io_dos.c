/* The example installer's system on DOS, without a C library: INT 21h for
 * the console, directories and files. The destination is INSTALL in the
 * current directory. */
#include "example_io.h"

const char PathSeparator = '\\';

/* INT 21h with AX, BX, CX, DX (DS = ES = ours); AX back, -1 on carry. */
static int Dos(uint16_t ax, uint16_t bx, uint16_t cx, const void* dx) {
    uint8_t carry;
    uint16_t dxValue = (uint16_t)(uint32_t)dx;
    __asm__ volatile("int $0x21\n\tsetc %1"
                     : "+a"(ax), "=m"(carry), "+b"(bx), "+c"(cx), "+d"(dxValue)
                     :
                     : "memory", "cc");
    return carry ? -1 : ax;
}

void Print(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text == '\n') Dos(0x0200, 0, 0, (const void*)'\r');
        Dos(0x0200, 0, 0, (const void*)(uint32_t)(uint8_t)*text);
    }
}

const char* DestinationDirectory(void) { return "INSTALL"; }

int MakeDirectory(const char* path) {
    if (Dos(0x3900, 0, 0, path) >= 0) return 0;
    /* Already there? (CX holds the attributes; a directory has 0x10.) */
    uint16_t ax = 0x4300, cx = 0, dx = (uint16_t)(uint32_t)path;
    uint8_t carry;
    __asm__ volatile("int $0x21\n\tsetc %1" : "+a"(ax), "=m"(carry), "+c"(cx), "+d"(dx) : : "bx", "memory", "cc");
    return !carry && (cx & 0x10) ? 0 : -1;
}

int CreateOutputFile(const char* path) { return Dos(0x3C00, 0, 0x20, path); }

void CloseOutputFile(int handle) { Dos(0x3E00, (uint16_t)handle, 0, 0); }
