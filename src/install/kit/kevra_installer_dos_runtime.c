/* The run-time of a DOS installation program built with the kit, which has
 * no C library: main's arguments from the command tail, and the two block
 * functions the compiler may call. */
#include <stddef.h>
#include <stdint.h>

int main(int argc, char** argv);
int KevraDosStart(const uint8_t* tail);

/* The tail holds at most 127 characters, so its words and their ends fit
 * 128 bytes, and at most 64 words fit it. */
static char words[128];
static char* arguments[1 + 64 + 1];
static char programName[] = "";

/* Called by the start code with the command tail as DOS gave it (length
 * byte, text, CR): words separated by blanks become argv[1...]. argv[0] is
 * empty; the program's path is not looked up. */
int KevraDosStart(const uint8_t* tail) {
    int argc = 0, at = 1, out = 0;
    int end = 1 + (tail[0] < 127 ? tail[0] : 127);
    arguments[argc++] = programName;
    for (;;) {
        while (at < end && (tail[at] == ' ' || tail[at] == '\t')) ++at;
        if (at >= end || tail[at] == '\r') break;
        arguments[argc++] = words + out;
        while (at < end && tail[at] != ' ' && tail[at] != '\t' && tail[at] != '\r') words[out++] = (char)tail[at++];
        words[out++] = '\0';
    }
    arguments[argc] = NULL;
    return main(argc, arguments);
}

void* memset(void* to, int value, size_t count) {
    uint8_t* p = (uint8_t*)to;
    while (count--) *p++ = (uint8_t)value;
    return to;
}

void* memcpy(void* to, const void* from, size_t count) {
    uint8_t* p = (uint8_t*)to;
    const uint8_t* q = (const uint8_t*)from;
    while (count--) *p++ = *q++;
    return to;
}
