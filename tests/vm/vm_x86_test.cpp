// The bytecode compiler: the exact machine code of its folded forms, its refusals, the error
// bridge over compiled frames and the sandbox checks only compiled code needs. The instruction set
// itself runs under both engines in vm_interpreted_test.cpp.
#include "tests/vm/vm_difference.h"
#include "tests/vm/vm_fixture.h"
#include "vm/vm_x86_local.h"

#include <algorithm>
#include <functional>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace {

class CompiledTest : public ::testing::Test {
protected:
    void SetUp() override {
        VMT_Boot();
        VMT_Log() = vmTestLog_t();
    }
    void TearDown() override { VM_Clear(); }

    // The machine code from instruction first up to instruction end.
    static std::vector<uint8_t> Code(const vm_t *vm, int first, int end) {
        const uint8_t *from = (const uint8_t *)(uintptr_t)(uint32_t)vm->instructionOffsets[first];
        const uint8_t *to = (const uint8_t *)(uintptr_t)(uint32_t)vm->instructionOffsets[end];
        return to >= from ? std::vector<uint8_t>(from, to) : std::vector<uint8_t>();
    }

    static std::vector<uint8_t> Le32(int32_t v) {
        return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)((uint32_t)v >> 24)};
    }

    static bool Contains(const std::vector<uint8_t> &code, const std::vector<uint8_t> &bytes) {
        return std::search(code.begin(), code.end(), bytes.begin(), bytes.end()) != code.end();
    }
};

// vmMain is instruction 0 (OP_ENTER); the steps follow from instruction 1.
vm_t *LoadSteps(const char *name, const std::vector<std::pair<int, int32_t>> &steps, vmInterpret_t mode) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", 16);
    for (const auto &s : steps) Asm_Op(&a, s.first, s.second);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    return VMT_Load(name, &a, false, false, mode);
}

