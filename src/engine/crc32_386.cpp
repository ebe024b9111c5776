// UpdateCrc386: the CRC-32 update's fast forms. Each folds bytes into
// Shared.RunningCrc by the rule of UpdateCrc32 and gives the same value for
// every count and starting value; only the number of bytes per step
// differs.
//
// - Real mode: sixteen bytes per loop turn, four 32-bit loads each XORed
//   into the register whole and followed by four table steps that need no
//   byte of their own; no table beyond Crc32Table (memory is one 64 KB
//   segment).
// - 64-bit host: eight bytes per step through eight 256-entry tables derived
//   from Crc32Table ("slicing by eight"); on x86-64 processors with the
//   carry-less multiply, 64 bytes per step folded in four 128-bit lanes, and
//   where it works on 256-bit registers (VPCLMULQDQ), 128 bytes per step in
//   four of those; the processor test picks one of them once.
#include "engine/engine.h"
#include "engine/engine_state.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

inline uint32_t FoldByte(const uint32_t* table, uint32_t r, uint8_t byte) { return table[(r ^ byte) & 0xFF] ^ (r >> 8); }

}  // namespace

#if __SIZEOF_POINTER__ == 8

namespace {

// SliceTables[k][b]: the CRC register's change from byte b followed by k zero
// bytes; SliceTables[0] is Crc32Table.
uint32_t SliceTables[8][256];

void BuildSliceTables() {
    for (uint16_t b = 0; b < 256; ++b) {
        uint32_t r = Shared.Crc32Table[b];
        SliceTables[0][b] = r;
        for (uint8_t k = 1; k < 8; ++k) {
            r = Shared.Crc32Table[r & 0xFF] ^ (r >> 8);
            SliceTables[k][b] = r;
        }
    }
}

}  // namespace

void UpdateCrc386(const uint8_t* bytes, uint16_t count) {
    uint32_t r = Shared.RunningCrc;
    for (; count >= 8; count -= 8, bytes += 8) {
        uint32_t low = r ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
        r = SliceTables[7][low & 0xFF] ^ SliceTables[6][(low >> 8) & 0xFF] ^ SliceTables[5][(low >> 16) & 0xFF] ^
            SliceTables[4][low >> 24] ^ SliceTables[3][bytes[4]] ^ SliceTables[2][bytes[5]] ^
            SliceTables[1][bytes[6]] ^ SliceTables[0][bytes[7]];
    }
    while (count-- != 0) r = FoldByte(SliceTables[0], r, *bytes++);
    Shared.RunningCrc = r;
}

#if defined(__x86_64__)

namespace {

// One 128-bit lane carried 128 (or 512) bits further and added to the next:
// its two halves multiplied by the matching powers of x modulo the
// polynomial, bit-reflected.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i constants, __m128i next) {
    __m128i low = _mm_clmulepi64_si128(x, constants, 0x00);
    __m128i high = _mm_clmulepi64_si128(x, constants, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

constexpr uint16_t Lane = 16;

// The reflected CRC-32's folding constants: a lane carried over four lanes,
// over one, the last 64 bits; and its Barrett pair P' and u'.
constexpr long long FourLanesLow = 0x154442bd4, FourLanesHigh = 0x1c6e41596;
constexpr long long OneLaneLow = 0x1751997d0, OneLaneHigh = 0x0ccaa009e;

__attribute__((target("pclmul,sse4.1"))) inline __m128i LoadLane(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds the `rest` bytes at `p` into the lane `x1` that holds everything
// before them, reduces it to the CRC register and takes the last bytes
// (fewer than a lane) the plain way.
__attribute__((target("pclmul,sse4.1"))) void FinishLanes(__m128i x1, const uint8_t* p, uint16_t rest) {
    const __m128i oneLane = _mm_set_epi64x(OneLaneHigh, OneLaneLow);
    const __m128i last64 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i barrett = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
    for (; rest >= Lane; rest -= Lane, p += Lane) x1 = Fold(x1, oneLane, LoadLane(p));

    // 128 bits to 64, then to 32 (each adding 32 zero bits), then the
    // Barrett reduction to the 32-bit remainder.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(oneLane, x1, 0x01));
    __m128i high = _mm_srli_si128(x1, 4);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), last64, 0x00), high);
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), barrett, 0x10), low32);
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(t, barrett, 0x00), x1);
    Shared.RunningCrc = static_cast<uint32_t>(_mm_extract_epi32(x1, 1));

    UpdateCrc386(p, rest);
}

__attribute__((target("pclmul,sse4.1"))) void UpdateCrc386Clmul(const uint8_t* bytes, uint16_t count) {
    if (count < 4 * Lane) {
        UpdateCrc386(bytes, count);
        return;
    }
    const __m128i fourLanes = _mm_set_epi64x(FourLanesHigh, FourLanesLow);
    const __m128i oneLane = _mm_set_epi64x(OneLaneHigh, OneLaneLow);
    __m128i x1 = _mm_xor_si128(LoadLane(bytes), _mm_cvtsi32_si128(static_cast<int>(Shared.RunningCrc)));
    __m128i x2 = LoadLane(bytes + Lane), x3 = LoadLane(bytes + 2 * Lane), x4 = LoadLane(bytes + 3 * Lane);
    const uint8_t* p = bytes + 4 * Lane;
    uint16_t rest = count - 4 * Lane;
    for (; rest >= 4 * Lane; rest -= 4 * Lane, p += 4 * Lane) {
        x1 = Fold(x1, fourLanes, LoadLane(p));
        x2 = Fold(x2, fourLanes, LoadLane(p + Lane));
        x3 = Fold(x3, fourLanes, LoadLane(p + 2 * Lane));
        x4 = Fold(x4, fourLanes, LoadLane(p + 3 * Lane));
    }
    x1 = Fold(x1, oneLane, x2);
    x1 = Fold(x1, oneLane, x3);
    x1 = Fold(x1, oneLane, x4);
    FinishLanes(x1, p, rest);
}

