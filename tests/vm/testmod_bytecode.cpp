// The test game module's bytecode: vmMain and one procedure per command, written the way a C
// compiler for the machine lays code out, over memory that is testModImage_t from address 0.
#include "testmod_bytecode.h"

#include "../../tools/vmasm/vm_asm.h"
#include "testmod.h"

#include <stddef.h>

namespace {

// Emits a small stack-machine program: the helpers append instructions to one shared assembler
// state, and each larger function writes a whole procedure. TestMod_WriteBytecode drives them. It
// lays out the data first, because the sort needs the address of sorted[] while its code is being
// emitted, then writes vmMain and its dispatch, then the procedures that vmMain calls through
// labels made beforehand. C++ loops and conditions here run at assembly time and only decide which
// instructions are emitted; run-time control flow is made of labels and branches.
struct testModAsm_t {
    vmAsm_t a;
    int32_t sorted;  // image address of sorted[0]
};

// Leaves the local's value on the operand stack, where Asm_Local alone leaves its address. Stores
// need the address pushed first and the value after it, hence the pairs of Asm_Local and TM_Load
// below.
void TM_Load(vmAsm_t *a, int32_t offset) {
    Asm_Local(a, offset);
    Asm_Op(a, OP_LOAD4);
}

void TM_LoadParam(vmAsm_t *a, int index) {
    Asm_Param(a, index);
    Asm_Op(a, OP_LOAD4);
}

// The address goes on the stack before the value is read, so that STORE4 finds the address beneath
// the sum.
void TM_Increment(vmAsm_t *a, int32_t offset) {
    Asm_Local(a, offset);
    TM_Load(a, offset);
    Asm_Const(a, 1);
    Asm_Op(a, OP_ADD);
    Asm_Op(a, OP_STORE4);
}

// -> address of sorted[local at offset + add]
void TM_Element(testModAsm_t *m, int32_t offset, int32_t add) {
    vmAsm_t *a = &m->a;
    Asm_Const(a, m->sorted);
    TM_Load(a, offset);
    // The add is applied to the index before scaling. With sorted[] at 96, a local of 2 and add 1
    // give 96 + (3 << 2) = 108; a local of -1 with add 1 gives 96, the first element.
    if (add) {
        Asm_Const(a, add);
        Asm_Op(a, OP_ADD);
    }
    Asm_Const(a, 2);
    Asm_Op(a, OP_SHL);
    Asm_Op(a, OP_ADD);
}

void TM_Fib(vmAsm_t *a, int fib) {
    int recurse = Asm_NewLabel(a);
    Asm_Proc(a, fib, "Fib", ASM_FRAME_AUTO);
    TM_LoadParam(a, 0);
    Asm_Const(a, 2);
    Asm_Branch(a, OP_GE_I, recurse);
    TM_LoadParam(a, 0);
    Asm_Return(a);
    Asm_Bind(a, recurse);
    // Unrolled at assembly time into two calls, fib(n - 1) and fib(n - 2). The first result waits
    // on the operand stack during the second call, so the procedure needs no local, and the ADD
    // after the loop takes both.
    for (int k = 1; k <= 2; k++) {
        TM_LoadParam(a, 0);
        Asm_Const(a, k);
        Asm_Op(a, OP_SUB);
        Asm_Arg(a, 8);
        Asm_Call(a, fib);
    }
    Asm_Op(a, OP_ADD);
    Asm_Return(a);
    Asm_EndProc(a);
}

void TM_Sort(testModAsm_t *m, int sort) {
    vmAsm_t *a = &m->a;
    // Byte offsets of the locals in the frame. They may start at 8, where other procedures put
    // outgoing arguments, because Sort calls nothing.
    enum { X = 8, I = 12, J = 16, V = 20, SUM = 24 };
    int fill = Asm_NewLabel(a), filled = Asm_NewLabel(a), outer = Asm_NewLabel(a), sorted = Asm_NewLabel(a);
    int shift = Asm_NewLabel(a), place = Asm_NewLabel(a), sum = Asm_NewLabel(a), done = Asm_NewLabel(a);
    Asm_Proc(a, sort, "Sort", ASM_FRAME_AUTO);  // count, seed

    // x = seed; for (i = 0; i < count; i++) { x = x * 1103515245 + 12345; sorted[i] = (x >> 8) - (1 << 23); }
    Asm_Local(a, X); TM_LoadParam(a, 1); Asm_Op(a, OP_STORE4);
    Asm_Local(a, I); Asm_Const(a, 0); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, fill);
    TM_Load(a, I); TM_LoadParam(a, 0); Asm_Branch(a, OP_GE_I, filled);
    Asm_Local(a, X); TM_Load(a, X); Asm_Const(a, (int32_t)1103515245u); Asm_Op(a, OP_MUL_U);
    Asm_Const(a, 12345); Asm_Op(a, OP_ADD); Asm_Op(a, OP_STORE4);
    TM_Element(m, I, 0);
    // The shift must be unsigned: x >> 8 then lies in 0..2^24 - 1, and the subtraction centres it
    // on zero, giving the signed sort negative values too. Seed 0 gives x = 12345, 12345 >> 8 = 48
    // and sorted[0] = 48 - 8388608 = -8388560.
    TM_Load(a, X); Asm_Const(a, 8); Asm_Op(a, OP_SHR_U); Asm_Const(a, 1 << 23); Asm_Op(a, OP_SUB);
    Asm_Op(a, OP_STORE4);
    TM_Increment(a, I);
    Asm_Jump(a, fill);
    Asm_Bind(a, filled);

