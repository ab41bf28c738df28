// Native game-module libraries: finding "%sx86.dll" under the base and CD folders, the user's
// consent before such a library is loaded, and handing it the engine's system-call function.
// The virtual machine owns the handles it gets here and gives them back through Sys_UnloadDll.
#include "win_local.h"

#include <stdio.h>

#define DLL_NAME_SIZE 64     // the library's file name with its terminator: fqpath's size

typedef struct {
    char path[MAX_OSPATH];  // full OS path of the file, compared without case
    bool allowed;
} dllConsent_t;

// A remembered answer is final for the session, so neither a yes nor a no is asked twice.
static dllConsent_t dll_consents[MAX_DLL_CONSENTS];
static int dll_consentCount;

static const char dll_warning[] =
    "You are about to load a .DLL executable that\nhas not been verified for use with Vrell III Arena.\n"
    "This type of file can compromise the security of\nyour computer.\n\nSelect 'OK' if you choose to load it "
    "anyway.";

typedef void (*dllEntry_t)(sysDllSyscall_t syscallptr);

// Whether the library file at this full path may be loaded. With the table full the answer is not
// kept and the next load of that file asks again.
static bool Sys_DllConsent(const char *path) {
    if (Cvar_VariableIntegerValue("dedicated") || Cvar_VariableIntegerValue("com_blindlyLoadDLLs")) return true;
    for (int i = 0; i < dll_consentCount; i++) {
        if (!V_stricmp(dll_consents[i].path, path)) return dll_consents[i].allowed;
    }

    // the box's own message loop runs the game and console window procedures
    int answer = 0;
    comForeignCall_t call;
    Com_CallForeign(&call, [&] {
        answer = MessageBoxExA(NULL, dll_warning, "Security Warning",
                               MB_OKCANCEL | MB_ICONEXCLAMATION | MB_DEFBUTTON2 | MB_TOPMOST | MB_SETFOREGROUND,
                               MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT));
    });
    bool allowed = answer == IDOK;
    if (dll_consentCount < MAX_DLL_CONSENTS) {
        V_strncpyz(dll_consents[dll_consentCount].path, path, sizeof(dll_consents[0].path));
        dll_consents[dll_consentCount].allowed = allowed;
        dll_consentCount++;
    }
    return allowed;
}

// The library file under base and game, loaded when it is there and the user agrees. The file
// asked about is the one loaded: a full path, so that no search order can pick another one.
static HMODULE Sys_TryLoadDll(const char *base, const char *game, const char *filename, bool *refused) {
    const char *ospath = FS_BuildOSPath(base, game, filename);
    if (strlen(ospath) >= MAX_OSPATH - 1) return NULL;  // possibly cut short: a different file
    char full[MAX_OSPATH];
    DWORD length = GetFullPathNameA(ospath, sizeof(full), full, NULL);
    if (!length || length >= sizeof(full)) return NULL;
    DWORD attributes = GetFileAttributesA(full);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return NULL;
    if (!Sys_DllConsent(full)) {
        *refused = true;
        return NULL;
    }
    return LoadLibraryA(full);
}

void *Sys_LoadDll(const char *name, char *fqpath, sysVmMain_t *entryPoint, sysDllSyscall_t systemcalls) {
    fqpath[0] = 0;
    char filename[DLL_NAME_SIZE];
    if (snprintf(filename, sizeof(filename), "%sx86.dll", name) >= (int)sizeof(filename)) return NULL;

    const char *game = Cvar_VariableString("fs_game");
    bool refused = false;
    HMODULE library = Sys_TryLoadDll(Cvar_VariableString("fs_basepath"), game, filename, &refused);
    const char *cdpath = Cvar_VariableString("fs_cdpath");
    if (!library && !refused && cdpath[0]) library = Sys_TryLoadDll(cdpath, game, filename, &refused);
    if (!library) return NULL;

    // through void (*)(void), the one function type every other converts to without a warning
    dllEntry_t dllEntry = (dllEntry_t)(void (*)(void))GetProcAddress(library, "dllEntry");
    *entryPoint = (sysVmMain_t)(void (*)(void))GetProcAddress(library, "vmMain");
    if (!dllEntry || !*entryPoint) {
        FreeLibrary(library);
        return NULL;
    }

    comForeignCall_t call;
    Com_CallForeign(&call, [&] { dllEntry(systemcalls); });
    V_strncpyz(fqpath, filename, DLL_NAME_SIZE);
    return library;
}

void Sys_UnloadDll(void *dllHandle) {
    if (!dllHandle) return;
    if (!FreeLibrary((HMODULE)dllHandle)) Com_Error(ERR_FATAL, "Sys_UnloadDll FreeLibrary failed");
}
