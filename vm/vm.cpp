// Game module slots: loading a module as a native library or a bytecode image, calls into it and
// back, module addresses, the files a module holds, debug symbols and the "vminfo"/"vmprofile"
// commands. The bytecode file is read by vm_bytecode.cpp and run by vm_interpreted.cpp or compiled
// by vm_x86.cpp.
#include "vm_local.h"

#include <stdarg.h>
#include <stdlib.h>

static vm_t vmTable[MAX_VM];
vm_t *currentVM;
vm_t *lastVM;
bool vm_testBudget;
int32_t vm_heldCalls;
static int vm_nesting;  // VM_Calls in progress
static int vm_debugLevel;

static cvar_t *vm_cgame, *vm_game, *vm_ui;
static char vm_searched[MAX_STRING_CHARS];  // where the last VM_Create that found nothing looked

void VM_Debug(int level) { vm_debugLevel = level; }

const char *VM_Name(const vm_t *vm) { return vm ? vm->name : ""; }
bool VM_IsNative(const vm_t *vm) { return vm && vm->nativeEntry; }

// == symbols

static void VM_LoadSymbols(vm_t *vm) {
    if (!com_developer || !com_developer->integer) return;

    char name[MAX_VPATH], symbols[MAX_VPATH];
    Com_StripExtension(vm->name, name, sizeof(name));
    Com_sprintf(symbols, sizeof(symbols), "vm/%s.map", name);
    void *buffer;
    int length = FS_ReadFile(symbols, &buffer);
    if (length < 0 || !buffer) {
        Com_Printf("Couldn't load symbol file: %s\n", symbols);
        return;
    }

    vmSymbol_t **prev = &vm->symbols;
    int count = 0;
    const char *text = (const char *)buffer;
    for (;;) {
        const char *token = Com_Parse(&text);
        if (!token[0]) break;
        int segment = (int)strtoul(token, NULL, 16);
        // lenient: non-hex characters are skipped, as map writers have always been trusted to differ
        token = Com_Parse(&text);
        if (!token[0]) {
            Com_Printf("WARNING: incomplete line at end of file\n");
            break;
        }
        uint32_t value = 0;
        for (const char *s = token; *s; s++) {
            int digit = *s >= '0' && *s <= '9' ? *s - '0' : *s >= 'a' && *s <= 'f' ? *s - 'a' + 10
                        : *s >= 'A' && *s <= 'F' ? *s - 'A' + 10 : -1;
            if (digit >= 0) value = value * 16 + (uint32_t)digit;
        }
        token = Com_Parse(&text);
        if (!token[0]) {
            Com_Printf("WARNING: incomplete line at end of file\n");
            break;
        }
        if (segment != 0) continue;
        int32_t position = (int32_t)value;
        if (value < (uint32_t)vm->instructionCount) position = vm->instructionOffsets[value];
        int chars = (int)strlen(token);
        vmSymbol_t *sym = (vmSymbol_t *)Hunk_Alloc((int)sizeof(*sym) + chars, h_high);
        sym->symValue = position;
        V_strncpyz(sym->symName, token, chars + 1);
        *prev = sym;
        prev = &sym->next;
        count++;
    }
    vm->symbolCount = count;
    Com_Printf("%i symbols parsed from %s\n", count, symbols);
    FS_FreeFile(buffer);
}

const char *VM_ValueToSymbol(vm_t *vm, int value) {
    static char text[1024];
    vmSymbol_t *sym = vm->symbols;
    if (!sym) return "NO SYMBOLS";
    while (sym->next && sym->next->symValue <= value) sym = sym->next;
    if (value == sym->symValue) return sym->symName;
    Com_sprintf(text, sizeof(text), "%s+%i", sym->symName, value - sym->symValue);
    return text;
}

int VM_SymbolToValue(vm_t *vm, const char *symbol) {
    for (vmSymbol_t *sym = vm->symbols; sym; sym = sym->next) {
        if (!strcmp(symbol, sym->symName)) return sym->symValue;
    }
    return 0;
}

// == slots

const char *VM_CreateFailure(void) { return vm_searched; }