    // for (i = 1; i < count; i++) { v = sorted[i]; j = i - 1; while (j >= 0 && sorted[j] > v) ... }
    Asm_Local(a, I); Asm_Const(a, 1); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, outer);
    TM_Load(a, I); TM_LoadParam(a, 0); Asm_Branch(a, OP_GE_I, sorted);
    Asm_Local(a, V); TM_Element(m, I, 0); Asm_Op(a, OP_LOAD4); Asm_Op(a, OP_STORE4);
    Asm_Local(a, J); TM_Load(a, I); Asm_Const(a, 1); Asm_Op(a, OP_SUB); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, shift);
    // This test has to come before the load below: at j = -1 the element address would be 92,
    // inside text. It must be signed for -1 to count as below zero.
    TM_Load(a, J); Asm_Const(a, 0); Asm_Branch(a, OP_LT_I, place);
    // The branch is the inverse of the loop condition: an element less than or equal to v ends the
    // shifting, so equal values are not moved.
    TM_Element(m, J, 0); Asm_Op(a, OP_LOAD4); TM_Load(a, V); Asm_Branch(a, OP_LE_I, place);
    TM_Element(m, J, 1); TM_Element(m, J, 0); Asm_Op(a, OP_LOAD4); Asm_Op(a, OP_STORE4);
    Asm_Local(a, J); TM_Load(a, J); Asm_Const(a, 1); Asm_Op(a, OP_SUB); Asm_Op(a, OP_STORE4);
    Asm_Jump(a, shift);
    Asm_Bind(a, place);
    // j stopped one below the gap, so v goes to j + 1; when every earlier element was larger, j is
    // -1 and v lands in sorted[0].
    TM_Element(m, J, 1); TM_Load(a, V); Asm_Op(a, OP_STORE4);
    TM_Increment(a, I);
    Asm_Jump(a, outer);
    Asm_Bind(a, sorted);

    // the weighted sum, wrapping
    Asm_Local(a, SUM); Asm_Const(a, 0); Asm_Op(a, OP_STORE4);
    Asm_Local(a, I); Asm_Const(a, 0); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, sum);
    TM_Load(a, I); TM_LoadParam(a, 0); Asm_Branch(a, OP_GE_I, done);
    // The address of SUM and its old value stay on the stack while the product is worked out above
    // them. For sorted values -3 and 5 the sum is -3 * 1 + 5 * 2 = 7.
    Asm_Local(a, SUM); TM_Load(a, SUM); TM_Element(m, I, 0); Asm_Op(a, OP_LOAD4);
    TM_Load(a, I); Asm_Const(a, 1); Asm_Op(a, OP_ADD); Asm_Op(a, OP_MUL_U); Asm_Op(a, OP_ADD); Asm_Op(a, OP_STORE4);
    TM_Increment(a, I);
    Asm_Jump(a, sum);
    Asm_Bind(a, done);
    TM_Load(a, SUM);
    Asm_Return(a);
    Asm_EndProc(a);
}