TEST_F(CompiledTest, FoldedFormsHaveTheirExactCode) {
    // OP_CONST 5, OP_ADD: one add of 5 to the top, the OP_ADD without code of its own
    vm_t *vm = LoadSteps("constadd", {{OP_CONST, 3}, {OP_CONST, 5}, {OP_ADD, 0}}, VMI_COMPILED);
    ASSERT_TRUE(vm);
    EXPECT_EQ((std::vector<uint8_t>{0x81, 0x07, 5, 0, 0, 0}), Code(vm, 2, 4));
    EXPECT_EQ(8, VM_Call(vm, 0));
    VM_Free(vm);

    // OP_POP, OP_PUSH: nothing at all, unless the push is a jump target
    vm = LoadSteps("poppush", {{OP_CONST, 9}, {OP_CONST, 1}, {OP_POP, 0}, {OP_PUSH, 0}, {OP_POP, 0}}, VMI_COMPILED);
    ASSERT_TRUE(vm);
    EXPECT_EQ(std::vector<uint8_t>(), Code(vm, 3, 5));
    EXPECT_EQ(9, VM_Call(vm, 0));
    VM_Free(vm);
    vmAsm_t a;
    int main = Asm_NewLabel(&a), push = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", 16);
    Asm_Const(&a, 9);
    Asm_Const(&a, 1);
    Asm_Op(&a, OP_POP);
    Asm_Bind(&a, push);
    Asm_Op(&a, OP_PUSH);
    Asm_Op(&a, OP_POP);
    Asm_Return(&a);
    Asm_JumpTarget(&a, push);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    vm = VMT_Load("pushtarget", &a, true, false, VMI_COMPILED);
    ASSERT_TRUE(vm);
    EXPECT_EQ((std::vector<uint8_t>{0x83, 0xEF, 0x04}), Code(vm, 3, 4)) << "the pop stays";
    EXPECT_EQ(9, VM_Call(vm, 0));
    VM_Free(vm);

    // a local plus one stored back: one increment in memory; an unaligned frame reads at the
    // address and stores at it AND NOT 3, as the interpreter does
    for (int32_t frame : {16, 18}) {
        for (vmInterpret_t mode : {VMI_INTERPRETED, VMI_COMPILED}) {
            vmAsm_t b;  // by hand: the assembler keeps frames aligned
            const std::pair<int, int32_t> steps[] = {
                {OP_ENTER, frame}, {OP_LOCAL, 8}, {OP_CONST, 0x11223344}, {OP_STORE4, 0},
                {OP_LOCAL, 8}, {OP_LOCAL, 8}, {OP_LOAD4, 0}, {OP_CONST, 1}, {OP_ADD, 0}, {OP_STORE4, 0},
                {OP_LOCAL, 8}, {OP_LOAD4, 0}, {OP_LOCAL, 8}, {OP_CONST, -4}, {OP_ADD, 0}, {OP_LOAD4, 0},
                {OP_ADD, 0}, {OP_LEAVE, frame}};
            for (const auto &step : steps) Asm_Op(&b, step.first, step.second);
            Asm_Bss(&b, 1024);
            vm = VMT_Load("increment", &b, false, false, mode);
            ASSERT_TRUE(vm);
            int32_t result = VM_Call(vm, 0);
            static int32_t interpreted;
            if (mode == VMI_INTERPRETED) {
                interpreted = result;
                if (frame == 16) {
                    EXPECT_EQ(0x11223345, result) << "the word below the local is 0";
                }
            } else {
                EXPECT_EQ(interpreted, result) << "frame " << frame;
                // frames of whole words keep the local at a known place: inc dword [esi + image + 8]
                std::vector<uint8_t> inc = {0xFF, 0x83};
                std::vector<uint8_t> base = Le32((int32_t)(uintptr_t)vm->dataImage);
                if (frame == 16) {
                    inc = {0xFF, 0x86};
                    base = Le32((int32_t)(uintptr_t)vm->dataImage + 8);
                }
                inc.insert(inc.end(), base.begin(), base.end());
                EXPECT_TRUE(Contains(Code(vm, 4, 10), inc)) << "inc dword [ebx + image], frame " << frame;
                if (frame == 16) {
                    EXPECT_EQ(inc, Code(vm, 4, 10)) << "the increment alone";
                }
            }
            VM_Free(vm);
        }
    }
}

// A loop whose blocks its region enters at known depths runs no operand-stack check: only the
// procedure's head reads the stack's base.
TEST_F(CompiledTest, LoopsRunNoCheck) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a), top = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", 16);  // instruction 0
    Asm_Op(&a, OP_LOCAL, 8);           // 1..3: the counter
    Asm_Const(&a, 40);
    Asm_Op(&a, OP_STORE4);
    Asm_Bind(&a, top);                 // 4: the loop, to 16
    Asm_Const(&a, 9);
    Asm_Op(&a, OP_POP);
    for (int i = 0; i < 40; i++) Asm_Op(&a, OP_BAD);  // longer than a block of old
    Asm_Op(&a, OP_LOCAL, 8);
    Asm_Op(&a, OP_LOCAL, 8);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 1);
    Asm_Op(&a, OP_SUB);
    Asm_Op(&a, OP_STORE4);
    Asm_Op(&a, OP_LOCAL, 8);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 0);
    Asm_Branch(&a, OP_GT_I, top);
    Asm_Op(&a, OP_LOCAL, 8);  // 56
    Asm_Op(&a, OP_LOAD4);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    vm_t *vm = VMT_Load("loop", &a, false, false, VMI_COMPILED);
    ASSERT_TRUE(vm);
    EXPECT_EQ(0, VM_Call(vm, 0));
    std::vector<uint8_t> base = Le32((int32_t)(uintptr_t)&vm->x86->opBase);
    EXPECT_TRUE(Contains(Code(vm, 0, 1), base)) << "the head checks";
    EXPECT_FALSE(Contains(Code(vm, 4, 56), base)) << "the loop does not";
    VM_Free(vm);
}