// The library files the platform tries for a module, in its order: under the base folder, then
// under the CD folder when there is one.
static void VM_AddSearchedLibraries(const char *module) {
    char filename[MAX_VPATH];
    Com_sprintf(filename, sizeof(filename), "%sx86.dll", module);
    const char *game = Cvar_VariableString("fs_game");
    const char *roots[2] = {Cvar_VariableString("fs_basepath"), Cvar_VariableString("fs_cdpath")};
    for (int i = 0; i < 2; i++) {
        if (i > 0 && !roots[i][0]) continue;
        char path[MAX_OSPATH];
        FS_NativePath(path, FS_BuildOSPath(roots[i], game, filename));
        if (vm_searched[0]) V_strcat(vm_searched, sizeof(vm_searched), ", ");
        V_strcat(vm_searched, sizeof(vm_searched), path);
    }
}

vm_t *VM_Create(const char *module, vmSystemCall_t systemCalls, vmInterpret_t interpret) {
    if (!module || !module[0] || !systemCalls) Com_Error(ERR_FATAL, "VM_Create: bad parms");
    int remaining = Hunk_MemoryRemaining();

    for (vm_t &vm : vmTable) {
        if (!V_stricmp(vm.name, module)) return &vm;
    }
    vm_t *vm = NULL;
    for (vm_t &slot : vmTable) {
        if (!slot.name[0]) {
            vm = &slot;
            break;
        }
    }
    if (!vm) Com_Error(ERR_FATAL, "VM_Create: no free vm_t");
    V_strncpyz(vm->name, module, sizeof(vm->name));
    vm->systemCall = systemCalls;
    vm_searched[0] = 0;

    if (interpret == VMI_NATIVE) {
        Com_Printf("Loading dll file %s.\n", vm->name);
        try {
            vm->libraryHandle = Sys_LoadDll(module, vm->libraryPath, &vm->nativeEntry, VM_DllSyscall);
        } catch (const comError_t &) {
            VM_Free(vm);  // an error raised from the library's start must not keep the slot taken
            throw;
        }
        if (vm->libraryHandle) return vm;
        vm->nativeEntry = NULL;
        Com_Printf("Failed to load dll, looking for vvm.\n");
        VM_AddSearchedLibraries(module);
        interpret = VMI_COMPILED;
    }

    byte *file = VM_LoadBytecode(vm, true);
    if (!file) {
        char bytecode[MAX_VPATH], places[MAX_STRING_CHARS];
        Com_sprintf(bytecode, sizeof(bytecode), "vm/%s.vvm", module);
        FS_SearchedFiles(bytecode, places, sizeof(places));
        if (vm_searched[0] && places[0]) V_strcat(vm_searched, sizeof(vm_searched), ", ");
        V_strcat(vm_searched, sizeof(vm_searched), places);
        return NULL;
    }

    vm->budgeted = vm_testBudget;
    vm->instructionCount = vm->header.instructionCount;
    vm->instructionOffsetsSize = vm->instructionCount * 4;
    vm->instructionOffsets = (int32_t *)Hunk_Alloc(vm->instructionOffsetsSize, h_high);
    vm->codeLength = vm->header.codeLength;

    if (interpret >= VMI_COMPILED) {
        try {
            VM_CompileX86(vm, file + vm->header.codeOffset);
        } catch (const comError_t &) {
            FS_FreeFile(file);
            VM_Free(vm);  // a module that does not compile must not keep the slot taken
            throw;
        }
    } else {
        VM_PrepareInterpreter(vm, file + vm->header.codeOffset);
    }

    FS_FreeFile(file);
    VM_LoadSymbols(vm);

    vm->programStack = vm->dataMask + 1;
    vm->stackLimit = vm->programStack - VM_STACK_SIZE;

    Com_Printf("%s loaded in %d bytes on the hunk\n", vm->name, remaining - Hunk_MemoryRemaining());
    return vm;
}

vm_t *VM_Restart(vm_t *vm) {
    if (vm->libraryHandle) {
        char name[64];
        vmSystemCall_t systemCall = vm->systemCall;
        V_strncpyz(name, vm->name, sizeof(name));
        VM_Free(vm);
        return VM_Create(name, systemCall, VMI_NATIVE);
    }

    Com_Printf("VM_Restart()\n");
    byte *file = VM_LoadBytecode(vm, false);
    if (!file) Com_Error(ERR_DROP, "VM_Restart failed.\n");
    FS_FreeFile(file);
    vm->programStack = vm->dataMask + 1;
    return vm;
}

