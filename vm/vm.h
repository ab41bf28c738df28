// The virtual machine's services as the rest of the engine calls them: loading a game module as
// bytecode or as a native library, calling into it, and checking what it hands to system calls.
// The vm_t record and the engines behind it are in vm/vm_local.h.
#pragma once

#include "../common/common.h"

typedef enum {
    VMI_NATIVE = 0,
    VMI_INTERPRETED = 1,
    VMI_COMPILED = 2  // 2 or more
} vmInterpret_t;

#define MAX_VM 3            // the server game, the client game and the menus
#define MAX_VMMAIN_ARGS 10  // arguments of VM_Call after the command

typedef struct vm_s vm_t;

// A module's system call: args[0] is the call number, args[1..] its arguments as the module passed
// them (pointers are module addresses). Bytecode modules deliver at least 16 readable words.
typedef int32_t (*vmSystemCall_t)(int32_t *args);

void VM_Init(void);
// NULL when the bytecode file is missing; a bad file is fatal. The same name returns the same slot.
vm_t *VM_Create(const char *module, vmSystemCall_t systemCalls, vmInterpret_t interpret);
// After a VM_Create that returned NULL: every file it tried, in its order, for the caller's message.
const char *VM_CreateFailure(void);
vm_t *VM_Restart(vm_t *vm);
void VM_Free(vm_t *vm);
void VM_Clear(void);  // Hunk_Clear: every slot goes; only compiled code, off the hunk, is released
// Calls made from system calls nest at most MAX_VM_NESTING deep, and bytecode calls of all modules
// in progress together at most MAX_VM_CALL_DEPTH: beyond either, a drop error naming the module.
int32_t VM_Call(vm_t *vm, int32_t callnum, int32_t a0 = 0, int32_t a1 = 0, int32_t a2 = 0, int32_t a3 = 0,
                int32_t a4 = 0, int32_t a5 = 0, int32_t a6 = 0, int32_t a7 = 0, int32_t a8 = 0, int32_t a9 = 0);
void VM_Debug(int level);

const char *VM_Name(const vm_t *vm);
bool VM_IsNative(const vm_t *vm);

// == module addresses
// Each converts a module address of the current VM (the one whose system call is running): 0 gives
// NULL. VM_ArgPointer only masks the start into the image; everything a system call reads or
// writes through a module address of a length goes through VM_CheckRange or VM_ArgString, which
// raise a drop error naming the module when the range or the string leaves the image. Elements of
// 4 bytes or more are records of 32-bit fields: their address must be a multiple of 4. For a native
// module the address is the pointer itself and nothing can be checked.
void *VM_ArgPointer(int32_t vmAddr);
void *VM_ExplicitArgPointer(const vm_t *vm, int32_t vmAddr);
void *VM_CheckRange(int32_t vmAddr, int32_t count, int32_t elementSize);
const char *VM_ArgString(int32_t vmAddr);  // ends inside the image
// A text a module returned from a call (no system call running), checked the same way.
const char *VM_ExplicitArgString(const vm_t *vm, int32_t vmAddr);

// == files of a module
// A module may use only the handles it opened through these; they are closed when it is freed.
// Any other handle is a drop error, so no module can touch the engine's own files (the log).
int VM_FOpenFile(vm_t *vm, const char *qpath, fileHandle_t *f, int mode);  // FSH_FOpenFile's result
int VM_FRead(vm_t *vm, void *buffer, int len, fileHandle_t f);
int VM_FWrite(vm_t *vm, const void *buffer, int len, fileHandle_t f);
int VM_FSeek(vm_t *vm, fileHandle_t f, int offset, int origin);
void VM_FCloseFile(vm_t *vm, fileHandle_t f);
bool VM_OwnsFile(const vm_t *vm, fileHandle_t f);

// == symbols (loaded from "vm/%s.map" with developer set)
const char *VM_ValueToSymbol(vm_t *vm, int value);  // static, valid until the next call
int VM_SymbolToValue(vm_t *vm, const char *symbol);

// == native modules
// What "dllEntry" receives: the command and its arguments lie one after the other (32-bit cdecl),
// and the handler sees them as one array.
int32_t VM_DllSyscall(int32_t arg, ...);