TEST_F(CompiledTest, RefusedModulesFreeTheirSlot) {
    EXPECT_EQ("VM_CompileX86: bad opcode 1 at offset 11",
              Test_DropText([] { LoadSteps("nop", {{OP_CONST, 1}, {OP_NOP, 0}}, VMI_COMPILED); }));
    EXPECT_EQ("VM_CompileX86: bad opcode 60 at offset 11",
              Test_DropText([] { LoadSteps("past", {{OP_CONST, 1}, {OP_MAX, 0}}, VMI_COMPILED); }));
    vm_t *vm = LoadSteps("nop", {{OP_CONST, 1}}, VMI_COMPILED);
    ASSERT_TRUE(vm) << "the name is free again";
    EXPECT_EQ(1, VM_Call(vm, 0));

    Sys_StubTakeOutput();
    Cmd_ExecuteString("vminfo");
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("nop : compiled on load\n"));
}

// Drop errors raised in system calls two compiled calls deep reach the caller; the module and the
// stack are as before and run again.
TEST_F(CompiledTest, ErrorsCrossNestedCompiledCalls) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a), drop = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 1);
    Asm_Branch(&a, OP_EQ, drop);
    // command 0: TRAP_NESTED(command 1, a0) + 5
    Asm_Const(&a, 1);
    Asm_Arg(&a, 8);
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Arg(&a, 12);
    Asm_SystemCall(&a, VMT_TRAP_NESTED);
    Asm_Const(&a, 5);
    Asm_Op(&a, OP_ADD);
    Asm_Return(&a);
    // command 1: a0 == 0 drops, else returns a0 * 2
    Asm_Bind(&a, drop);
    int twice = Asm_NewLabel(&a);
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 0);
    Asm_Branch(&a, OP_NE, twice);
    Asm_Const(&a, 77);
    Asm_Arg(&a, 8);
    Asm_SystemCall(&a, VMT_TRAP_DROP);
    Asm_Return(&a);
    Asm_Bind(&a, twice);
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 2);
    Asm_Op(&a, OP_MUL_I);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    vm_t *vm = VMT_Load("nested", &a, false, false, VMI_COMPILED);
    ASSERT_TRUE(vm);
    int32_t stack = vm->programStack;
    EXPECT_EQ(2 * 21 + 5, VM_Call(vm, 0, 21));
    EXPECT_EQ("VMT_TRAP_DROP 77", Test_DropText([&] { VM_Call(vm, 0, 0); }));
    EXPECT_EQ(nullptr, com_foreignCall);
    EXPECT_EQ(stack, vm->programStack);
    EXPECT_EQ(2 * 4 + 5, VM_Call(vm, 0, 4)) << "the module runs again";
}

int32_t align_misses;
int32_t AlignedSystemCalls(int32_t *args) {
    alignas(16) volatile float v[4] = {1, 2, 3, 4};
    if ((uintptr_t)v & 15) align_misses++;
    return args[1] + (int32_t)v[0];
}

// System calls made at every depth of module calls find the native stack aligned for the engine.
TEST_F(CompiledTest, SystemCallsFindTheStackAligned) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a), down = Asm_NewLabel(&a), bottom = Asm_NewLabel(&a);
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);  // down(a0)
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Arg(&a, 8);
    Asm_Call(&a, down);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Proc(&a, down, "down", ASM_FRAME_AUTO);  // n: trap(n) + (n ? down(n - 1) : 0)
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Arg(&a, 8);
    Asm_SystemCall(&a, 0);
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 0);
    Asm_Branch(&a, OP_EQ, bottom);
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Const(&a, 1);
    Asm_Op(&a, OP_SUB);
    Asm_Arg(&a, 8);
    Asm_Call(&a, down);
    Asm_Op(&a, OP_ADD);
    Asm_Return(&a);
    Asm_Bind(&a, bottom);
    Asm_Return(&a);
    Asm_EndProc(&a);
    Asm_Bss(&a, 1024);
    std::string image, map;
    ASSERT_TRUE(Asm_Write(&a, &image, &map, false)) << a.error;
    VMT_WriteModule("aligned", image);
    vm_t *vm = VM_Create("aligned", AlignedSystemCalls, VMI_COMPILED);
    ASSERT_TRUE(vm);
    align_misses = 0;
    EXPECT_EQ(7 * 8 / 2 + 8, VM_Call(vm, 0, 7));
    EXPECT_EQ(0, align_misses);
}