void VM_Free(vm_t *vm) {
    if (!vm) return;
    VM_CloseFiles(vm);
    if (vm->destroy) vm->destroy(vm);
    if (vm->libraryHandle) Sys_UnloadDll(vm->libraryHandle);
    memset(vm, 0, sizeof(*vm));
    currentVM = NULL;
    lastVM = NULL;
}

void VM_Clear(void) {
    for (vm_t &vm : vmTable) {
        VM_CloseFiles(&vm);
        if (vm.compiled && vm.destroy) vm.destroy(&vm);  // machine code is not on the hunk
        if (vm.libraryHandle) Sys_UnloadDll(vm.libraryHandle);
        memset(&vm, 0, sizeof(vm));
    }
    currentVM = NULL;
    lastVM = NULL;
}

// == calls

// Puts the caller's VM, the nesting count and the held calls back however the call ends: an error
// raised inside a nested call unwinds through here to a frame that may still use the outer module.
struct vmCallScope_t {
    vm_t *saved;
    int32_t heldCalls;
    explicit vmCallScope_t(vm_t *vm) : saved(currentVM), heldCalls(vm_heldCalls) {
        currentVM = vm;
        vm_nesting++;
    }
    ~vmCallScope_t() {
        if (saved) currentVM = saved;
        vm_nesting--;
        vm_heldCalls = heldCalls;
    }
};

V_NORETURN void VM_CallDepthError(const vm_t *vm) {
    Com_Error(ERR_DROP, "VM %s: calls nested deeper than MAX_VM_CALL_DEPTH (%d)", vm->name, MAX_VM_CALL_DEPTH);
}

V_NORETURN void VM_BudgetError(const vm_t *vm) { Com_Error(ERR_DROP, "VM %s: instruction budget exhausted", vm->name); }

int32_t VM_Call(vm_t *vm, int32_t callnum, int32_t a0, int32_t a1, int32_t a2, int32_t a3, int32_t a4, int32_t a5,
                int32_t a6, int32_t a7, int32_t a8, int32_t a9) {
    if (!vm) Com_Error(ERR_FATAL, "VM_Call with NULL vm");
    // Each nesting takes the engine's frames between the system call and here: a module that
    // calls itself back through a system call must not run the native stack out.
    if (vm_nesting >= MAX_VM_NESTING)
        Com_Error(ERR_DROP, "VM %s: VM_Call nested deeper than MAX_VM_NESTING (%d)", vm->name, MAX_VM_NESTING);
    vmCallScope_t scope(vm);
    lastVM = vm;
    if (vm_debugLevel) Com_Printf("VM_Call( %d )\n", callnum);

    if (vm->nativeEntry) {
        int32_t result = 0;
        sysVmMain_t entry = vm->nativeEntry;
        comForeignCall_t call;
        Com_CallForeign(&call, [&] { result = entry(callnum, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9); });
        return result;
    }
    int32_t args[MAX_VMMAIN_ARGS + 1] = {callnum, a0, a1, a2, a3, a4, a5, a6, a7, a8, a9};
    int32_t savedStack = vm->programStack;
    try {
        return vm->compiled ? VM_CallCompiled(vm, args) : VM_CallInterpreted(vm, args);
    } catch (const comError_t &) {
        vm->programStack = savedStack;  // a module kept after a dropped game must not lose its stack
        throw;
    }
}

// Native modules pass the command and its arguments on the stack one after the other; the handler
// reads them as an array starting at the command. Address checking would move the command into a
// guarded copy of its own, so this one frame is left unchecked.
#if defined(__GNUC__)
__attribute__((no_sanitize_address, noinline))
#endif
int32_t VM_DllSyscall(int32_t arg, ...) {
    vm_t *vm = currentVM;
    va_list ap;
    va_start(ap, arg);  // keeps the arguments where the caller put them
    int32_t *args = &arg;
    va_end(ap);
    return Com_ForeignCallback<int32_t>([&] {
        if (!vm) Com_Error(ERR_FATAL, "VM_DllSyscall: no module is running");
        return vm->systemCall(args);
    });
}

