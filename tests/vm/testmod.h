// The test game module's contract, shared by its bytecode build (written with the assembler), its
// native build (testmodx86.dll, win32 only) and the tests and benchmarks that check both against
// the plain C++ below, which is the oracle.
#pragma once

#include <stdint.h>
#include <string.h>

// Commands of its vmMain (the first argument is a0).
enum {
    TESTMOD_FIB = 0,       // a0 = n: fib(n), recursive
    TESTMOD_SORT = 1,      // a0 = count (1..TESTMOD_SORT_MAX), a1 = seed: fills sorted[] and sorts it
    TESTMOD_FLOAT = 2,     // a0 = n: the float bits of TestMod_Float(n)
    TESTMOD_PRINT = 3,     // TESTMOD_TRAP_PRINT with the address of text; returns the trap's result
    TESTMOD_NESTED = 4,    // TESTMOD_TRAP_NESTED with a0; returns the trap's result + 1
    TESTMOD_CHECKSUM = 5   // FNV-1a of its whole testModImage_t
};

// Its system calls.
enum {
    TESTMOD_TRAP_PRINT = 0,   // args[1] = address of a text to print
    TESTMOD_TRAP_NESTED = 1   // args[1] = n; the engine answers VM_Call(vm, TESTMOD_FIB, n)
};

#define TESTMOD_SORT_MAX 1024
#define TESTMOD_TEXT "hello from testmod\n"

// The module's memory: in the bytecode build words are its data segment, text its literal segment
// and sorted its bss, in this order from address 0; the native build keeps one such record.
typedef struct {
    int32_t words[16];  // words[i] = i * i + 7
    char text[32];      // TESTMOD_TEXT, then zeros
    int32_t sorted[TESTMOD_SORT_MAX];
} testModImage_t;
static_assert(sizeof(testModImage_t) == 64 + 32 + 4 * TESTMOD_SORT_MAX, "testModImage_t is the image layout");

static inline void TestMod_InitImage(testModImage_t *m) {
    memset(m, 0, sizeof(*m));
    for (int i = 0; i < 16; i++) m->words[i] = i * i + 7;
    memcpy(m->text, TESTMOD_TEXT, sizeof(TESTMOD_TEXT));
}

static inline int32_t TestMod_Fib(int32_t n) { return n < 2 ? n : TestMod_Fib(n - 1) + TestMod_Fib(n - 2); }

// Fills sorted[0..count) from a linear congruential sequence, insertion-sorts it (signed), and
// returns sum(sorted[i] * (i + 1)) with 32-bit wrap-around.
static inline int32_t TestMod_Sort(testModImage_t *m, int32_t count, int32_t seed) {
    uint32_t x = (uint32_t)seed;
    for (int32_t i = 0; i < count; i++) {
        x = x * 1103515245u + 12345u;
        m->sorted[i] = (int32_t)(x >> 8) - (1 << 23);
    }
    for (int32_t i = 1; i < count; i++) {
        int32_t v = m->sorted[i];
        int32_t j = i - 1;
        while (j >= 0 && m->sorted[j] > v) {
            m->sorted[j + 1] = m->sorted[j];
            j--;
        }
        m->sorted[j + 1] = v;
    }
    uint32_t sum = 0;
    for (int32_t i = 0; i < count; i++) sum += (uint32_t)m->sorted[i] * (uint32_t)(i + 1);
    return (int32_t)sum;
}

// s = 0; for i = 1..n: s = s + (i odd ? 1.0f : -1.0f) / (float)i; then s * 0.5f + 0.25f, all in
// single precision in this order.
static inline float TestMod_Float(int32_t n) {
    float s = 0.0f;
    for (int32_t i = 1; i <= n; i++) s = s + ((i & 1) ? 1.0f : -1.0f) / (float)i;
    return s * 0.5f + 0.25f;
}

static inline int32_t TestMod_Checksum(const testModImage_t *m) {
    const unsigned char *p = (const unsigned char *)m;
    uint32_t h = 2166136261u;
    for (unsigned i = 0; i < sizeof(*m); i++) h = (h ^ p[i]) * 16777619u;
    return (int32_t)h;
}
