// Test-only stand-in for native game-module libraries: a test registers an in-process "library"
// under a module name, and Sys_LoadDll hands out its entry points as if "%sx86.dll" had loaded.
// Unregistered names fail as a missing file does. The Windows build has the real loader.
#pragma once

#include "../../common/common.h"

typedef void (*sysDllEntry_t)(sysDllSyscall_t syscallptr);

#define MAX_STUB_DLLS 8  // registered libraries

// Registering a name again replaces its functions; a NULL function is a missing export. Safe from
// static constructors.
void Sys_StubRegisterDll(const char *name, sysDllEntry_t dllEntry, sysVmMain_t vmMain);
int Sys_StubLoadedDlls(void);  // loads not yet matched by an unload, over all libraries
