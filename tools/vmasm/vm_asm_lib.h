// Small pieces a C compiler's output and library would give a module written with the assembler:
// one-instruction helpers over the current procedure's frame (load and store, parameters, argument
// slots, locals) and the string procedures every test module needs (compare, append text, append a
// decimal number). The procedures are in vm_asm_lib.cpp.
#pragma once

#include "vm_asm.h"

namespace asmlib {

inline void Load(vmAsm_t *a) { Asm_Op(a, OP_LOAD4); }
inline void Store(vmAsm_t *a) { Asm_Op(a, OP_STORE4); }
inline void Pop(vmAsm_t *a) { Asm_Op(a, OP_POP); }
inline void LoadAt(vmAsm_t *a, int32_t address) {
    Asm_Const(a, address);
    Load(a);
}
inline void Loc(vmAsm_t *a, int32_t offset) {
    Asm_Local(a, offset);
    Load(a);
}
inline void Par(vmAsm_t *a, int index) {
    Asm_Param(a, index);
    Load(a);
}
inline void Arg(vmAsm_t *a, int n) { Asm_Arg(a, 8 + 4 * n); }  // pops the value into argument n
inline void ConstArg(vmAsm_t *a, int n, int32_t value) {
    Asm_Const(a, value);
    Arg(a, n);
}

// *address += add, address a constant
inline void AddAt(vmAsm_t *a, int32_t address, int32_t add) {
    Asm_Const(a, address);
    LoadAt(a, address);
    Asm_Const(a, add);
    Asm_Op(a, OP_ADD);
    Store(a);
}
inline void AddLocal(vmAsm_t *a, int32_t offset, int32_t add) {
    Asm_Local(a, offset);
    Loc(a, offset);
    Asm_Const(a, add);
    Asm_Op(a, OP_ADD);
    Store(a);
}
// local = value
inline void SetLocalConst(vmAsm_t *a, int32_t offset, int32_t value) {
    Asm_Local(a, offset);
    Asm_Const(a, value);
    Store(a);
}
// -> the pointer in local, plus add
inline void LocPlus(vmAsm_t *a, int32_t offset, int32_t add) {
    Loc(a, offset);
    if (add) {
        Asm_Const(a, add);
        Asm_Op(a, OP_ADD);
    }
}
// *(local pointer) = byte c; local pointer += 1
inline void PutChar(vmAsm_t *a, int32_t pointer, int c) {
    Loc(a, pointer);
    Asm_Const(a, c);
    Asm_Op(a, OP_STORE1);
    AddLocal(a, pointer, 1);
}

}  // namespace asmlib

// Procedures bound at label, each a whole procedure of its own.
// StrEq(a, b): 1 when the texts are equal.
void Asm_LibStrEq(vmAsm_t *a, int label);
// AppendStr(p, s): copies s without its terminator to p; returns the end.
void Asm_LibAppendStr(vmAsm_t *a, int label);
// AppendInt(p, n): n in decimal, '-' first when negative; returns the end.
void Asm_LibAppendInt(vmAsm_t *a, int label);
