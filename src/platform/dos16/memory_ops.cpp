// The four mem* routines the compiler and the core may call. Written as
// plain loops and string instructions; the build's flags keep the compiler
// from turning these loops back into calls of themselves.
#include <stddef.h>
#include <stdint.h>

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    void* d = destination;
    asm volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
    return destination;
}

void* memset(void* destination, int value, size_t count) {
    void* d = destination;
    asm volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
    return destination;
}

void* memmove(void* destination, const void* source, size_t count) {
    auto* d = static_cast<uint8_t*>(destination);
    auto* s = static_cast<const uint8_t*>(source);
    if (d <= s || d >= s + count) return memcpy(destination, source, count);
    while (count-- != 0) d[count] = s[count];
    return destination;
}

int memcmp(const void* a, const void* b, size_t count) {
    auto* x = static_cast<const uint8_t*>(a);
    auto* y = static_cast<const uint8_t*>(b);
    for (; count != 0; --count, ++x, ++y)
        if (*x != *y) return *x - *y;
    return 0;
}

}  // extern "C"