// s = s + (i odd ? 1 : -1) / (float)i, then s * 0.5 + 0.25: the oracle's operations in its order.
void TM_Float(vmAsm_t *a, int series) {
    enum { S = 8, I = 12, T = 16 };
    int loop = Asm_NewLabel(a), odd = Asm_NewLabel(a), done = Asm_NewLabel(a);
    Asm_Proc(a, series, "FloatSeries", ASM_FRAME_AUTO);  // n
    Asm_Local(a, S); Asm_ConstF(a, 0.0f); Asm_Op(a, OP_STORE4);
    Asm_Local(a, I); Asm_Const(a, 1); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, loop);
    TM_Load(a, I); TM_LoadParam(a, 0); Asm_Branch(a, OP_GT_I, done);
    Asm_Local(a, T); Asm_ConstF(a, 1.0f); Asm_Op(a, OP_STORE4);
    // T already holds 1.0f, so an odd i skips the store of -1.0f.
    TM_Load(a, I); Asm_Const(a, 1); Asm_Op(a, OP_AND); Asm_Const(a, 0); Asm_Branch(a, OP_NE, odd);
    Asm_Local(a, T); Asm_ConstF(a, -1.0f); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, odd);
    Asm_Local(a, S); TM_Load(a, S); TM_Load(a, T); TM_Load(a, I); Asm_Op(a, OP_INT_TO_F);
    Asm_Op(a, OP_DIV_F); Asm_Op(a, OP_ADD_F); Asm_Op(a, OP_STORE4);
    TM_Increment(a, I);
    Asm_Jump(a, loop);
    Asm_Bind(a, done);
    // The float stays on the operand stack as its 32 bits, and vmMain returns it unconverted. n =
    // 2 gives s = 1 - 0.5 = 0.5 and the result 0.5; n = 0 skips the loop and gives 0.25.
    TM_Load(a, S); Asm_ConstF(a, 0.5f); Asm_Op(a, OP_MUL_F); Asm_ConstF(a, 0.25f); Asm_Op(a, OP_ADD_F);
    Asm_Return(a);
    Asm_EndProc(a);
}

void TM_Checksum(vmAsm_t *a, int checksum) {
    enum { H = 8, I = 12 };
    int loop = Asm_NewLabel(a), done = Asm_NewLabel(a);
    Asm_Proc(a, checksum, "Checksum", ASM_FRAME_AUTO);
    Asm_Local(a, H); Asm_Const(a, (int32_t)2166136261u); Asm_Op(a, OP_STORE4);
    Asm_Local(a, I); Asm_Const(a, 0); Asm_Op(a, OP_STORE4);
    Asm_Bind(a, loop);
    // The bound is 64 + 32 + 4096 = 4192 bytes. It takes in sorted[], so an earlier sort changes
    // the checksum.
    TM_Load(a, I); Asm_Const(a, (int32_t)sizeof(testModImage_t)); Asm_Branch(a, OP_GE_U, done);
    // i serves directly as the address to load from, which works only because the image starts at
    // address 0.
    Asm_Local(a, H); TM_Load(a, H); TM_Load(a, I); Asm_Op(a, OP_LOAD1); Asm_Op(a, OP_XOR);
    Asm_Const(a, 16777619); Asm_Op(a, OP_MUL_U); Asm_Op(a, OP_STORE4);
    TM_Increment(a, I);
    Asm_Jump(a, loop);
    Asm_Bind(a, done);
    TM_Load(a, H);
    Asm_Return(a);
    Asm_EndProc(a);
}

}  // namespace