// == module addresses

void *VM_ArgPointer(int32_t vmAddr) { return VM_ExplicitArgPointer(currentVM, vmAddr); }

void *VM_ExplicitArgPointer(const vm_t *vm, int32_t vmAddr) {
    if (!vmAddr || !currentVM || !vm) return NULL;
    if (vm->nativeEntry) return (void *)(intptr_t)vmAddr;
    return vm->dataImage + (vmAddr & vm->dataMask);
}

void *VM_CheckRange(int32_t vmAddr, int32_t count, int32_t elementSize) {
    vm_t *vm = currentVM;
    if (!vmAddr || !vm) return NULL;
    if (vm->nativeEntry) return (void *)(intptr_t)vmAddr;
    uint32_t size = (uint32_t)vm->dataMask + 1;
    int64_t bytes = (int64_t)count * elementSize;
    if (count < 0 || elementSize < 0 || (uint32_t)vmAddr >= size || bytes > (int64_t)(size - (uint32_t)vmAddr))
        Com_Error(ERR_DROP, "VM_CheckRange: %s passed %d bytes at 0x%x outside its memory", vm->name,
                  (int)(bytes > INT32_MAX ? INT32_MAX : bytes), (unsigned)vmAddr);
    // the engine reads and writes records where they lie, as the 32-bit fields they are made of
    if (elementSize >= 4 && (vmAddr & 3))
        Com_Error(ERR_DROP, "VM_CheckRange: %s passed a record at 0x%x that is not 4-byte aligned", vm->name,
                  (unsigned)vmAddr);
    return vm->dataImage + vmAddr;
}

const char *VM_ArgString(int32_t vmAddr) { return VM_ExplicitArgString(currentVM, vmAddr); }

const char *VM_ExplicitArgString(const vm_t *vm, int32_t vmAddr) {
    if (!vmAddr || !vm) return NULL;
    if (vm->nativeEntry) return (const char *)(intptr_t)vmAddr;
    uint32_t size = (uint32_t)vm->dataMask + 1;
    if ((uint32_t)vmAddr < size && memchr(vm->dataImage + vmAddr, 0, size - (uint32_t)vmAddr))
        return (const char *)vm->dataImage + vmAddr;
    Com_Error(ERR_DROP, "VM_ArgString: %s passed a text at 0x%x that does not end in its memory", vm->name,
              (unsigned)vmAddr);
}

// == files of a module

bool VM_OwnsFile(const vm_t *vm, fileHandle_t f) {
    if (!vm || f <= 0) return false;
    for (int i = 0; i < MAX_VM_FILES; i++) {
        if (vm->files[i] == f) return FS_HandleIsStill(f, vm->fileGenerations[i]);
    }
    return false;
}

static void VM_CheckFile(vm_t *vm, fileHandle_t f, const char *caller) {
    if (!VM_OwnsFile(vm, f)) Com_Error(ERR_DROP, "%s: %s does not own file handle %d", caller, VM_Name(vm), f);
}

int VM_FOpenFile(vm_t *vm, const char *qpath, fileHandle_t *f, int mode) {
    int slot = -1;
    for (int i = 0; i < MAX_VM_FILES && f; i++) {
        if (!VM_OwnsFile(vm, vm->files[i])) {  // never used, or closed under the module
            slot = i;
            break;
        }
    }
    if (f && slot < 0) {
        Com_Printf("^3WARNING: %s has MAX_VM_FILES (%d) files open\n", vm->name, MAX_VM_FILES);
        *f = 0;
        return -1;
    }
    int result = FSH_FOpenFile(qpath, f, mode);
    if (f && *f) {
        vm->files[slot] = *f;
        vm->fileGenerations[slot] = FS_HandleGeneration(*f);
    }
    return result;
}

int VM_FRead(vm_t *vm, void *buffer, int len, fileHandle_t f) {
    VM_CheckFile(vm, f, "VM_FRead");
    return FS_Read(buffer, len, f);
}

