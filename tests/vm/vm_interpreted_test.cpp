// The interpreter against the instruction set's meaning, one table of cases (every opcode, signed
// and unsigned, float, every load and store width), then calls, system calls and the checks that
// keep a hostile module inside its sandbox; each test runs under the compiler as well.
#include "tests/vm/vm_fixture.h"

#include <limits.h>
#include <math.h>

namespace {

// One instruction as handed to Asm_Op. The tables write operand 0 where the instruction takes
// none.
struct asmStep_t {
    int op;
    int32_t operand;
};

// Copies the float's bits unchanged, so float operands and results travel as the module's 32-bit
// words. Results are then compared bit for bit: F(0.0f) and F(-0.0f) differ, which is what the
// "NEG_F zero" case relies on.
int32_t F(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// A quiet NaN with the sign bit clear. Its exact bits matter: the cases with two NaNs pair it with
// 0xfff00001, so the result shows which operand came through.
const int32_t NaN = 0x7fc00000;

// The parameter is the engine the module is loaded for. The fixture holds one module at a time in
// vm: a test that loads another frees the current one first, and TearDown frees the last.
class InterpretedTest : public ::testing::TestWithParam<vmInterpret_t> {
protected:
    void SetUp() override {
        VMT_Boot();
        // The log is one static object shared by the whole test program; without the reset, calls
        // logged by an earlier test would spoil the counts.
        VMT_Log() = vmTestLog_t();
    }
    void TearDown() override {
        VM_Free(vm);
        vm = NULL;
    }

    // vmMain runs the steps and leaves with what they leave on the stack; the image has 1 KB of bss.
    vm_t *LoadSteps(const std::vector<asmStep_t> &steps) {
        vmAsm_t a;
        int main = Asm_NewLabel(&a);
        Asm_Proc(&a, main, "vmMain", 16);
        for (const asmStep_t &s : steps) Asm_Op(&a, s.op, s.operand);
        // The return hands back what the steps left on the operand stack, so they must leave
        // exactly one value there; two make the call end in an error, as the "two results" case
        // shows.
        Asm_Return(&a);
        Asm_EndProc(&a);
        Asm_Bss(&a, 1024);
        // Overwrites vm without freeing it, so a caller that already holds a module must call
        // VM_Free first.
        vm = VMT_Load("optab", &a, false, false, GetParam());
        return vm;
    }

    // Replaces the current module by one made from the steps and calls it with command 0. When
    // loading fails the result is 0, which a case may happen to expect; the failure still shows,
    // because VMT_Load records it.
    int32_t Run(const std::vector<asmStep_t> &steps) {
        VM_Free(vm);
        LoadSteps(steps);
        return vm ? VM_Call(vm, 0) : 0;
    }

    // Owned by the fixture. It starts as NULL, so a test that fails before loading leaves TearDown
    // nothing stale.
    vm_t *vm = NULL;
};

// Two tables: instructions that leave a value, then the conditional branches. Each row becomes a
// module of its own, so no memory or stack contents carry over from one row to the next.
TEST_P(InterpretedTest, InstructionSet) {
    struct valueCase_t {
        // Printed when the case fails, and also the key by which the compiled run leaves one case
        // out.
        const char *name;
        std::vector<asmStep_t> steps;
        int32_t expected;
    };
    // Some results worked out: 0x10001 squared is 0x100020001, whose low 32 bits are 0x20001. A
    // shift by 35 shifts by 35 & 31 = 3. Stores round the address down to their width (6 becomes
    // 4), loads do not: bytes 6 to 9 hold 33 44 55 66, read as 0x66554433. BLOCK_COPY takes the
    // destination first, then the source; the words at 100 and 104 become -1 while 108 stays 0, so
    // (-1 & -1) - 0 is -1, where a copy of 12 bytes would give 0.
    const valueCase_t cases[] = {
        {"CONST", {{OP_CONST, -5}}, -5},
        {"PUSH POP", {{OP_CONST, 9}, {OP_PUSH, 0}, {OP_POP, 0}}, 9},
        {"BAD NOP and past the last opcode do nothing",
         {{OP_CONST, 4}, {OP_BAD, 0}, {OP_NOP, 0}, {OP_MAX, 0}, {255, 0}}, 4},
        {"ADD", {{OP_CONST, 3}, {OP_CONST, 4}, {OP_ADD, 0}}, 7},
        {"ADD wraps", {{OP_CONST, INT_MAX}, {OP_CONST, 1}, {OP_ADD, 0}}, INT_MIN},
        {"SUB", {{OP_CONST, 3}, {OP_CONST, 5}, {OP_SUB, 0}}, -2},
        {"MUL_I", {{OP_CONST, -3}, {OP_CONST, 7}, {OP_MUL_I, 0}}, -21},
        {"MUL_U low bits", {{OP_CONST, 0x10001}, {OP_CONST, 0x10001}, {OP_MUL_U, 0}}, 0x20001},
        {"DIV_I truncates", {{OP_CONST, -7}, {OP_CONST, 2}, {OP_DIV_I, 0}}, -3},
        {"DIV_I INT_MIN / -1", {{OP_CONST, INT_MIN}, {OP_CONST, -1}, {OP_DIV_I, 0}}, INT_MIN},
        {"MOD_I", {{OP_CONST, -7}, {OP_CONST, 2}, {OP_MOD_I, 0}}, -1},
        {"MOD_I INT_MIN % -1", {{OP_CONST, INT_MIN}, {OP_CONST, -1}, {OP_MOD_I, 0}}, 0},
        {"DIV_U", {{OP_CONST, -2}, {OP_CONST, 2}, {OP_DIV_U, 0}}, 0x7fffffff},
        {"MOD_U", {{OP_CONST, -1}, {OP_CONST, 10}, {OP_MOD_U, 0}}, 5},
        {"AND", {{OP_CONST, 0x0ff0}, {OP_CONST, 0x3c3c}, {OP_AND, 0}}, 0x0c30},
        {"OR", {{OP_CONST, 0x0ff0}, {OP_CONST, 0x3c3c}, {OP_OR, 0}}, 0x3ffc},
        {"XOR", {{OP_CONST, 0x0ff0}, {OP_CONST, 0x3c3c}, {OP_XOR, 0}}, 0x33cc},
        {"NOT", {{OP_CONST, 0}, {OP_NOT, 0}}, -1},
        {"SHL by b AND 31", {{OP_CONST, 1}, {OP_CONST, 33}, {OP_SHL, 0}}, 2},
        {"SHR_I arithmetic", {{OP_CONST, -16}, {OP_CONST, 2}, {OP_SHR_I, 0}}, -4},
        {"SHR_I by b AND 31", {{OP_CONST, -1}, {OP_CONST, 35}, {OP_SHR_I, 0}}, -1},
        {"SHR_U logical", {{OP_CONST, INT_MIN}, {OP_CONST, 31}, {OP_SHR_U, 0}}, 1},
        {"NEG_I", {{OP_CONST, 5}, {OP_NEG_I, 0}}, -5},
        {"NEG_I INT_MIN", {{OP_CONST, INT_MIN}, {OP_NEG_I, 0}}, INT_MIN},
        {"SIGN_EXT8", {{OP_CONST, 0x180}, {OP_SIGN_EXT8, 0}}, -128},
        {"SIGN_EXT8 positive", {{OP_CONST, 0x17f}, {OP_SIGN_EXT8, 0}}, 127},
        {"SIGN_EXT16", {{OP_CONST, 0x18000}, {OP_SIGN_EXT16, 0}}, -32768},
        {"SIGN_EXT16 positive", {{OP_CONST, 0x12345}, {OP_SIGN_EXT16, 0}}, 0x2345},
        {"ADD_F", {{OP_CONST, F(1.5f)}, {OP_CONST, F(2.25f)}, {OP_ADD_F, 0}}, F(3.75f)},
        {"SUB_F", {{OP_CONST, F(1.5f)}, {OP_CONST, F(2.25f)}, {OP_SUB_F, 0}}, F(-0.75f)},
        {"MUL_F", {{OP_CONST, F(1.5f)}, {OP_CONST, F(-4.0f)}, {OP_MUL_F, 0}}, F(-6.0f)},
        // two NaNs: the first operand's bits, in both engines and whatever the C compiler prefers
        {"ADD_F of two NaNs", {{OP_CONST, NaN}, {OP_CONST, (int32_t)0xfff00001}, {OP_ADD_F, 0}}, NaN},
        {"SUB_F of two NaNs", {{OP_CONST, (int32_t)0xfff00001}, {OP_CONST, NaN}, {OP_SUB_F, 0}}, (int32_t)0xfff00001},
        {"MUL_F of two NaNs", {{OP_CONST, (int32_t)0xfff00001}, {OP_CONST, NaN}, {OP_MUL_F, 0}}, (int32_t)0xfff00001},
        {"DIV_F of two NaNs", {{OP_CONST, NaN}, {OP_CONST, (int32_t)0xfff00001}, {OP_DIV_F, 0}}, NaN},
        {"DIV_F single precision", {{OP_CONST, F(1.0f)}, {OP_CONST, F(3.0f)}, {OP_DIV_F, 0}}, F(1.0f / 3.0f)},
        {"DIV_F by zero", {{OP_CONST, F(1.0f)}, {OP_CONST, F(0.0f)}, {OP_DIV_F, 0}}, F(INFINITY)},
        {"NEG_F", {{OP_CONST, F(2.0f)}, {OP_NEG_F, 0}}, F(-2.0f)},
        {"NEG_F zero", {{OP_CONST, F(0.0f)}, {OP_NEG_F, 0}}, F(-0.0f)},
        {"INT_TO_F", {{OP_CONST, -3}, {OP_INT_TO_F, 0}}, F(-3.0f)},
        {"INT_TO_F rounds", {{OP_CONST, 16777217}, {OP_INT_TO_F, 0}}, F(16777216.0f)},
        {"F_TO_INT truncates", {{OP_CONST, F(-3.7f)}, {OP_F_TO_INT, 0}}, -3},
        {"F_TO_INT out of range", {{OP_CONST, F(1e10f)}, {OP_F_TO_INT, 0}}, INT_MIN},
        {"F_TO_INT NaN", {{OP_CONST, NaN}, {OP_F_TO_INT, 0}}, INT_MIN},
        // memory: the image's bss starts at 0 here (no data, no literals)
        {"STORE4 LOAD4", {{OP_CONST, 8}, {OP_CONST, -2}, {OP_STORE4, 0}, {OP_CONST, 8}, {OP_LOAD4, 0}}, -2},
        {"STORE4 to 6 writes at 4", {{OP_CONST, 6}, {OP_CONST, 77}, {OP_STORE4, 0}, {OP_CONST, 4}, {OP_LOAD4, 0}}, 77},
        {"LOAD4 from 6 reads 6..9 unaligned",
         {{OP_CONST, 4}, {OP_CONST, 0x44332211}, {OP_STORE4, 0}, {OP_CONST, 8}, {OP_CONST, (int32_t)0x88776655},
          {OP_STORE4, 0}, {OP_CONST, 6}, {OP_LOAD4, 0}}, 0x66554433},
        {"STORE2 to 5 writes at 4, LOAD2 zero-extends",
         {{OP_CONST, 5}, {OP_CONST, 0x1ffff}, {OP_STORE2, 0}, {OP_CONST, 4}, {OP_LOAD2, 0}}, 0xffff},
        {"STORE1 low byte, LOAD1 zero-extends",
         {{OP_CONST, 3}, {OP_CONST, 0x1ff}, {OP_STORE1, 0}, {OP_CONST, 3}, {OP_LOAD1, 0}}, 0xff},
        {"addresses wrap by the mask",
         {{OP_CONST, 1024 + 12}, {OP_CONST, 5}, {OP_STORE4, 0}, {OP_CONST, 12}, {OP_LOAD4, 0}}, 5},
        {"LOCAL is programStack plus the operand",
         {{OP_LOCAL, 4}, {OP_CONST, 31}, {OP_STORE4, 0}, {OP_LOCAL, 0}, {OP_CONST, 4}, {OP_ADD, 0}, {OP_LOAD4, 0}}, 31},
        {"BLOCK_COPY of 10 bytes copies 8",
         {{OP_CONST, 0}, {OP_CONST, -1}, {OP_STORE4, 0}, {OP_CONST, 4}, {OP_CONST, -1}, {OP_STORE4, 0},
          {OP_CONST, 8}, {OP_CONST, -1}, {OP_STORE4, 0}, {OP_CONST, 100}, {OP_CONST, 0}, {OP_BLOCK_COPY, 10},
          {OP_CONST, 100}, {OP_LOAD4, 0}, {OP_CONST, 104}, {OP_LOAD4, 0}, {OP_AND, 0}, {OP_CONST, 108},
          {OP_LOAD4, 0}, {OP_SUB, 0}}, -1},
    };
    for (const valueCase_t &c : cases) {
        // The compiler refuses a module with OP_NOP or a value past the last opcode, so this case
        // has no compiled form. The text must match the table's name exactly; renaming the case
        // there alone would bring it back into the compiled run.
        if (GetParam() == VMI_COMPILED && !strcmp(c.name, "BAD NOP and past the last opcode do nothing")) continue;
        EXPECT_EQ(c.expected, Run(c.steps)) << c.name;
    }

    // The operands are pushed as a, then b, and the branch tests "a op b": OP_LT_I with -1 and 1
    // is taken. For the float opcodes both hold float bits made by F.
    struct branchCase_t {
        int op;
        int32_t a, b;
        bool taken;
    };
    // The unsigned rows use -1 as 0xffffffff, the largest value, so 1 LT_U -1 is taken although a
    // signed compare would say no. 0.0 and -0.0 have different bits but are equal as floats, so an
    // EQ_F done as an integer compare would fail its first row.
    const branchCase_t branches[] = {
        {OP_EQ, 3, 3, true}, {OP_EQ, 3, 4, false}, {OP_NE, 3, 4, true}, {OP_NE, 3, 3, false},
        {OP_LT_I, -1, 1, true}, {OP_LT_I, 1, 1, false}, {OP_LE_I, 1, 1, true}, {OP_LE_I, 2, 1, false},
        {OP_GT_I, 1, -1, true}, {OP_GT_I, 1, 1, false}, {OP_GE_I, 1, 1, true}, {OP_GE_I, -1, 1, false},
        {OP_LT_U, 1, -1, true}, {OP_LT_U, -1, 1, false}, {OP_LE_U, -1, -1, true}, {OP_LE_U, -1, 1, false},
        {OP_GT_U, -1, 1, true}, {OP_GT_U, 1, -1, false}, {OP_GE_U, -1, -1, true}, {OP_GE_U, 1, -1, false},
        {OP_EQ_F, F(0.0f), F(-0.0f), true}, {OP_EQ_F, F(1.0f), F(2.0f), false},
        {OP_NE_F, F(1.0f), F(2.0f), true}, {OP_NE_F, F(2.0f), F(2.0f), false},
        {OP_LT_F, F(-1.0f), F(0.5f), true}, {OP_LT_F, F(0.5f), F(0.5f), false},
        {OP_LE_F, F(0.5f), F(0.5f), true}, {OP_LE_F, F(1.0f), F(0.5f), false},
        {OP_GT_F, F(1.0f), F(-2.0f), true}, {OP_GT_F, F(-2.0f), F(1.0f), false},
        {OP_GE_F, F(1.0f), F(1.0f), true}, {OP_GE_F, F(-2.0f), F(1.0f), false},
        // a NaN operand: the interpreter takes only NE_F
        {OP_EQ_F, NaN, NaN, false}, {OP_NE_F, NaN, F(1.0f), true}, {OP_LT_F, NaN, F(1.0f), false},
        {OP_LE_F, F(1.0f), NaN, false}, {OP_GT_F, NaN, F(1.0f), false}, {OP_GE_F, NaN, F(1.0f), false},
    };
    for (const branchCase_t &c : branches) {
        VM_Free(vm);
        vmAsm_t a;
        int main = Asm_NewLabel(&a), yes = Asm_NewLabel(&a), end = Asm_NewLabel(&a);
        Asm_Proc(&a, main, "vmMain", 16);
        Asm_Const(&a, c.a);
        Asm_Const(&a, c.b);
        // A taken branch skips to yes and pushes 1; otherwise the code falls through, pushes 0 and
        // jumps over yes. Both paths meet at end with a single value on the stack, as the return
        // needs.
        Asm_Branch(&a, c.op, yes);
        Asm_Const(&a, 0);
        Asm_Jump(&a, end);
        Asm_Bind(&a, yes);
        Asm_Const(&a, 1);
        Asm_Bind(&a, end);
        Asm_Return(&a);
        Asm_EndProc(&a);
        Asm_Bss(&a, 1024);
        vm = VMT_Load("branch", &a, false, false, GetParam());
        // Fatal, unlike the compare below: the call needs a loaded module. It ends the whole test,
        // so the remaining rows are not run.
        ASSERT_TRUE(vm);
        EXPECT_EQ(c.taken ? 1 : 0, VM_Call(vm, 0)) << "opcode " << c.op << " a " << c.a << " b " << c.b;
    }
}

// Neighbouring instructions run as one pair, but a jump to the second one runs it alone.
TEST_P(InterpretedTest, PairsRunAloneWhenJumpedInto) {
    struct pairCase_t {
        const char *name;
        std::vector<asmStep_t> before;  // then a jump over `first` to `second`
        // The pair under test. Only second may take effect, working on what before left on the
        // stack.
        asmStep_t first, second;
        int32_t expected;
    };
    // In the load cases, before stores a value at address 100 and leaves 100 on the stack, so
    // LOAD4 alone reads it back; LOCAL or CONST run first would supply another address. In "CONST
    // ADD" the stack holds 7 and 5, giving 12; if the constant ran too, 1000 would be added to the
    // 5 instead.
    const pairCase_t cases[] = {
        {"LOCAL LOAD4", {{OP_CONST, 100}, {OP_CONST, 55}, {OP_STORE4, 0}, {OP_CONST, 100}}, {OP_LOCAL, 0}, {OP_LOAD4, 0}, 55},
        {"CONST LOAD4", {{OP_CONST, 100}, {OP_CONST, 56}, {OP_STORE4, 0}, {OP_CONST, 100}}, {OP_CONST, 4}, {OP_LOAD4, 0}, 56},
        {"ADD LOAD4", {{OP_CONST, 100}, {OP_CONST, 57}, {OP_STORE4, 0}, {OP_CONST, 100}}, {OP_ADD, 0}, {OP_LOAD4, 0}, 57},
        {"CONST ADD", {{OP_CONST, 7}, {OP_CONST, 5}}, {OP_CONST, 1000}, {OP_ADD, 0}, 12},
        {"CONST SUB", {{OP_CONST, 7}, {OP_CONST, 5}}, {OP_CONST, 1000}, {OP_SUB, 0}, 2},
        {"CONST SHL", {{OP_CONST, 7}, {OP_CONST, 2}}, {OP_CONST, 1000}, {OP_SHL, 0}, 28},
    };
    for (const pairCase_t &c : cases) {
        VM_Free(vm);
        vmAsm_t a;
        int main = Asm_NewLabel(&a), second = Asm_NewLabel(&a);
        Asm_Proc(&a, main, "vmMain", 16);
        for (const asmStep_t &step : c.before) Asm_Op(&a, step.op, step.operand);
        Asm_Jump(&a, second);
        Asm_Op(&a, c.first.op, c.first.operand);
        // The label falls between the two instructions, so the second must have an entry of its
        // own even if an engine joins it to the first.
        Asm_Bind(&a, second);
        Asm_Op(&a, c.second.op, c.second.operand);
        Asm_Return(&a);
        Asm_EndProc(&a);
        Asm_Bss(&a, 1024);
        vm = VMT_Load("pairs", &a, false, false, GetParam());
        ASSERT_TRUE(vm);
        EXPECT_EQ(c.expected, VM_Call(vm, 0)) << c.name;
    }

    // a compare with a constant, entered at the compare
    VM_Free(vm);
    vmAsm_t a;
    int main = Asm_NewLabel(&a), compare = Asm_NewLabel(&a), yes = Asm_NewLabel(&a), end = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", 16);
    Asm_Const(&a, 3);
    Asm_Const(&a, 3);
    Asm_Jump(&a, compare);
    // Skipped by the jump. If it ran, OP_EQ would compare 3 with 9 and the call would return 0
    // instead of 1.
    Asm_Const(&a, 9);
    Asm_Bind(&a, compare);
    Asm_Branch(&a, OP_EQ, yes);
    Asm_Const(&a, 0);
    Asm_Jump(&a, end);
    Asm_Bind(&a, yes);
    Asm_Const(&a, 1);
    Asm_Bind(&a, end);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    vm = VMT_Load("pairs", &a, false, false, GetParam());
    ASSERT_TRUE(vm);
    EXPECT_EQ(1, VM_Call(vm, 0));
}

TEST_P(InterpretedTest, BreakCountsAndBlockCopyOverlapsAndClips) {
    // The closing constant is there only to give the call its one result.
    ASSERT_TRUE(LoadSteps({{OP_BREAK, 0}, {OP_BREAK, 0}, {OP_CONST, 0}}));
    VM_Call(vm, 0);
    EXPECT_EQ(2, vm->breakCount);

    // overlapping copies in both directions behave as a move
    VM_Free(vm);
    // Destination, source, then the copy: the first moves 16 bytes from 0 to 4, the second moves
    // 16 bytes from 4 back to 0.
    ASSERT_TRUE(LoadSteps({{OP_CONST, 4}, {OP_CONST, 0}, {OP_BLOCK_COPY, 16}, {OP_CONST, 0},
                           {OP_CONST, 4}, {OP_BLOCK_COPY, 16}, {OP_CONST, 0}}));
    int32_t *words = (int32_t *)vm->dataImage;
    // Written straight into the image after loading, so the copies start from six distinct words
    // and any wrong order shows. A plain ascending word copy would spread the 100 of word 0
    // through words 1 to 4 in the first instruction.
    for (int i = 0; i < 6; i++) words[i] = 100 + i;
    VM_Call(vm, 0);
    // first 0..15 -> 4..19: 100 100 101 102 103 105; then 4..19 -> 0..15: 100 101 102 103 103 105
    const int32_t expected[6] = {100, 101, 102, 103, 103, 105};
    for (int i = 0; i < 6; i++) EXPECT_EQ(expected[i], words[i]) << i;

    // a copy reaching past the image's end is cut there, on either side; the image ends in the
    // entry frame, whose last word is the ninth argument
    VM_Free(vm);
    // The first copy has 4 bytes left before the end at its source, 1020. The second has 8 left at
    // its destination, 1016, so it fills words 254 and 255 and nothing more.
    ASSERT_TRUE(LoadSteps({{OP_CONST, 0}, {OP_CONST, 1024 - 4}, {OP_BLOCK_COPY, 64}, {OP_CONST, 1024 - 8},
                           {OP_CONST, 64}, {OP_BLOCK_COPY, 64}, {OP_CONST, 0}}));
    // A new module has a new image, so the pointer has to be taken again.
    words = (int32_t *)vm->dataImage;
    // Byte 64, the second copy's source, is word 16, the first of the threes. The sevens mark the
    // first copy's destination, so a change past word 0 can be seen.
    for (int i = 0; i < 32; i++) words[i] = i < 16 ? 7 : 3;
    // A known pattern behind the image. An uncut second copy would write bytes 1016 to 1079 and
    // overwrite 56 of these.
    memset(vm->dataImage + 1024, 0x5a, VM_IMAGE_SLACK);
    VM_Call(vm, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9);
    EXPECT_EQ(9, words[0]) << "a source at the image's end copies one word";
    // Still the value set before the call: an uncut first copy would have put the 0x5a pattern
    // here.
    EXPECT_EQ(7, words[1]);
    EXPECT_EQ(3, words[254]);
    EXPECT_EQ(3, words[255]);
    for (int i = 0; i < 64; i++) ASSERT_EQ(0x5a, vm->dataImage[1024 + i]) << "wrote past the image";
}

// A procedure with parameters called twice, a system call with its argument slots, a nested call
// from inside a system call, and a computed jump through a jump table.
TEST_P(InterpretedTest, CallsSystemCallsAndJumpTables) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a), sub = Asm_NewLabel(&a), nested = Asm_NewLabel(&a), jumps = Asm_NewLabel(&a);
    int cases[3] = {Asm_NewLabel(&a), Asm_NewLabel(&a), Asm_NewLabel(&a)};
    // The table is built before its labels are bound; they get their positions further down, where
    // the three cases are emitted. The value returned is the table's address in module memory,
    // used below as a constant.
    int32_t table = Asm_JumpTable(&a, cases, 3, "cases");
    Asm_Bss(&a, 2048);

    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    Asm_Param(&a, 0);  // the command
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 1);
    // The two compares pick commands 1 and 2; any other command falls through to the code of
    // command 0.
    Asm_Branch(&a, OP_EQ, nested);
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 2);
    Asm_Branch(&a, OP_EQ, jumps);
    // command 0: sub(5, 6) - sub(1, 2) + TRAP_SUM(100, 20, 3)
    Asm_Const(&a, 5);
    // Outgoing arguments go into this frame's slots from offset 8 on, one word each. The procedure
    // called reads slot 8 as its parameter 0 and slot 12 as its parameter 1.
    Asm_Arg(&a, 8);
    Asm_Const(&a, 6);
    Asm_Arg(&a, 12);
    Asm_Call(&a, sub);
    Asm_Const(&a, 1);
    Asm_Arg(&a, 8);
    Asm_Const(&a, 2);
    Asm_Arg(&a, 12);
    // The first result, 56, waits on the operand stack during this call, so a call must leave the
    // values below its own result alone. This one returns 12, and the subtraction gives 44.
    Asm_Call(&a, sub);
    Asm_Op(&a, OP_SUB);
    Asm_Const(&a, 100);
    Asm_Arg(&a, 8);
    Asm_Const(&a, 20);
    Asm_Arg(&a, 12);
    Asm_Const(&a, 3);
    Asm_Arg(&a, 16);
    // The handler finds the trap number in args[0] and slots 8, 12 and 16 in args[1] to args[3]:
    // 100 + 20 + 3 = 123, so command 0 returns 167.
    Asm_SystemCall(&a, VMT_TRAP_SUM);
    Asm_Op(&a, OP_ADD);
    Asm_Return(&a);
    // command 1: TRAP_NESTED(command 0) + 1000
    Asm_Bind(&a, nested);
    Asm_Const(&a, 0);
    Asm_Arg(&a, 8);
    Asm_Const(&a, 0);
    Asm_Arg(&a, 12);
    // Slot 8 is the command and slot 12 its first argument. The handler enters this same module
    // again through VM_Call while the outer call is still waiting, gets 167, and the outer call
    // returns 1167.
    Asm_SystemCall(&a, VMT_TRAP_NESTED);
    Asm_Const(&a, 1000);
    Asm_Op(&a, OP_ADD);
    Asm_Return(&a);
    // command 2: jump through cases[a0]
    Asm_Bind(&a, jumps);
    // The entry's address is table + (a0 << 2), as entries are 4 bytes: a0 = 2 reads table + 8 and
    // lands on cases[2], which returns 30. The module does not check a0, so the test passes only 0
    // to 2.
    Asm_Const(&a, table);
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 2);
    Asm_Op(&a, OP_SHL);
    Asm_Op(&a, OP_ADD);
    Asm_Op(&a, OP_LOAD4);
    Asm_Op(&a, OP_JUMP);
    for (int i = 0; i < 3; i++) {
        Asm_Bind(&a, cases[i]);
        Asm_Const(&a, 10 * (i + 1));
        Asm_Return(&a);
    }
    Asm_EndProc(&a);

    Asm_Proc(&a, sub, "sub", ASM_FRAME_AUTO);  // x * 10 + y
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 10);
    Asm_Op(&a, OP_MUL_I);
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Op(&a, OP_ADD);
    Asm_Return(&a);
    Asm_EndProc(&a);

    vm = VMT_Load("calls", &a, true, false, GetParam());
    ASSERT_TRUE(vm);
    // One jump target for each entry of the table. This module is written with ver2 set, which
    // puts the jump-target table in the file.
    EXPECT_EQ(3, vm->jumpTargetCount);
    int32_t stackBefore = vm->programStack;
    EXPECT_EQ(56 - 12 + 123, VM_Call(vm, 0));
    ASSERT_EQ(1u, VMT_Log().calls.size());
    // The trap number comes first, then the arguments in slot order.
    EXPECT_EQ((std::vector<int32_t>{VMT_TRAP_SUM, 100, 20, 3}), VMT_Log().calls[0]);

    EXPECT_EQ(56 - 12 + 123 + 1000, VM_Call(vm, 1));
    EXPECT_EQ(stackBefore, vm->programStack) << "a nested call leaves the module's stack as it was";
    for (int i = 0; i < 3; i++) EXPECT_EQ(10 * (i + 1), VM_Call(vm, 2, i));
}