// The same with two lanes to a 256-bit register and four registers: 128
// bytes per step.
__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) inline __m256i FoldWide(__m256i x, __m256i constants, __m256i next) {
    __m256i low = _mm256_clmulepi64_epi128(x, constants, 0x00);
    __m256i high = _mm256_clmulepi64_epi128(x, constants, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), next);
}

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) inline __m256i LoadWide(const uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2,vpclmulqdq,pclmul,sse4.1"))) void UpdateCrc386WideClmul(const uint8_t* bytes, uint16_t count) {
    constexpr uint16_t Wide = 2 * Lane, Step = 4 * Wide;
    if (count < 2 * Step) {
        UpdateCrc386Clmul(bytes, count);
        return;
    }
    // A lane carried over eight lanes (a whole step) and over two (one register).
    const __m256i eightLanes = _mm256_set_epi64x(0x14a7fe880, 0x1e88ef372, 0x14a7fe880, 0x1e88ef372);
    const __m256i twoLanes = _mm256_set_epi64x(0x15a546366, 0x0f1da05aa, 0x15a546366, 0x0f1da05aa);
    __m256i y1 = _mm256_xor_si256(LoadWide(bytes), _mm256_setr_epi32(static_cast<int>(Shared.RunningCrc), 0, 0, 0, 0, 0, 0, 0));
    __m256i y2 = LoadWide(bytes + Wide), y3 = LoadWide(bytes + 2 * Wide), y4 = LoadWide(bytes + 3 * Wide);
    const uint8_t* p = bytes + Step;
    uint16_t rest = count - Step;
    for (; rest >= Step; rest -= Step, p += Step) {
        y1 = FoldWide(y1, eightLanes, LoadWide(p));
        y2 = FoldWide(y2, eightLanes, LoadWide(p + Wide));
        y3 = FoldWide(y3, eightLanes, LoadWide(p + 2 * Wide));
        y4 = FoldWide(y4, eightLanes, LoadWide(p + 3 * Wide));
    }
    y2 = FoldWide(y1, twoLanes, y2);
    y3 = FoldWide(y2, twoLanes, y3);
    y4 = FoldWide(y3, twoLanes, y4);
    const __m128i oneLane = _mm_set_epi64x(OneLaneHigh, OneLaneLow);
    FinishLanes(Fold(_mm256_castsi256_si128(y4), oneLane, _mm256_extracti128_si256(y4, 1)), p, rest);
}

bool HasCarrylessMultiply() {
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}

// The 256-bit form also needs the system to save the AVX registers.
bool HasWideCarrylessMultiply() {
    unsigned eax, ebx, ecx, edx;
    if (!HasCarrylessMultiply() || !__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    if (!(ecx & bit_OSXSAVE) || !(ecx & bit_AVX)) return false;
    unsigned savedLow, savedHigh;
    __asm__("xgetbv" : "=a"(savedLow), "=d"(savedHigh) : "c"(0));
    constexpr unsigned SseAndAvxState = 6;
    if ((savedLow & SseAndAvxState) != SseAndAvxState) return false;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx)) return false;
    return (ebx & bit_AVX2) && (ecx & bit_VPCLMULQDQ);
}

}  // namespace

#endif

uint8_t Crc386Routines(CrcRoutine* out) {
    BuildSliceTables();
    uint8_t count = 0;
#if defined(__x86_64__)
    if (HasWideCarrylessMultiply()) out[count++] = UpdateCrc386WideClmul;
    if (HasCarrylessMultiply()) out[count++] = UpdateCrc386Clmul;
#endif
    out[count++] = UpdateCrc386;
    return count;
}

CrcRoutine Crc386Routine() {
    CrcRoutine routines[MostCrc386Routines];
    Crc386Routines(routines);
    return routines[0];
}

#else  // real mode

void UpdateCrc386(const uint8_t* bytes, uint16_t count) {
    const uint32_t* table = Shared.Crc32Table;
    uint32_t r = Shared.RunningCrc;
    for (uint16_t turns = count >> 4; turns != 0; --turns) {
        for (uint8_t quarter = 0; quarter < 4; ++quarter) {
            uint32_t four;
            __builtin_memcpy(&four, bytes, 4);  // the first byte lowest, as the register takes it
            r ^= four;
#pragma GCC unroll 4
            for (uint8_t i = 0; i < 4; ++i) r = table[r & 0xFF] ^ (r >> 8);
            bytes += 4;
        }
    }
    for (uint8_t rest = count & 15; rest != 0; --rest) r = FoldByte(table, r, *bytes++);
    Shared.RunningCrc = r;
}

CrcRoutine Crc386Routine() { return UpdateCrc386; }

#endif
