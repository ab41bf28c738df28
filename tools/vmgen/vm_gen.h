// The project's random game modules: from a seed, a bytecode module written with the assembler
// that uses every opcode, so that the virtual machine's two engines can be run side by side on
// thousands of programs and must agree on results, memory and system calls.
#pragma once

#include "../vmasm/vm_asm.h"

#define VMGEN_DATA_BYTES 4096  // the data words from address 0; stores land only there

// The system calls a generated module makes, numbered as the handler running it numbers them.
typedef struct {
    int sumTrap;     // args[1] + args[2] + args[3]; the handler may log the call
    int nestedTrap;  // VM_Call(the module, args[1], args[2]): command 1 with one argument
    int pokeTrap;    // writes the word args[2] at module address args[1] (4-byte aligned), answers 0
} vmGenTraps_t;

// Fills a (a fresh vmAsm_t) with the module of seed. Its vmMain takes command 0 with two
// arguments (the program) and command 1 with one (a leaf procedure, for nested calls); it divides
// by no zero, leaves no float bits in memory or results (only their conversions), and ends. Some
// of its computed jumps land inside runs the compiler folds, and some calls return elsewhere than
// where they were made (the callee or a system call rewrites the return position).
void VMGen_Module(vmAsm_t *a, uint32_t seed, const vmGenTraps_t *traps);