int VM_FWrite(vm_t *vm, const void *buffer, int len, fileHandle_t f) {
    VM_CheckFile(vm, f, "VM_FWrite");
    return FS_Write(buffer, len, f);
}

int VM_FSeek(vm_t *vm, fileHandle_t f, int offset, int origin) {
    VM_CheckFile(vm, f, "VM_FSeek");
    // For the engine's own callers such a seek is a programming error and fatal; a module's
    // request must not end the program.
    if (FS_HandleInPak(f) && (offset < 0 || origin == FS_SEEK_END))
        Com_Error(ERR_DROP, "VM_FSeek: %s can only seek forwards in a pak member", vm->name);
    if (origin < FS_SEEK_CUR || origin > FS_SEEK_SET) Com_Error(ERR_DROP, "VM_FSeek: %s passed origin %i", vm->name, origin);
    return FS_Seek(f, offset, origin);
}

void VM_FCloseFile(vm_t *vm, fileHandle_t f) {
    VM_CheckFile(vm, f, "VM_FCloseFile");
    for (fileHandle_t &owned : vm->files) {
        if (owned == f) owned = 0;
    }
    FS_FCloseFile(f);
}

// A handle the file system closed since (a restart), or gave to another open, is left alone.
void VM_CloseFiles(vm_t *vm) {
    for (int i = 0; i < MAX_VM_FILES; i++) {
        if (vm->files[i] && FS_HandleIsStill(vm->files[i], vm->fileGenerations[i])) FS_FCloseFile(vm->files[i]);
        vm->files[i] = 0;
    }
}

// == commands

static void VM_VmInfo_f(void) {
    Com_Printf("Registered virtual machines:\n");
    for (vm_t &vm : vmTable) {
        if (!vm.name[0]) break;
        Com_Printf("%s : ", vm.name);
        if (vm.nativeEntry) {
            Com_Printf("native\n");
            continue;
        }
        Com_Printf(vm.compiled ? "compiled on load\n" : "interpreted\n");
        Com_Printf("    code length : %7i\n", vm.codeLength);
        Com_Printf("    table length: %7i\n", vm.instructionOffsetsSize);
        Com_Printf("    data length : %7i\n", vm.dataMask + 1);
    }
}

static int VM_ProfileSort(const void *a, const void *b) {
    const vmSymbol_t *sa = *(const vmSymbol_t *const *)a;
    const vmSymbol_t *sb = *(const vmSymbol_t *const *)b;
    return sa->profileCount < sb->profileCount ? -1 : sa->profileCount > sb->profileCount ? 1 : 0;
}

static void VM_VmProfile_f(void) {
    vm_t *vm = lastVM;
    if (!vm || !vm->symbolCount) return;
    vmSymbol_t **sorted = (vmSymbol_t **)Z_Malloc(vm->symbolCount * (int)sizeof(*sorted));
    float total = 0;
    int n = 0;
    for (vmSymbol_t *sym = vm->symbols; sym && n < vm->symbolCount; sym = sym->next) {
        sorted[n++] = sym;
        total += sym->profileCount;
    }
    qsort(sorted, n, sizeof(*sorted), VM_ProfileSort);
    for (int i = 0; i < n; i++) {
        int percent = total > 0 ? (int)(100 * sorted[i]->profileCount / total) : 0;
        Com_Printf("%2i%% %9i %s\n", percent, sorted[i]->profileCount, sorted[i]->symName);
        sorted[i]->profileCount = 0;
    }
    Com_Printf("    %9.0f total\n", total);
    Z_Free(sorted);
}

void VM_Init(void) {
    vm_cgame = Cvar_Get("vm_cgame", "2", CVAR_ARCHIVE);
    vm_game = Cvar_Get("vm_game", "2", CVAR_ARCHIVE);
    vm_ui = Cvar_Get("vm_ui", "2", CVAR_ARCHIVE);
    Cmd_AddCommand("vmprofile", VM_VmProfile_f);
    Cmd_AddCommand("vminfo", VM_VmInfo_f);
    memset(vmTable, 0, sizeof(vmTable));
    currentVM = NULL;
    lastVM = NULL;
}

