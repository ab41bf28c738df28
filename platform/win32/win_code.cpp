// Executable memory for compiled bytecode: pages taken read-write while the compiler writes them,
// then turned execute-read, so that no page is ever writable and executable at once. The host
// tests' stand-in is tests/support/sys_code.cpp.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include "../../common/common.h"

void *Sys_AllocCode(int size) {
    if (size <= 0) return NULL;
    return VirtualAlloc(NULL, (SIZE_T)size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

bool Sys_ProtectCode(void *code, int size) {
    DWORD old;
    if (!VirtualProtect(code, (SIZE_T)size, PAGE_EXECUTE_READ, &old)) return false;
    return FlushInstructionCache(GetCurrentProcess(), code, (SIZE_T)size) != 0;
}

void Sys_FreeCode(void *code, int size) {
    (void)size;
    if (code) VirtualFree(code, 0, MEM_RELEASE);
}