bool TestMod_WriteBytecode(std::string *image, std::string *map, bool ver2) {
    testModAsm_t m;
    vmAsm_t *a = &m.a;

    testModImage_t init;
    TestMod_InitImage(&init);
    // Each segment's address is compared with the matching field offset (0, 64, 96), since the
    // checksum and the oracle rely on the same layout. A mismatch is remembered and makes the
    // function return false at the end.
    bool laidOut = Asm_Data(a, init.words, 16, "words") == (int32_t)offsetof(testModImage_t, words);
    int32_t text = Asm_Lit(a, init.text, (int)sizeof(init.text), "text");
    laidOut = laidOut && text == (int32_t)offsetof(testModImage_t, text);
    m.sorted = Asm_Bss(a, (int32_t)sizeof(init.sorted), "sorted");
    laidOut = laidOut && m.sorted == (int32_t)offsetof(testModImage_t, sorted);

    // Relies on TESTMOD_CHECKSUM being the highest command and on the numbering having no gaps.
    enum { COMMANDS = TESTMOD_CHECKSUM + 1 };
    int fib = Asm_NewLabel(a), sort = Asm_NewLabel(a), series = Asm_NewLabel(a), checksum = Asm_NewLabel(a);
    int vmMain = Asm_NewLabel(a), unknown = Asm_NewLabel(a), cases[COMMANDS];
    for (int &c : cases) c = Asm_NewLabel(a);

    Asm_Proc(a, vmMain, "vmMain", ASM_FRAME_AUTO);  // command, a0, a1
    if (ver2) {
        // switch (command): two instructions per stub, entered at stubs + 2 * command
        int stubs = Asm_NewLabel(a);
        // The unsigned compare rejects negative commands as well, -1 being 4294967295, so the
        // computed jump below cannot leave the stubs.
        TM_LoadParam(a, 0); Asm_Const(a, COMMANDS); Asm_Branch(a, OP_GE_U, unknown);
        TM_LoadParam(a, 0); Asm_Const(a, 2); Asm_Op(a, OP_MUL_I); Asm_PushLabel(a, stubs); Asm_Op(a, OP_ADD);
        Asm_Op(a, OP_JUMP);
        Asm_Bind(a, stubs);
        // The stubs must follow command order and keep the same length: command 3 enters at stubs
        // + 6, the fourth stub. Adding an instruction to a stub would break the multiplier above.
        for (int c : cases) {
            int stub = Asm_NewLabel(a);
            Asm_Bind(a, stub);
            Asm_JumpTarget(a, stub);
            Asm_Jump(a, c);
        }
    } else {
        for (int c = 0; c < COMMANDS; c++) {
            TM_LoadParam(a, 0);
            Asm_Const(a, c);
            Asm_Branch(a, OP_EQ, cases[c]);
        }
        Asm_Jump(a, unknown);
    }

    Asm_Bind(a, cases[TESTMOD_FIB]);
    // Parameter 0 is the command, so a0 is parameter 1. An argument stored at offset 8 becomes the
    // callee's parameter 0, and one at 12 its parameter 1.
    TM_LoadParam(a, 1); Asm_Arg(a, 8); Asm_Call(a, fib); Asm_Return(a);
    Asm_Bind(a, cases[TESTMOD_SORT]);
    TM_LoadParam(a, 1); Asm_Arg(a, 8); TM_LoadParam(a, 2); Asm_Arg(a, 12); Asm_Call(a, sort); Asm_Return(a);
    Asm_Bind(a, cases[TESTMOD_FLOAT]);
    TM_LoadParam(a, 1); Asm_Arg(a, 8); Asm_Call(a, series); Asm_Return(a);
    Asm_Bind(a, cases[TESTMOD_PRINT]);
    Asm_Const(a, text); Asm_Arg(a, 8); Asm_SystemCall(a, TESTMOD_TRAP_PRINT); Asm_Return(a);
    Asm_Bind(a, cases[TESTMOD_NESTED]);
    TM_LoadParam(a, 1); Asm_Arg(a, 8); Asm_SystemCall(a, TESTMOD_TRAP_NESTED);
    Asm_Const(a, 1); Asm_Op(a, OP_ADD); Asm_Return(a);
    Asm_Bind(a, cases[TESTMOD_CHECKSUM]);
    Asm_Call(a, checksum); Asm_Return(a);
    Asm_Bind(a, unknown);
    Asm_Const(a, -1); Asm_Return(a);
    Asm_EndProc(a);

    TM_Fib(a, fib);
    TM_Sort(&m, sort);
    TM_Float(a, series);
    TM_Checksum(a, checksum);
    // After a layout mismatch Asm_Write is not called at all, so image and map are not written.
    return laidOut && Asm_Write(a, image, map, ver2);
}
