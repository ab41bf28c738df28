// Test-only stand-in for loading native game modules: libraries registered in-process by name,
// reference-counted like the system's, so that the virtual machine's native path runs on the host.
#include "sys_dll.h"

#include <stdio.h>
#include <stdlib.h>

#define STUB_DLL_NAME_SIZE 64  // the file name "%sx86.dll" with its terminator

typedef struct {
    char name[STUB_DLL_NAME_SIZE];  // module name, "" for a free slot
    sysDllEntry_t dllEntry;
    sysVmMain_t vmMain;
    int loads;  // loads not yet unloaded
} stubDll_t;

static stubDll_t stub_dlls[MAX_STUB_DLLS];

static stubDll_t *Sys_StubFindDll(const char *name) {
    for (stubDll_t &d : stub_dlls) {
        if (d.name[0] && !V_stricmp(d.name, name)) return &d;
    }
    return NULL;
}

void Sys_StubRegisterDll(const char *name, sysDllEntry_t dllEntry, sysVmMain_t vmMain) {
    stubDll_t *d = Sys_StubFindDll(name);
    for (int i = 0; !d && i < MAX_STUB_DLLS; i++) {
        if (!stub_dlls[i].name[0]) d = &stub_dlls[i];
    }
    if (!d || strlen(name) >= sizeof(d->name)) {
        fprintf(stderr, "Sys_StubRegisterDll: \"%s\" does not fit in %d libraries\n", name, MAX_STUB_DLLS);
        abort();
    }
    V_strncpyz(d->name, name, sizeof(d->name));
    d->dllEntry = dllEntry;
    d->vmMain = vmMain;
}

int Sys_StubLoadedDlls(void) {
    int loads = 0;
    for (const stubDll_t &d : stub_dlls) loads += d.loads;
    return loads;
}

void *Sys_LoadDll(const char *name, char *fqpath, sysVmMain_t *entryPoint, sysDllSyscall_t systemcalls) {
    fqpath[0] = 0;
    char filename[STUB_DLL_NAME_SIZE];
    if (snprintf(filename, sizeof(filename), "%sx86.dll", name) >= (int)sizeof(filename)) return NULL;
    stubDll_t *d = Sys_StubFindDll(name);
    if (!d) return NULL;

    *entryPoint = d->vmMain;
    if (!d->dllEntry || !d->vmMain) return NULL;
    d->loads++;
    comForeignCall_t call;
    Com_CallForeign(&call, [&] { d->dllEntry(systemcalls); });
    V_strncpyz(fqpath, filename, STUB_DLL_NAME_SIZE);
    return d;
}

void Sys_UnloadDll(void *dllHandle) {
    if (!dllHandle) return;
    for (stubDll_t &d : stub_dlls) {
        if (&d == dllHandle && d.loads > 0) {
            d.loads--;
            return;
        }
    }
    Com_Error(ERR_FATAL, "Sys_UnloadDll FreeLibrary failed");
}