// What only compiled code can get wrong: executable memory that stays writable.
TEST_F(CompiledTest, MachineCodeIsNeverWritable) {
    vm_t *vm = LoadSteps("pages", {{OP_CONST, 1}}, VMI_COMPILED);
    ASSERT_TRUE(vm);
    uintptr_t code = (uintptr_t)vm->code;
#ifdef _WIN32
    MEMORY_BASIC_INFORMATION info;
    ASSERT_NE(0u, VirtualQuery((void *)code, &info, sizeof(info)));
    EXPECT_EQ((DWORD)PAGE_EXECUTE_READ, info.Protect);
#else
    FILE *maps = fopen("/proc/self/maps", "r");
    ASSERT_TRUE(maps);
    char line[512], perms[8] = "";
    while (fgets(line, sizeof(line), maps)) {
        unsigned long from, to;
        char p[8];
        if (sscanf(line, "%lx-%lx %7s", &from, &to, p) == 3 && code >= from && code < to) strcpy(perms, p);
    }
    fclose(maps);
    EXPECT_STREQ("r-xp", perms);
#endif
    VM_Free(vm);
}

// == hostile modules, run by both engines
// Each would escape the sandbox or the native stack, or once made the engines part ways: both end
// with the same drop error or the same result, and the module runs again the same way.

// A run of n OP_CONSTs.
void Pushes(vmAsm_t *a, int n, int32_t value = 0x41414141) {
    for (int i = 0; i < n; i++) Asm_Const(a, value);
}

// The local at frame offset 8 less one (the frame is built by hand: no procedure around it).
void CountDown(vmAsm_t *a) {
    const std::pair<int, int32_t> steps[] = {{OP_LOCAL, 8}, {OP_LOCAL, 8}, {OP_LOAD4, 0}, {OP_CONST, 1}, {OP_SUB, 0}, {OP_STORE4, 0}};
    for (const auto &s : steps) Asm_Op(a, s.first, s.second);
}

void SetCounter(vmAsm_t *a, int32_t n) {
    Asm_Op(a, OP_LOCAL, 8);
    Asm_Const(a, n);
    Asm_Op(a, OP_STORE4);
}

// Branches to label while the counter is above 0.
void WhileCounter(vmAsm_t *a, int label) {
    Asm_Op(a, OP_LOCAL, 8);
    Asm_Op(a, OP_LOAD4);
    Asm_Const(a, 0);
    Asm_Branch(a, OP_GT_I, label);
}

// OP_ENTER, then ten values pushed times times over: a deep stack filled by a loop.
void FillByLoop(vmAsm_t *a, int32_t times) {
    int top = Asm_NewLabel(a);
    Asm_Op(a, OP_ENTER, 16);
    SetCounter(a, times);
    Asm_Bind(a, top);
    Pushes(a, 10, 9);
    CountDown(a);
    WhileCounter(a, top);
}

// A jump to label that the compiler cannot know: the target is computed.
void ComputedJump(vmAsm_t *a, int label) {
    Asm_PushLabel(a, label, -1);
    Asm_Const(a, 1);
    Asm_Op(a, OP_ADD);
    Asm_Op(a, OP_JUMP);
}

struct hostileModule_t {
    const char *name;
    std::function<void(vmAsm_t *)> build;  // vmMain at instruction 0, its frame 16 bytes
    const char *message;                   // "" when the call returns result
    int32_t result;
};