// Each of these modules would escape its sandbox or fault the process without the checks; each
// ends the game with a message, and the module can be called again afterwards.
TEST_P(InterpretedTest, HostileModulesEndTheGame) {
    struct hostileCase_t {
        const char *name;
        std::vector<asmStep_t> steps;
        // Compared as a whole, not searched for. "optab" in it is the name LoadSteps gives its
        // modules.
        const char *message;
    };
    // The forged return works because vmMain's frame is 16 bytes: LOCAL 16 is the word just above
    // it, where the position to return to is kept, and the 3 stored there is found at the leave. A
    // negative OP_ENTER operand moves the stack up instead of down; the huge one moves it far
    // below address 0.
    const hostileCase_t cases[] = {
        {"division by zero", {{OP_CONST, 1}, {OP_CONST, 0}, {OP_DIV_I, 0}}, "VM optab: division by zero"},
        {"unsigned remainder by zero", {{OP_CONST, 1}, {OP_CONST, 0}, {OP_MOD_U, 0}}, "VM optab: division by zero"},
        {"call past the code", {{OP_CONST, 9999}, {OP_CALL, 0}}, "VM program counter out of range in OP_CALL"},
        {"jump past the code", {{OP_CONST, -7}, {OP_JUMP, 0}}, "VM optab: jump target out of range"},
        {"branch past the code", {{OP_CONST, 0}, {OP_CONST, 0}, {OP_EQ, 5000}}, "VM optab: program counter out of range"},
        {"a forged return position", {{OP_LOCAL, 16}, {OP_CONST, 3}, {OP_STORE4, 0}, {OP_CONST, 0}},
         "VM program counter out of range in OP_LEAVE"},
        {"the stack moved above the call's frame", {{OP_ENTER, -4096}, {OP_CONST, 0}},
         "VM optab: program stack out of range in OP_ENTER"},
        {"the stack moved below the image", {{OP_ENTER, 0x40000000}, {OP_CONST, 0}},
         "VM optab: program stack out of range in OP_ENTER"},
        {"operand stack underflow", {{OP_POP, 0}, {OP_POP, 0}, {OP_CONST, 0}}, "VM optab: operand stack out of range"},
        {"two results", {{OP_CONST, 1}, {OP_CONST, 2}}, "Interpreter error: opStack = 2"},
    };
    for (const hostileCase_t &c : cases) {
        VM_Free(vm);
        ASSERT_TRUE(LoadSteps(c.steps)) << c.name;
        // Taken before the call, to show below that an error leaves the module's stack where it
        // was; otherwise each failed call would use up some of it.
        int32_t stack = vm->programStack;
        std::string message = c.message;
        // An unbalanced operand stack is the one case here that the two engines report in
        // different words.
        if (GetParam() == VMI_COMPILED && message == "Interpreter error: opStack = 2") message = "opStack corrupted in compiled code";
        EXPECT_EQ(message, Test_DropText([&] { VM_Call(vm, 0); })) << c.name;
        EXPECT_EQ(stack, vm->programStack) << c.name;
    }
}

