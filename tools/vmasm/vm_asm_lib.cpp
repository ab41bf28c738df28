// The string procedures of vm_asm_lib.h, written instruction by instruction.
#include "vm_asm_lib.h"

using namespace asmlib;

// StrEq(a, b): 1 when the texts are equal.
void Asm_LibStrEq(vmAsm_t *a, int label) {
    int loop = Asm_NewLabel(a), differ = Asm_NewLabel(a), same = Asm_NewLabel(a);
    enum { A = 8, B = 12 };
    Asm_Proc(a, label, "StrEq", ASM_FRAME_AUTO);
    Asm_Local(a, A); Par(a, 0); Store(a);
    Asm_Local(a, B); Par(a, 1); Store(a);
    Asm_Bind(a, loop);
    Loc(a, A); Asm_Op(a, OP_LOAD1); Loc(a, B); Asm_Op(a, OP_LOAD1); Asm_Branch(a, OP_NE, differ);
    Loc(a, A); Asm_Op(a, OP_LOAD1); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, same);
    AddLocal(a, A, 1);
    AddLocal(a, B, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, differ);
    Asm_Const(a, 0); Asm_Return(a);
    Asm_Bind(a, same);
    Asm_Const(a, 1); Asm_Return(a);
    Asm_EndProc(a);
}

// AppendStr(p, s): copies s without its terminator to p; returns the end.
void Asm_LibAppendStr(vmAsm_t *a, int label) {
    int loop = Asm_NewLabel(a), done = Asm_NewLabel(a);
    enum { P = 8, S = 12 };
    Asm_Proc(a, label, "AppendStr", ASM_FRAME_AUTO);
    Asm_Local(a, P); Par(a, 0); Store(a);
    Asm_Local(a, S); Par(a, 1); Store(a);
    Asm_Bind(a, loop);
    Loc(a, S); Asm_Op(a, OP_LOAD1); Asm_Const(a, 0); Asm_Branch(a, OP_EQ, done);
    Loc(a, P); Loc(a, S); Asm_Op(a, OP_LOAD1); Asm_Op(a, OP_STORE1);
    AddLocal(a, P, 1);
    AddLocal(a, S, 1);
    Asm_Jump(a, loop);
    Asm_Bind(a, done);
    Loc(a, P); Asm_Return(a);
    Asm_EndProc(a);
}

// AppendInt(p, n): n in decimal with a leading '-' when negative; returns the end. Digits are taken
// unsigned, so the most negative number prints too.
void Asm_LibAppendInt(vmAsm_t *a, int label) {
    int positive = Asm_NewLabel(a), digits = Asm_NewLabel(a), grow = Asm_NewLabel(a), emit = Asm_NewLabel(a);
    enum { P = 8, U = 12, D = 16 };
    Asm_Proc(a, label, "AppendInt", ASM_FRAME_AUTO);
    Asm_Local(a, P); Par(a, 0); Store(a);
    Par(a, 1); Asm_Const(a, 0); Asm_Branch(a, OP_GE_I, positive);
    PutChar(a, P, '-');
    Asm_Local(a, U); Par(a, 1); Asm_Op(a, OP_NEG_I); Store(a);
    Asm_Jump(a, digits);
    Asm_Bind(a, positive);
    Asm_Local(a, U); Par(a, 1); Store(a);
    Asm_Bind(a, digits);
    SetLocalConst(a, D, 1);
    Asm_Bind(a, grow);
    Loc(a, U); Loc(a, D); Asm_Op(a, OP_DIV_U); Asm_Const(a, 10); Asm_Branch(a, OP_LT_U, emit);
    Asm_Local(a, D); Loc(a, D); Asm_Const(a, 10); Asm_Op(a, OP_MUL_U); Store(a);
    Asm_Jump(a, grow);
    Asm_Bind(a, emit);
    Loc(a, P);
    Loc(a, U); Loc(a, D); Asm_Op(a, OP_DIV_U); Asm_Const(a, 10); Asm_Op(a, OP_MOD_U);
    Asm_Const(a, '0'); Asm_Op(a, OP_ADD); Asm_Op(a, OP_STORE1);
    AddLocal(a, P, 1);
    Asm_Local(a, D); Loc(a, D); Asm_Const(a, 10); Asm_Op(a, OP_DIV_U); Store(a);
    Loc(a, D); Asm_Const(a, 0); Asm_Branch(a, OP_NE, emit);
    Loc(a, P); Asm_Return(a);
    Asm_EndProc(a);
}