TEST_F(CompiledTest, HostileModulesEndAlikeInBothEngines) {
    const hostileModule_t modules[] = {
        {"a computed jump back into a run of pushes",  // then into the native stack's saved registers
         [](vmAsm_t *a) {
             Asm_Op(a, OP_ENTER, 16);
             int first = Asm_NewLabel(a);
             Asm_Bind(a, first);
             Pushes(a, 17);
             CountDown(a);
             ComputedJump(a, first);
         },
         "VM esc: operand stack out of range", 0},
        {"pushes past the end then pops back before returning",  // once a write through a chosen pointer
         [](vmAsm_t *a) {
             int push = Asm_NewLabel(a), pops = Asm_NewLabel(a), pop = Asm_NewLabel(a), done = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             SetCounter(a, 60);
             Asm_Bind(a, push);
             Pushes(a, 20);
             CountDown(a);
             Asm_Op(a, OP_LOCAL, 8);
             Asm_Op(a, OP_LOAD4);
             Asm_Const(a, 0);
             Asm_Branch(a, OP_LE_I, pops);
             ComputedJump(a, push);
             Asm_Bind(a, pops);
             SetCounter(a, 60);
             Asm_Bind(a, pop);
             for (int i = 0; i < 20; i++) Asm_Op(a, OP_POP);
             CountDown(a);
             Asm_Op(a, OP_LOCAL, 8);
             Asm_Op(a, OP_LOAD4);
             Asm_Const(a, 0);
             Asm_Branch(a, OP_LE_I, done);
             ComputedJump(a, pop);
             Asm_Bind(a, done);
             Asm_Const(a, 42);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "VM esc: operand stack out of range", 0},
        {"a return the callee moved into a run of pushes",
         [](vmAsm_t *a) {
             int run = Asm_NewLabel(a), callee = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Const(a, 1);
             Asm_Bind(a, run);
             Pushes(a, 20);
             Asm_Call(a, callee);
             Asm_Op(a, OP_LEAVE, 16);
             Asm_Bind(a, callee);
             Asm_Op(a, OP_ENTER, 8);
             Asm_Op(a, OP_LOCAL, 8);  // its return position
             Asm_PushPosition(a, run);
             Asm_Op(a, OP_STORE4);
             Asm_Const(a, 0);
             Asm_Op(a, OP_LEAVE, 8);
         },
         "VM esc: operand stack out of range", 0},
        {"a return a system call moved into a run of pushes",
         [](vmAsm_t *a) {
             int run = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Const(a, 1);
             Asm_Bind(a, run);
             Pushes(a, 20);
             Asm_Op(a, OP_LOCAL, 0);  // the system call's return position
             Asm_Op(a, OP_ARG, 8);
             Asm_PushPosition(a, run);
             Asm_Op(a, OP_ARG, 12);
             Asm_SystemCall(a, VMT_TRAP_POKE);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "VM esc: operand stack out of range", 0},
        {"a computed jump into a pair run as one runs its second alone",
         [](vmAsm_t *a) {
             int32_t words[26] = {0};
             words[25] = 0x12345678;
             Asm_Data(a, words, 26);
             int load = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Const(a, 100);
             ComputedJump(a, load);
             Asm_Const(a, 200);
             Asm_Bind(a, load);
             Asm_Op(a, OP_LOAD4);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "", 0x12345678},
        {"the end marker read in another frame than the entry's",
         [](vmAsm_t *a) {
             int callee = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Call(a, callee);
             Asm_Op(a, OP_LEAVE, 16);
             Asm_Bind(a, callee);
             Asm_Op(a, OP_ENTER, 8);
             Asm_Op(a, OP_LOCAL, 8);
             Asm_Const(a, -1);
             Asm_Op(a, OP_STORE4);
             Asm_Const(a, 5);
             Asm_Op(a, OP_LEAVE, 8);
         },
         "VM program counter out of range in OP_LEAVE", 0},
        {"a computed jump into a block its region enters without a check",
         [](vmAsm_t *a) {
             int inner = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             SetCounter(a, 60);
             Asm_Const(a, 0);
             Asm_Const(a, 0);
             Asm_Branch(a, OP_EQ, inner);  // reached at one depth both ways: no check of its own
             Asm_Bind(a, inner);
             Pushes(a, 20);
             CountDown(a);
             ComputedJump(a, inner);
         },
         "VM esc: operand stack out of range", 0},
        {"a direct call from a deep stack into a callee that pushes past the end",
         [](vmAsm_t *a) {
             int callee = Asm_NewLabel(a);
             FillByLoop(a, 25);    // 250 values
             Asm_Call(a, callee);   // the caller's check covers the callee's only where it can
             Asm_Op(a, OP_LEAVE, 16);
             Asm_Bind(a, callee);
             Asm_Op(a, OP_ENTER, 8);
             Pushes(a, 10);
             Asm_Const(a, 0);  // a store the interpreter never reaches
             Asm_Const(a, 7);
             Asm_Op(a, OP_STORE4);
             Pushes(a, 60);  // more than one check may cover
             Asm_Op(a, OP_LEAVE, 8);
         },
         "VM esc: operand stack out of range", 0},
        {"a call that is the last instruction",
         [](vmAsm_t *a) {
             int callee = Asm_NewLabel(a), last = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Jump(a, last);
             Asm_Bind(a, callee);
             Asm_Op(a, OP_ENTER, 8);
             Asm_Const(a, 5);
             Asm_Op(a, OP_LEAVE, 8);
             Asm_Bind(a, last);
             Asm_Call(a, callee);
         },
         "VM program counter out of range in OP_LEAVE", 0},
        {"a system call that is the last instruction",
         [](vmAsm_t *a) {
             Asm_Op(a, OP_ENTER, 16);
             Asm_SystemCall(a, VMT_TRAP_SUM);
         },
         "VM program counter out of range in OP_CALL", 0},
        {"a division by zero before the overflow of its block",
         [](vmAsm_t *a) {
             FillByLoop(a, 25);  // 250 values
             Asm_Const(a, 1);
             Asm_Const(a, 0);
             Asm_Op(a, OP_DIV_I);
             Pushes(a, 10, 9);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "VM esc: division by zero", 0},
        {"a branch that leaves its block before the overflow",
         [](vmAsm_t *a) {
             int out = Asm_NewLabel(a), pop = Asm_NewLabel(a);
             FillByLoop(a, 25);
             Asm_Const(a, 1);
             Asm_Const(a, 1);
             Asm_Branch(a, OP_EQ, out);
             Pushes(a, 10, 9);
             Asm_Bind(a, out);
             SetCounter(a, 25);
             Asm_Bind(a, pop);
             for (int i = 0; i < 10; i++) Asm_Op(a, OP_POP);
             CountDown(a);
             WhileCounter(a, pop);
             Asm_Const(a, 42);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "", 42},
        {"a run the interpreter takes as one with the stack one short of full",  // the second overflows
         [](vmAsm_t *a) {
             int top = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             SetCounter(a, 253);
             Asm_Bind(a, top);
             Asm_Const(a, 9);
             CountDown(a);  // LOCAL, then LOCAL and LOAD4 as one, CONST and SUB as one, STORE4
             WhileCounter(a, top);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "VM esc: operand stack out of range", 0},
        {"a procedure calling itself without a frame",
         [](vmAsm_t *a) {
             int self = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Call(a, self);
             Asm_Op(a, OP_LEAVE, 16);
             Asm_Bind(a, self);
             Asm_Call(a, self);
             Asm_Op(a, OP_LEAVE, 0);
         },
         "VM esc: calls nested deeper than MAX_VM_CALL_DEPTH (65536)", 0},
        {"a module calling itself back through a system call",
         [](vmAsm_t *a) {
             Asm_Op(a, OP_ENTER, 16);
             Asm_Const(a, 0);
             Asm_Op(a, OP_ARG, 8);
             Asm_Const(a, 0);
             Asm_Op(a, OP_ARG, 12);
             Asm_SystemCall(a, VMT_TRAP_NESTED);
             Asm_Op(a, OP_LEAVE, 16);
         },
         "VM esc: VM_Call nested deeper than MAX_VM_NESTING (64)", 0},
        {"deep calls on both sides of a system call",  // 40000 calls, then 40000 more in a nested one
         [](vmAsm_t *a) {
             int32_t counter[1] = {40000};
             Asm_Data(a, counter, 1);
             int rec = Asm_NewLabel(a), bottom = Asm_NewLabel(a);
             Asm_Op(a, OP_ENTER, 16);
             Asm_Call(a, rec);
             Asm_Op(a, OP_LEAVE, 16);
             Asm_Bind(a, rec);
             const std::pair<int, int32_t> down[] = {{OP_CONST, 0}, {OP_CONST, 0}, {OP_LOAD4, 0}, {OP_CONST, 1},
                                                    {OP_SUB, 0},   {OP_STORE4, 0}, {OP_CONST, 0}, {OP_LOAD4, 0},
                                                    {OP_CONST, 0}};
             for (const auto &s : down) Asm_Op(a, s.first, s.second);
             Asm_Branch(a, OP_LE_I, bottom);
             Asm_Call(a, rec);
             Asm_Op(a, OP_LEAVE, 0);
             Asm_Bind(a, bottom);
             Asm_Const(a, 0);
             Asm_Const(a, 40000);
             Asm_Op(a, OP_STORE4);
             Asm_Const(a, 0);
             Asm_Op(a, OP_ARG, 8);
             Asm_Const(a, 0);
             Asm_Op(a, OP_ARG, 12);
             Asm_SystemCall(a, VMT_TRAP_NESTED);
             Asm_Op(a, OP_LEAVE, 0);
         },
         "VM esc: calls nested deeper than MAX_VM_CALL_DEPTH (65536)", 0},
    };
    for (const hostileModule_t &m : modules) {
        SCOPED_TRACE(m.name);
        vmAsm_t a;
        m.build(&a);
        Asm_Bss(&a, 1 << 16);  // room for 64 nested calls' frames
        std::string image, map;
        ASSERT_TRUE(Asm_Write(&a, &image, &map, false)) << a.error;
        VMT_WriteModule("esc", image);
        std::string left[2];  // what each engine left in the image at the error
        for (vmInterpret_t mode : {VMI_INTERPRETED, VMI_COMPILED}) {
            vm_t *vm = VM_Create("esc", VMT_SystemCalls, mode);
            ASSERT_TRUE(vm);
            int32_t stack = vm->programStack;
            for (int run = 0; run < 2; run++) {
                int32_t result = 0;
                EXPECT_EQ(m.message, Test_DropText([&] { result = VM_Call(vm, 0); })) << (mode == VMI_COMPILED ? "compiled" : "interpreted");
                if (!*m.message) {
                    EXPECT_EQ(m.result, result);
                }
                EXPECT_EQ(stack, vm->programStack);
                if (!run) left[mode == VMI_COMPILED].assign((const char *)vm->dataImage, (size_t)vm->dataMask + 1);
                // the image keeps what the module wrote: the counters start again
                memcpy(vm->dataImage, image.data() + 32 + vm->header.codeLength, vm->header.dataLength);
            }
            VM_Free(vm);
        }
        EXPECT_TRUE(left[0] == left[1]) << "the engines stopped at different instructions";
    }
}

// The difference suite: generated modules, interpreted and compiled (VRELL3_VMGEN_PROGRAMS of
// them, 300 by default).
TEST_F(CompiledTest, AgreesWithTheInterpreterOnGeneratedModules) {
    const char *env = getenv("VRELL3_VMGEN_PROGRAMS");
    int programs = env ? atoi(env) : 300;
    int failures = 0;
    for (int seed = 1; seed <= programs; seed++) {
        std::string difference = VMT_Difference((uint32_t)seed);
        if (!difference.empty() && ++failures <= 5) ADD_FAILURE() << difference;
    }
    EXPECT_EQ(0, failures) << "of " << programs << " modules";
}

}  // namespace