TEST_P(InterpretedTest, RunawayModulesEndTheGame) {
    // endless recursion runs out of stack
    vmAsm_t a;
    int main = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", 64);
    // Calls itself with no way out. Each level takes a 64-byte frame, and at most 4096 of those
    // fit in 256 KB, so the check at OP_ENTER must stop it.
    Asm_Call(&a, main);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1 << 18);
    vm = VMT_Load("recurse", &a, false, false, GetParam());
    ASSERT_TRUE(vm);
    EXPECT_EQ("VM recurse: program stack out of range in OP_ENTER", Test_DropText([&] { VM_Call(vm, 0); }));
    VM_Free(vm);

    // endless pushing runs out of operand stack
    vmAsm_t b;
    main = Asm_NewLabel(&b);
    int loop = Asm_NewLabel(&b);
    Asm_Proc(&b, main, "vmMain", 16);
    Asm_Bind(&b, loop);
    // Each round pushes one more value and nothing takes it off, so the operand stack's limit has
    // to be checked inside a loop too, not just on entry.
    Asm_Const(&b, 1);
    Asm_Jump(&b, loop);
    Asm_Return(&b);
    Asm_EndProc(&b);
    Asm_Bss(&b, 1024);
    vm = VMT_Load("pusher", &b, false, false, GetParam());
    ASSERT_TRUE(vm);
    EXPECT_EQ("VM pusher: operand stack out of range", Test_DropText([&] { VM_Call(vm, 0); }));
    VM_Free(vm);

    // code that runs off its end without leaving
    vmAsm_t c;
    main = Asm_NewLabel(&c);
    // Put together by hand instead of with Asm_Proc and Asm_EndProc, so that no leave follows the
    // constant and execution goes on past the last instruction.
    Asm_Bind(&c, main);
    Asm_Op(&c, OP_ENTER, 16);
    Asm_Const(&c, 1);
    Asm_Bss(&c, 1024);
    vm = VMT_Load("runoff", &c, false, false, GetParam());
    ASSERT_TRUE(vm);
    EXPECT_EQ("VM runoff: program counter out of range", Test_DropText([&] { VM_Call(vm, 0); }));
}

