// Test-only stand-in for the platform's executable memory: the Windows build's tests run the real
// platform file, the host build maps pages that are read-write, then execute-read.
#ifdef _WIN32
#include "../../platform/win32/win_code.cpp"
#else
#include "../../common/common.h"

#include <sys/mman.h>

void *Sys_AllocCode(int size) {
    if (size <= 0) return NULL;
    void *p = mmap(NULL, (size_t)size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? NULL : p;
}

bool Sys_ProtectCode(void *code, int size) { return mprotect(code, (size_t)size, PROT_READ | PROT_EXEC) == 0; }

void Sys_FreeCode(void *code, int size) {
    if (code) munmap(code, (size_t)size);
}
#endif
