// The virtual machine's own records: the module slot, its debug symbols, and the entry points of
// the loader (vm_bytecode.cpp), the interpreter (vm_interpreted.cpp) and the compiler (vm_x86.cpp)
// that vm.cpp drives.
#pragma once

#include "vm.h"

#include "../include/vm_bytecode.h"

#define MAX_VM_IMAGE (64 << 20)  // largest bytecode file and largest data image
#define VM_IMAGE_SLACK 512       // owned bytes past a data image: frame slots, unaligned loads, arguments
#define VM_SYSCALL_ARGS 16       // words a system call may read from its argument array
#define MAX_VM_FILES 16          // files one module may hold open
// Module calls made inside one another: bytecode calls (the native frames compiled code takes) of
// every call in progress together, and VM_Call nesting through system calls, which takes the
// engine's own frames each time. Both fit the 2 MB native stack with room for the engine.
#define MAX_VM_CALL_DEPTH 65536  // bytecode calls in progress, all modules
#define MAX_VM_NESTING 64        // VM_Call inside a system call inside VM_Call...
// Compiled code checks the operand stack once per block, for every depth the block reaches: at
// most this many instructions run between two checks (and two budget counts).
#define VM_COMPILED_BLOCK 256

typedef struct vmSymbol_s {
    struct vmSymbol_s *next;
    int32_t symValue;      // code position
    int32_t profileCount;
    char symName[1];       // allocated to its length
} vmSymbol_t;

struct vm_s {
    int32_t programStack;  // byte offset into the image; restored after every call
    vmSystemCall_t systemCall;
    char name[64];          // empty: the slot is free

    void *libraryHandle;    // native library, NULL for bytecode
    sysVmMain_t nativeEntry;
    void (*destroy)(vm_t *self);
    bool compiled;

    int32_t *code;          // interpreter: one word per code byte, plus the trap word; compiled: the machine code
    int32_t codeLength;     // bytes of bytecode; compiled: bytes of machine code
    int32_t *instructionOffsets;  // per instruction: its position in code; compiled: its address
    int32_t instructionOffsetsSize;
    int32_t instructionCount;
    byte *instructionStarts;      // codeLength flags: a position where an instruction starts

    byte *dataImage;        // dataMask + 1 bytes, then VM_IMAGE_SLACK bytes
    int32_t dataMask;
    int32_t stackLimit;     // lowest programStack the module may reach (may be below 0 for small images)

    int32_t symbolCount;
    vmSymbol_t *symbols;

    int32_t callDepth;
    int32_t breakCount;
    // Test hook: a module loaded while vm_testBudget is set counts what it runs down from budget
    // (instructions interpreted; checked block entries and checked instructions compiled) and a
    // call that exhausts it ends with "VM %s: instruction budget exhausted".
    bool budgeted;
    int32_t budget;
    char libraryPath[65];

    int32_t *jumpTargets;
    int32_t jumpTargetCount;
    struct vmX86_s *x86;  // compiled code's run-time state, on the hunk

    vmHeader_t header;  // as loaded; a restart must find the same
    fileHandle_t files[MAX_VM_FILES];  // handles the module opened, 0 = free
    uint32_t fileGenerations[MAX_VM_FILES];  // the openings they were
};

extern vm_t *currentVM;  // whose system call is running, or the last one called at the outermost level
extern vm_t *lastVM;     // the last one called, for "vmprofile"
extern bool vm_testBudget;  // set by tests and fuzz targets only: modules loaded now are budgeted
// Bytecode calls held by the module calls that wait in a system call: a nested call may make
// MAX_VM_CALL_DEPTH minus these (VM_Call restores it however the call ends).
extern int32_t vm_heldCalls;

// The two engines' refusals of a call too deep, with the one message for both.
V_NORETURN void VM_CallDepthError(const vm_t *vm);
V_NORETURN void VM_BudgetError(const vm_t *vm);

// The file's image: reads "vm/<name>.vvm", checks the header and fills (allocate) or reloads the
// data image and jump targets. Returns the file buffer for the code, or NULL (the slot freed) when
// the file is missing. A bad header is fatal.
byte *VM_LoadBytecode(vm_t *vm, bool allocate);
int32_t VM_ImageSize(const vmHeader_t *header);  // the power of two holding data, lit and bss

void VM_PrepareInterpreter(vm_t *vm, const byte *code);
int32_t VM_CallInterpreted(vm_t *vm, int32_t *args);
// OP_BLOCK_COPY as both engines run it: both ends clipped to the image, whole words, as a move.
void VM_BlockCopy(vm_t *vm, int32_t dest, int32_t src, int32_t count);

// Translates the code segment to machine code (a bad opcode is a drop error) and sets compiled,
// code, codeLength, instructionOffsets and destroy.
void VM_CompileX86(vm_t *vm, const byte *code);
int32_t VM_CallCompiled(vm_t *vm, int32_t *args);

void VM_CloseFiles(vm_t *vm);