// A drop error raised in a system call unwinds through the interpreter; a system call that changes
// the return position in module memory is caught when the module resumes.
TEST_P(InterpretedTest, SystemCallsThatFailOrMeddle) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a), poke = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 1);
    Asm_Branch(&a, OP_EQ, poke);
    Asm_Const(&a, 42);
    Asm_Arg(&a, 8);
    // Slot 8 holds 42, which the handler puts in its message, so the test also sees that the
    // argument arrived.
    Asm_SystemCall(&a, VMT_TRAP_DROP);
    Asm_Return(&a);
    Asm_Bind(&a, poke);
    Asm_Local(&a, 0);  // this frame's return slot: the system call's own
    Asm_Arg(&a, 8);
    Asm_Const(&a, 2);
    Asm_Arg(&a, 12);
    // The handler writes the 2 from slot 12 at the address from slot 8. The system call returns
    // through that very word, so the error names OP_CALL and not OP_LEAVE.
    Asm_SystemCall(&a, VMT_TRAP_POKE);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    vm = VMT_Load("meddle", &a, false, false, GetParam());
    ASSERT_TRUE(vm);
    int32_t stack = vm->programStack;
    EXPECT_EQ("VMT_TRAP_DROP 42", Test_DropText([&] { VM_Call(vm, 0); }));
    // The exception left the call without its normal return, yet the stack must be back in place
    // for the second call below.
    EXPECT_EQ(stack, vm->programStack);
    EXPECT_EQ("VM program counter out of range in OP_CALL", Test_DropText([&] { VM_Call(vm, 1); }));
}

// Runs each test of the fixture once per engine, so a new TEST_P covers both without further code.
INSTANTIATE_TEST_SUITE_P(Engines, InterpretedTest, ::testing::Values(VMI_INTERPRETED, VMI_COMPILED),
                         [](const ::testing::TestParamInfo<vmInterpret_t> &info) {
                             // Becomes the end of the test's name. GoogleTest requires these names
                             // to be unique and made of letters, digits or underscores.
                             return std::string(info.param == VMI_COMPILED ? "Compiled" : "Interpreted");
                         });

}  // namespace
