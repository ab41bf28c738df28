// The test game module as native code: the commands of testmod.h worked by the oracle functions on
// one image record. Built as testmodx86.dll on Windows (TESTMOD_DLL); elsewhere it is linked into a
// test and registers itself with the stand-in library loader under the name "testmod".
#include "testmod.h"

#ifdef TESTMOD_DLL
#define TESTMOD_EXPORT extern "C" __declspec(dllexport)
#else
#include "../support/sys_dll.h"
#define TESTMOD_EXPORT extern "C"
#endif

static_assert(sizeof(void *) == sizeof(int32_t), "module addresses are the pointers themselves");

typedef int32_t (*testModSyscall_t)(int32_t arg, ...);

static testModSyscall_t testmod_syscall;
static testModImage_t testmod_image;

TESTMOD_EXPORT void dllEntry(testModSyscall_t syscallptr) {
    testmod_syscall = syscallptr;
    TestMod_InitImage(&testmod_image);
}

TESTMOD_EXPORT int32_t vmMain(int32_t command, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4,
                              int32_t a5, int32_t a6, int32_t a7, int32_t a8, int32_t a9) {
    switch (command) {
    case TESTMOD_FIB:
        return TestMod_Fib(a0);
    case TESTMOD_SORT:
        if (a0 < 1 || a0 > TESTMOD_SORT_MAX) return 0;  // sorted[] holds no more
        return TestMod_Sort(&testmod_image, a0, a1);
    case TESTMOD_FLOAT: {
        float f = TestMod_Float(a0);
        int32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        return bits;
    }
    case TESTMOD_PRINT:
        return testmod_syscall(TESTMOD_TRAP_PRINT, (int32_t)(intptr_t)testmod_image.text);
    case TESTMOD_NESTED:
        return testmod_syscall(TESTMOD_TRAP_NESTED, a0) + 1;
    case TESTMOD_CHECKSUM:
        return TestMod_Checksum(&testmod_image);
    }
    return 0;
}

#ifndef TESTMOD_DLL
static struct testModRegistration_t {
    testModRegistration_t() { Sys_StubRegisterDll("testmod", dllEntry, vmMain); }
} testmod_registration;
#endif
