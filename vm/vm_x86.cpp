// The bytecode compiler: a module's code segment translated once, at load, into 32-bit x86 machine
// code that keeps the bytecode's stack model, and the calls into that code. The interpreter
// (vm_interpreted.cpp) is the reference: results, sandbox checks and their messages are the same.
#include "vm_x86_local.h"

#include <stdlib.h>

// Registers inside compiled code: esi is programStack (an image offset), edi the operand stack's
// top (an address: the top value at [edi]), ebx the address of loads and stores, eax, ecx and edx
// scratch (eax often still holds the top), ebp the native stack while C++ is called.
//
// Module calls are native calls: OP_CALL stores the return position in the frame as the
// interpreter does, OP_LEAVE returns the position it reads back, and the call site compares it
// with its own. A module that rewrote its return position therefore continues where the
// interpreter would, after the same check.
//
// The code is laid out twice. The fast copy folds neighbouring instructions and checks the operand
// stack once per region, at its head, for every depth the region may reach; it is entered only at
// heads, and inside a region only by the region's own fall-throughs and branches (X86_Regions).
// The checked copy has one entry per instruction, checks the depth before each instruction exactly
// as the interpreter does and folds nothing; it continues in the fast copy at the next head.
// Computed jumps, computed calls and returns to another position enter an instruction that is no
// head through its checked entry, and a region whose check fails runs checked: every instruction
// behaves as interpreted, and none is entered without its check.


// == the code's calls into the engine (C calling convention, stack aligned by the code)

static V_NORETURN void VM_X86Error(vm_t *vm, int32_t error) {
    Com_ForeignCallback<int>([&]() -> int {
        switch (error) {
        case X86_ERR_DIV: Com_Error(ERR_DROP, "VM %s: division by zero", vm->name);
        case X86_ERR_CALL: Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
        case X86_ERR_JUMP: Com_Error(ERR_DROP, "VM %s: jump target out of range", vm->name);
        case X86_ERR_ENTER: Com_Error(ERR_DROP, "VM %s: program stack out of range in OP_ENTER", vm->name);
        case X86_ERR_LEAVE: Com_Error(ERR_DROP, "VM %s: program stack out of range in OP_LEAVE", vm->name);
        case X86_ERR_OPSTACK: Com_Error(ERR_DROP, "VM %s: operand stack out of range", vm->name);
        case X86_ERR_DEPTH: VM_CallDepthError(vm);
        case X86_ERR_BUDGET: VM_BudgetError(vm);
        default: Com_Error(ERR_DROP, "VM %s: program counter out of range", vm->name);
        }
    });
    abort();  // not reached: the callback leaves by longjmp
}

// The address to continue at when a return or a system call came back to another position than
// the call's own: the entry of the instruction starting there, as the interpreter checks it.
static int32_t VM_X86ReturnTarget(vm_t *vm, int32_t position, int32_t afterSystemCall) {
    const vmX86_t *x86 = vm->x86;
    int32_t low = 0, high = vm->instructionCount - 1;
    if ((uint32_t)position < (uint32_t)x86->bytecodeLength) {
        while (low <= high) {
            int32_t mid = low + (high - low) / 2;
            if (x86->positions[mid] == position) return x86->entries[mid];
            if (x86->positions[mid] < position) {
                low = mid + 1;
            } else {
                high = mid - 1;
            }
        }
    }
    return Com_ForeignCallback<int32_t>([&]() -> int32_t {
        Com_Error(ERR_DROP, afterSystemCall ? "VM program counter out of range in OP_CALL"
                                            : "VM program counter out of range in OP_LEAVE");
    });
}

// frames: the module calls this call holds on the native stack, which a nested call cannot take.
static int32_t VM_X86SystemCall(vm_t *vm, int32_t target, int32_t programStack, int32_t frames) {
    return Com_ForeignCallback<int32_t>([&] {
        int savedDepth = vm->callDepth;
        vm->programStack = programStack - 4;
        int32_t number = -1 - target;
        memcpy(vm->dataImage + programStack + 4, &number, 4);
        vm_heldCalls += frames;
        int32_t result = vm->systemCall((int32_t *)(void *)(vm->dataImage + programStack + 4));
        vm_heldCalls -= frames;
        vm->callDepth = savedDepth;
        return result;
    });
}

static void VM_X86BlockCopy(vm_t *vm, int32_t dest, int32_t src, int32_t count) {
    Com_ForeignCallback<int>([&] {
        VM_BlockCopy(vm, dest, src, count);
        return 0;
    });
}

// == emitting

static int X86_HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The first pass only measures: it has no buffer.
void X86_Byte(vmX86Compiler_t *c, int b) {
    if (c->length >= c->maxLength) Com_Error(ERR_FATAL, "VM_CompileX86: maxLength exceeded");
    if (c->buf) c->buf[c->length] = (byte)b;
    c->length++;
}

static void X86_Patch(vmX86Compiler_t *c, int32_t at, const void *bytes, int count) {
    if (c->buf) memcpy(c->buf + at, bytes, count);
}

static void X86_PatchShortJump(vmX86Compiler_t *c, int32_t at) {
    byte rel = (byte)(c->length - (at + 1));
    X86_Patch(c, at, &rel, 1);
}

// Pairs of hex digits separated by single blanks, each pair one byte.
void X86_Hex(vmX86Compiler_t *c, const char *hex) {
    for (const char *s = hex; *s;) {
        int hi = X86_HexDigit(s[0]);
        if (hi < 0) Com_Error(ERR_DROP, "Hex: bad char '%c'", s[0]);
        int lo = X86_HexDigit(s[1]);
        if (lo < 0) Com_Error(ERR_DROP, "Hex: bad char '%c'", s[1]);
        X86_Byte(c, hi * 16 + lo);
        s += 2;
        if (*s == ' ') s++;
    }
}

void X86_Int(vmX86Compiler_t *c, int32_t v) {
    for (int i = 0; i < 4; i++) X86_Byte(c, (int)(((uint32_t)v >> (8 * i)) & 0xff));
}

static void X86_Address(vmX86Compiler_t *c, const void *p) { X86_Int(c, (int32_t)(uintptr_t)p); }

int32_t X86_Base(const vmX86Compiler_t *c) { return (int32_t)(uintptr_t)c->vm->dataImage; }

// A 4-byte displacement from the end of the instruction to the buffer offset target.
static void X86_Rel32(vmX86Compiler_t *c, int32_t target) { X86_Int(c, target - (c->length + 4)); }

static void X86_JumpError(vmX86Compiler_t *c, const char *jcc, int error) {
    X86_Hex(c, jcc);
    X86_Rel32(c, c->errorStub[error]);
}

// A branch to an instruction; one outside the code meets the interpreter's trap.
void X86_JumpInstruction(vmX86Compiler_t *c, const char *jcc, int32_t target) {
    X86_Hex(c, jcc);
    if ((uint32_t)target >= (uint32_t)c->count) {
        X86_Rel32(c, c->errorStub[X86_ERR_PC]);
    } else if (c->slow && !c->heads[target]) {
        X86_Rel32(c, c->slowOffsets[target]);  // only a head's check lets checked code run fast
    } else {
        X86_Rel32(c, c->offsets[target]);  // forward targets: the first pass's offsets, the same
    }
}

void X86_Ends(vmX86Compiler_t *c, int cmd) {
    c->lastCmd = cmd;
    c->lastCmdEnd = c->length;
}

static int X86_Last(const vmX86Compiler_t *c) { return c->lastCmdEnd == c->length ? c->lastCmd : CMD_NONE; }

// Shortens the buffer; offsets recorded past its new end move to it, so that every offset stays
// the start of a machine instruction.
static void X86_Delete(vmX86Compiler_t *c, int bytes) {
    c->length -= bytes;
    for (int32_t i = c->instruction; i >= 0; i--) {
        if (c->offsets[i] == -1) continue;
        if (c->offsets[i] <= c->length) break;
        c->offsets[i] = c->length;
    }
    c->lastCmdEnd = c->constEnd = c->eaxTopEnd = -1;
}

// Calls fn with the arguments the code between the two pushes, last one first, with the native
// stack aligned to 16 bytes as the engine's compilers assume; ebp keeps the stack meanwhile.
static void X86_BeginCall(vmX86Compiler_t *c, int args) {
    X86_Hex(c, "8B EC 83 E4 F0");  // mov ebp, esp; and esp, -16
    int pad = (16 - args * 4 % 16) % 16;
    if (pad) {
        X86_Hex(c, "83 EC");  // sub esp, pad
        X86_Byte(c, pad);
    }
}

static void X86_EndCall(vmX86Compiler_t *c, const void *fn) {
    X86_Hex(c, "B9");  // mov ecx, fn; call ecx; mov esp, ebp
    X86_Address(c, fn);
    X86_Hex(c, "FF D1 8B E5");
}

static void X86_PushVm(vmX86Compiler_t *c) {
    X86_Hex(c, "68");
    X86_Address(c, c->vm);
}

// == the peephole helpers

// Makes room for one more value at the top.
static void X86_Push(vmX86Compiler_t *c) {
    if (!c->barrier && X86_Last(c) == CMD_POP1) {
        X86_Delete(c, 3);
    } else if (!c->barrier && X86_Last(c) == CMD_POP2) {
        X86_Delete(c, 3);
        X86_Hex(c, "83 EF 04");
    } else {
        X86_Hex(c, "83 C7 04");
    }
}

// eax := the top value. A store of eax to the top just before is dropped (the value is consumed
// now); never across a jump target, where another path arrives with eax unknown.
static void X86_EaxTop(vmX86Compiler_t *c) {
    if (!c->barrier) {
        if (X86_Last(c) == CMD_STORE) {
            X86_Delete(c, 2);
            return;
        }
        if (c->eaxTopEnd == c->length) return;
        if (c->constEnd == c->length) {
            int32_t k = c->lastConst;
            X86_Delete(c, 6);
            X86_Hex(c, "B8");
            X86_Int(c, k);
            return;
        }
    }
    X86_Hex(c, "8B 07");
}

// ebx := the top value AND mask, an image offset.
static void X86_EbxTop(vmX86Compiler_t *c, int32_t mask) {
    if (!c->barrier) {
        if (X86_Last(c) == CMD_STORE) {
            X86_Delete(c, 2);
            X86_Hex(c, "8B D8");  // mov ebx, eax
        } else if (c->eaxTopEnd == c->length) {
            X86_Hex(c, "8B D8");
        } else if (c->constEnd == c->length) {
            int32_t k = c->lastConst;
            X86_Delete(c, 6);
            X86_Hex(c, "BB");
            X86_Int(c, k & mask);
            return;
        } else {
            X86_Hex(c, "8B 1F");
        }
    } else {
        X86_Hex(c, "8B 1F");
    }
    X86_Hex(c, "81 E3");  // and ebx, mask
    X86_Int(c, mask);
}

// == the stubs before the first instruction

static void X86_ReturnTargetCall(vmX86Compiler_t *c, bool afterSystemCall) {
    X86_BeginCall(c, 3);
    X86_Hex(c, afterSystemCall ? "6A 01 50" : "6A 00 50");  // push which; push eax (the position)
    X86_PushVm(c);
    X86_EndCall(c, (const void *)&VM_X86ReturnTarget);
}

// sub dword [budget], 1; jl: the test hook's count, where a budgeted module counts
static void X86_CountBudget(vmX86Compiler_t *c) {
    if (!c->vm->budgeted) return;
    X86_Hex(c, "83 2D");
    X86_Address(c, &c->vm->budget);
    X86_Hex(c, "01");
    X86_JumpError(c, "0F 8C", X86_ERR_BUDGET);
}

static void X86_Stubs(vmX86Compiler_t *c) {
    vmX86_t *x86 = c->x86;
    // void entry(int32_t programStack): edi from the opBase cell
    X86_Hex(c, "55 53 56 57 8B 74 24 14 8B 3D");
    X86_Address(c, &x86->opBase);
    X86_Hex(c, "89 25");  // mov [entryEsp], esp
    X86_Address(c, &x86->entryEsp);
    X86_Hex(c, "8B C4 2B 05");  // eax = esp - the native stack module calls may take
    X86_Address(c, &x86->floorBytes);
    X86_Hex(c, "89 05");
    X86_Address(c, &x86->espFloor);
    X86_Hex(c, "FF 15");  // call [instruction 0]
    X86_Address(c, &c->offsets[0]);
    // back with eax = the return position read by OP_LEAVE: the marker ends the call, another
    // position is entered as a call of its own (the interpreter simply continues there)
    int32_t back = c->length;
    X86_Hex(c, "83 F8 FF 74");  // cmp eax, -1; je exit
    int32_t exitJump = c->length;
    X86_Byte(c, 0);
    X86_ReturnTargetCall(c, false);
    X86_Hex(c, "FF D0 EB");  // call eax; jmp back
    X86_Byte(c, (back - (c->length + 1)) & 0xff);
    // the marker ends the call in the entry frame only: elsewhere it is a position outside the code
    c->exitStub = c->length;
    X86_PatchShortJump(c, exitJump);
    X86_Hex(c, "8B CE 2B 0D");  // ecx = esi - bottom; cmp ecx, [range]; jne
    X86_Address(c, &x86->stackBottom);
    X86_Hex(c, "3B 0D");
    X86_Address(c, &x86->stackRange);
    X86_Hex(c, "75");
    int32_t markerJump = c->length;
    X86_Byte(c, 0);
    X86_Hex(c, "8B 25");  // mov esp, [entryEsp]
    X86_Address(c, &x86->entryEsp);
    X86_Hex(c, "89 35");
    X86_Address(c, &x86->exitEsi);
    X86_Hex(c, "89 3D");
    X86_Address(c, &x86->exitEdi);
    X86_Hex(c, "5F 5E 5B 5D C3");
    X86_PatchShortJump(c, markerJump);
    X86_ReturnTargetCall(c, false);  // eax is -1: the error
    X86_Hex(c, "CC");

    // jumped to when a module call came back to another position (eax)
    c->leaveStub = c->length;
    X86_Hex(c, "83 F8 FF 0F 84");
    X86_Rel32(c, c->exitStub);
    X86_ReturnTargetCall(c, false);
    X86_Hex(c, "FF E0");  // jmp eax

    // jumped to when the return position changed during a system call
    c->syscallReturnStub = c->length;
    X86_Hex(c, "8B 86");  // mov eax, [esi + base]
    X86_Int(c, X86_Base(c));
    X86_ReturnTargetCall(c, true);
    X86_Hex(c, "FF E0");

    // called with eax = the negative target, the target already popped: pushes the result. The
    // module calls below it are the return addresses between entryEsp and this call's own.
    c->syscallStub = c->length;
    X86_Hex(c, "8B 0D");  // ecx = ([entryEsp] - esp) / 4 - 1
    X86_Address(c, &x86->entryEsp);
    X86_Hex(c, "2B CC C1 E9 02 49");
    X86_BeginCall(c, 4);
    X86_Hex(c, "51 56 50");  // push ecx; push esi; push eax
    X86_PushVm(c);
    X86_EndCall(c, (const void *)&VM_X86SystemCall);
    X86_Hex(c, "89 47 04 83 C7 04 C3");

    // called before each instruction of the checked copy: the interpreter's check, exactly
    c->checkStub = c->length;
    X86_CountBudget(c);
    X86_Hex(c, "8B CF 2B 0D");  // ecx = edi - [opBase]; cmp ecx, the last slot; ja
    X86_Address(c, &x86->opBase);
    X86_Hex(c, "81 F9");
    X86_Int(c, 4 * (VM_X86_OPSTACK - 1));
    X86_JumpError(c, "0F 87", X86_ERR_OPSTACK);
    X86_Hex(c, "C3");

    for (int e = 0; e < X86_ERRORS; e++) {
        c->errorStub[e] = c->length;
        if (e == X86_ERR_PC) {
            // a branch outside the code and the code's end: the interpreter checks the depth first
            X86_Hex(c, "E8");
            X86_Rel32(c, c->checkStub);
        }
        X86_BeginCall(c, 2);
        X86_Hex(c, "6A");
        X86_Byte(c, e);
        X86_PushVm(c);
        X86_EndCall(c, (const void *)&VM_X86Error);
        X86_Hex(c, "CC");
    }
}

// == instructions

int X86_OpAt(const vmX86Compiler_t *c, int32_t i) {
    return i < c->count ? c->code[c->x86->positions[i]] : -1;
}

int32_t X86_OperandAt(const vmX86Compiler_t *c, int32_t i) {
    const byte *p = c->code + c->x86->positions[i] + 1;
    return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
}

// Whether instruction i exists and may be folded into the one before it.
bool X86_Foldable(const vmX86Compiler_t *c, int32_t i) {
    return !c->slow && i < c->count && !c->targets[i] && !c->checks[i];
}

// The position right after the current instruction, as the interpreter stores it for a call;
// after the last instruction that is no instruction's, whatever bytes follow in the code.
static int32_t X86_NextPosition(const vmX86Compiler_t *c) {
    int32_t at = c->x86->positions[c->instruction];
    return at + 1 + VM_OperandSize(c->code[at]);
}

static bool X86_IsLastInstruction(const vmX86Compiler_t *c) { return c->instruction + 1 >= c->count; }

// After a system call: continues when the return position in the frame is still the call's own.
// A call that is the code's last instruction returns to no instruction, as the interpreter finds.
static void X86_AfterSystemCall(vmX86Compiler_t *c, int32_t returnPosition) {
    if (!X86_IsLastInstruction(c)) {
        X86_Hex(c, "81 BE");  // cmp [esi + base], return position; jne
        X86_Int(c, X86_Base(c));
        X86_Int(c, returnPosition);
        X86_Hex(c, "0F 85");
    } else {
        X86_Hex(c, "E9");
    }
    X86_Rel32(c, c->syscallReturnStub);
}

// After a module call, with eax the position its OP_LEAVE read: the same.
static void X86_AfterModuleCall(vmX86Compiler_t *c, int32_t returnPosition) {
    if (!X86_IsLastInstruction(c)) {
        X86_Hex(c, "3D");  // cmp eax, return position; jne
        X86_Int(c, returnPosition);
        X86_Hex(c, "0F 85");
    } else {
        X86_Hex(c, "E9");
    }
    X86_Rel32(c, c->leaveStub);
}

// A call whose target is known: a direct call of an instruction or a system call.
static void X86_CallKnown(vmX86Compiler_t *c, int32_t target, int32_t returnPosition) {
    X86_Hex(c, "C7 86");  // mov [esi + base], return position
    X86_Int(c, X86_Base(c));
    X86_Int(c, returnPosition);
    if (target < 0) {
        X86_Hex(c, "B8");
        X86_Int(c, target);
        X86_Hex(c, "E8");
        X86_Rel32(c, c->syscallStub);
        X86_AfterSystemCall(c, returnPosition);
    } else if (target >= c->count) {
        X86_JumpError(c, "E9", X86_ERR_CALL);
    } else {
        X86_Hex(c, "3B 25");  // cmp esp, [espFloor]; jb
        X86_Address(c, &c->x86->espFloor);
        X86_JumpError(c, "0F 82", X86_ERR_DEPTH);
        if (c->direct[c->instruction]) {
            X86_Hex(c, "E8");  // past the callee's check, which the caller's covered
            X86_Rel32(c, c->offsets[target] + X86_CHECK_BYTES);
        } else {
            X86_JumpInstruction(c, "E8", target);  // a constant target starts a region
        }
        X86_AfterModuleCall(c, returnPosition);
    }
}

static void X86_Call(vmX86Compiler_t *c) {
    int32_t back = X86_NextPosition(c);
    X86_EaxTop(c);
    X86_Hex(c, "83 EF 04 C7 86");
    X86_Int(c, X86_Base(c));
    X86_Int(c, back);
    X86_Hex(c, "85 C0 0F 88");  // test eax, eax; js system call
    int32_t toSystemCall = c->length;
    X86_Int(c, 0);
    X86_Hex(c, "3D");  // cmp eax, count; jae
    X86_Int(c, c->count);
    X86_JumpError(c, "0F 83", X86_ERR_CALL);
    X86_Hex(c, "3B 25");
    X86_Address(c, &c->x86->espFloor);
    X86_JumpError(c, "0F 82", X86_ERR_DEPTH);
    X86_Hex(c, "FF 14 85");  // call [entries + eax * 4]
    X86_Address(c, c->x86->entries);
    X86_AfterModuleCall(c, back);
    X86_Hex(c, "E9");
    int32_t toEnd = c->length;
    X86_Int(c, 0);
    int32_t systemCall = c->length;
    X86_Hex(c, "E8");
    X86_Rel32(c, c->syscallStub);
    X86_AfterSystemCall(c, back);
    int32_t end = c->length;
    int32_t rel = systemCall - (toSystemCall + 4);
    X86_Patch(c, toSystemCall, &rel, 4);
    rel = end - (toEnd + 4);
    X86_Patch(c, toEnd, &rel, 4);
}

// programStack must stay between the call's stack bottom and its entry frame. It was there before
// the instruction moved it by operand: a move down by less than 2^30 can only pass the bottom, a
// move up only the top, and neither wraps.
static void X86_CheckProgramStack(vmX86Compiler_t *c, int error, int32_t operand) {
    if (operand >= 0 && operand < (1 << 30)) {
        bool down = error == X86_ERR_ENTER;
        X86_Hex(c, "3B 35");  // cmp esi, [bottom] or [top]; jl or jg
        X86_Address(c, down ? &c->x86->stackBottom : &c->x86->stackTop);
        X86_JumpError(c, down ? "0F 8C" : "0F 8F", error);
        return;
    }
    X86_Hex(c, "8B CE 2B 0D");  // ecx = esi - bottom
    X86_Address(c, &c->x86->stackBottom);
    X86_Hex(c, "3B 0D");  // cmp ecx, [range]; ja
    X86_Address(c, &c->x86->stackRange);
    X86_JumpError(c, "0F 87", error);
}

// The depth at this block's start must keep every depth inside the block within the operand stack;
// otherwise the block runs checked, which finds where the interpreter would stop, if it would.
// A direct call whose caller's check covered the callee's enters right after it (X86_CHECK_BYTES on).
static void X86_CheckOpStack(vmX86Compiler_t *c, int32_t instruction, int low, int high) {
    X86_Hex(c, "8D 8F");  // lea ecx, [edi + 4 * low]
    X86_Int(c, 4 * low);
    X86_Hex(c, "2B 0D");  // sub ecx, [opBase]
    X86_Address(c, &c->x86->opBase);
    X86_Hex(c, "81 F9");  // cmp ecx, room; ja
    X86_Int(c, 4 * (VM_X86_OPSTACK - 1 - high + low));
    X86_Hex(c, "0F 87");
    X86_Rel32(c, c->slowOffsets[instruction]);  // the second pass's: laid out after the fast copy
    X86_CountBudget(c);
}

// After ucomiss of a float branch's operands (the top first for OP_LT_F and OP_LE_F): unordered
// sets ZF, PF and CF, so a NaN takes OP_NE_F only, as interpreted.
void X86_FloatJump(vmX86Compiler_t *c, int op, int32_t target) {
    if (op == OP_EQ_F) {
        X86_Hex(c, "7A 06");
        X86_JumpInstruction(c, "0F 84", target);
    } else if (op == OP_NE_F) {
        X86_JumpInstruction(c, "0F 8A", target);
        X86_JumpInstruction(c, "0F 85", target);
    } else {
        X86_JumpInstruction(c, op == OP_GT_F || op == OP_LT_F ? "0F 87" : "0F 83", target);
    }
}

const char *const x86_intBranches[] = {"0F 84", "0F 85", "0F 8C", "0F 8E", "0F 8F",
                                              "0F 8D", "0F 82", "0F 86", "0F 87", "0F 83"};

// OP_LOAD4 with OP_CONST k, OP_ADD or OP_SUB and OP_STORE4 behind it: one read-modify-write.
static bool X86_Increment(vmX86Compiler_t *c) {
    int32_t i = c->instruction;
    if (c->barrier || !X86_Foldable(c, i + 1) || !X86_Foldable(c, i + 2) || !X86_Foldable(c, i + 3)) return false;
    int add = X86_OpAt(c, i + 2);
    if (X86_OpAt(c, i + 1) != OP_CONST || (add != OP_ADD && add != OP_SUB) || X86_OpAt(c, i + 3) != OP_STORE4)
        return false;
    int32_t k = X86_OperandAt(c, i + 1);
    int32_t base = X86_Base(c);
    int32_t mask = c->vm->dataMask;
    const vmX86Local_t &first = c->locals[0], &second = c->locals[1];
    bool sameLocal = first.instruction == i - 2 && second.instruction == i - 1 && first.operand == second.operand &&
                     second.end == c->length && !c->targets[i - 1] && !c->checks[i - 1];
    if (sameLocal) {
        // the variable's address once, in ebx; the first local's push stays and is popped at the end
        int32_t c32 = first.operand;
        X86_Delete(c, c->length - first.pushEnd);
        X86_Hex(c, "8D 9E");  // lea ebx, [esi + c]
        X86_Int(c, c32);
        X86_Hex(c, "81 E3");
        X86_Int(c, mask);
        if (k == 1) {
            // an aligned variable is read and written at the same place: inc or dec in memory
            X86_Hex(c, "F6 C3 03 75 08");  // test bl, 3; jnz the unaligned path
            X86_Hex(c, add == OP_ADD ? "FF 83" : "FF 8B");
            X86_Int(c, base);
            X86_Hex(c, "EB 14");
        }
        // unaligned: read at the address, store at it AND NOT 3, as the two instructions do
        X86_Hex(c, "8B 83");
        X86_Int(c, base);
        X86_Hex(c, add == OP_ADD ? "05" : "2D");
        X86_Int(c, k);
        X86_Hex(c, "83 E3 FC 89 83");
        X86_Int(c, base);
    } else {
        X86_EbxTop(c, mask);
        X86_Hex(c, "8B 83");
        X86_Int(c, base);
        X86_Hex(c, add == OP_ADD ? "05" : "2D");
        X86_Int(c, k);
        X86_Hex(c, "83 EF 04 8B 1F 81 E3");  // the store's address from the stack
        X86_Int(c, mask & ~3);
        X86_Hex(c, "89 83");
        X86_Int(c, base);
    }
    X86_Hex(c, "83 EF 04");
    X86_Ends(c, CMD_POP1);
    return true;
}

// Stores of 2 and 4 bytes land at the address with its low bits cleared.
int32_t X86_StoreMask(const vmX86Compiler_t *c, int op) {
    int32_t mask = c->vm->dataMask;
    return op == OP_STORE1 ? mask : op == OP_STORE2 ? mask & ~1 : mask & ~3;
}

// mov [ebx + base], al, ax or eax
static void X86_Store(vmX86Compiler_t *c, int op) {
    X86_Hex(c, op == OP_STORE1 ? "88 83" : op == OP_STORE2 ? "66 89 83" : "89 83");
    X86_Int(c, X86_Base(c));
}

// OP_CONST with the instruction behind it; returns the instructions consumed (0 or 1).
static int X86_Const(vmX86Compiler_t *c, int32_t k) {
    int32_t next = c->instruction + 1;
    int nextOp = X86_Foldable(c, next) ? X86_OpAt(c, next) : -1;
    int32_t base = X86_Base(c);
    int32_t mask = c->vm->dataMask;
    switch (nextOp) {
    case OP_LOAD1:
    case OP_LOAD2:
    case OP_LOAD4:
        X86_Push(c);
        X86_Hex(c, "BB");
        X86_Int(c, (k & mask) + base);
        X86_Hex(c, nextOp == OP_LOAD1 ? "0F B6 03" : nextOp == OP_LOAD2 ? "0F B7 03" : "8B 03");
        X86_Hex(c, "89 07");
        X86_Ends(c, CMD_STORE);
        return 1;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
        X86_EbxTop(c, X86_StoreMask(c, nextOp));
        X86_Hex(c, "B8");
        X86_Int(c, k);
        X86_Store(c, nextOp);
        X86_Hex(c, "83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 1;
    case OP_ADD:
    case OP_SUB:
        X86_Hex(c, nextOp == OP_ADD ? "81 07" : "81 2F");
        X86_Int(c, k);
        return 1;
    case OP_SHL:
        X86_Hex(c, "C1 27");  // shl dword [edi], k AND 31
        X86_Byte(c, k & 31);
        return 1;
    case OP_JUMP:
        if ((uint32_t)k >= (uint32_t)c->count) {
            X86_JumpError(c, "E9", X86_ERR_JUMP);
        } else {
            X86_JumpInstruction(c, "E9", k);
        }
        return 1;
    case OP_CALL:
        c->instruction = next;  // the return position is the one after the call
        X86_CallKnown(c, k, X86_NextPosition(c));
        c->instruction = next - 1;
        return 1;
    default:
        if (nextOp >= OP_EQ && nextOp <= OP_GE_U) {
            X86_EaxTop(c);
            X86_Hex(c, "83 EF 04 3D");  // pop; cmp eax, k
            X86_Int(c, k);
            X86_JumpInstruction(c, x86_intBranches[nextOp - OP_EQ], X86_OperandAt(c, next));
            return 1;
        }
        X86_Push(c);
        X86_Hex(c, "C7 07");
        X86_Int(c, k);
        c->constEnd = c->length;
        c->lastConst = k;
        return 0;
    }
}

bool X86_SmallLocal(int32_t offset) { return offset >= 0 && offset <= VM_ENTRY_FRAME - 4; }

// One instruction's code; returns how many of the following instructions it consumed.
static int X86_Instruction(vmX86Compiler_t *c, int op, int32_t operand) {
    int32_t base = X86_Base(c);
    int32_t mask = c->vm->dataMask;
    switch (op) {
    case OP_BAD:
        return 0;
    case OP_BREAK:
        X86_Hex(c, "FF 05");  // inc [breakCount]: the interpreter counts, a trap would end the process
        X86_Address(c, &c->vm->breakCount);
        return 0;
    case OP_ENTER:
        X86_Hex(c, "81 EE");
        X86_Int(c, operand);
        X86_CheckProgramStack(c, X86_ERR_ENTER, operand);
        return 0;
    case OP_LEAVE:
        X86_Hex(c, "81 C6");
        X86_Int(c, operand);
        X86_CheckProgramStack(c, X86_ERR_LEAVE, operand);
        X86_Hex(c, "8B 86");  // the return position, for the call site to compare
        X86_Int(c, base);
        X86_Hex(c, "C3");
        return 0;
    case OP_CALL:
        X86_Call(c);
        return 0;
    case OP_PUSH:
        if (!c->barrier && X86_Last(c) == CMD_POP1) {
            X86_Delete(c, 3);  // the value popped is back
            return 0;
        }
        X86_Push(c);
        X86_Hex(c, "C7 07 00 00 00 00");  // the interpreter's value
        return 0;
    case OP_POP:
        X86_Hex(c, "83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 0;
    case OP_CONST:
        return X86_Const(c, operand);
    case OP_LOCAL: {
        // A small offset read as a word: esi + c + 3 stays below the image's end (frames lie below
        // the entry frame), so the masked address is the plain one. Not where an increment follows.
        int32_t next = c->instruction + 1;
        if (X86_SmallLocal(operand) && X86_Foldable(c, next) && X86_OpAt(c, next) == OP_LOAD4 &&
            !(X86_OpAt(c, next + 1) == OP_CONST && (X86_OpAt(c, next + 2) == OP_ADD || X86_OpAt(c, next + 2) == OP_SUB) &&
              X86_OpAt(c, next + 3) == OP_STORE4)) {
            // compared with a constant or another such word: no operand stack at all
            int third = X86_Foldable(c, next + 1) ? X86_OpAt(c, next + 1) : -1;
            int fourth = X86_Foldable(c, next + 2) ? X86_OpAt(c, next + 2) : -1;
            if (third == OP_CONST && fourth >= OP_EQ && fourth <= OP_GE_U) {
                X86_Hex(c, "8B 86");
                X86_Int(c, base + operand);
                X86_Hex(c, "3D");  // cmp eax, k
                X86_Int(c, X86_OperandAt(c, next + 1));
                X86_JumpInstruction(c, x86_intBranches[fourth - OP_EQ], X86_OperandAt(c, next + 2));
                return 3;
            }
            int fifth = X86_Foldable(c, next + 3) ? X86_OpAt(c, next + 3) : -1;
            if (third == OP_LOCAL && X86_SmallLocal(X86_OperandAt(c, next + 1)) && fourth == OP_LOAD4 && fifth >= OP_EQ &&
                fifth <= OP_GE_U) {
                X86_Hex(c, "8B 86");
                X86_Int(c, base + operand);
                X86_Hex(c, "3B 86");  // cmp eax, [esi + base + d]
                X86_Int(c, base + X86_OperandAt(c, next + 1));
                X86_JumpInstruction(c, x86_intBranches[fifth - OP_EQ], X86_OperandAt(c, next + 3));
                return 4;
            }
            X86_Push(c);
            X86_Hex(c, "8B 86");  // mov eax, [esi + base + c]
            X86_Int(c, base + operand);
            X86_Hex(c, "89 07");
            X86_Ends(c, CMD_STORE);
            return 1;
        }
        X86_Push(c);
        vmX86Local_t local = {c->instruction, operand, c->length, 0};
        X86_Hex(c, "8D 86");
        X86_Int(c, operand);
        X86_Hex(c, "89 07");
        X86_Ends(c, CMD_STORE);
        local.end = c->length;
        c->locals[0] = c->locals[1];
        c->locals[1] = local;
        return 0;
    }
    case OP_JUMP:
        X86_EaxTop(c);
        X86_Hex(c, "83 EF 04 3D");
        X86_Int(c, c->count);
        X86_JumpError(c, "0F 83", X86_ERR_JUMP);
        X86_Hex(c, "FF 24 85");  // jmp [entries + eax * 4]
        X86_Address(c, c->x86->entries);
        return 0;
    case OP_EQ: case OP_NE: case OP_LT_I: case OP_LE_I: case OP_GT_I:
    case OP_GE_I: case OP_LT_U: case OP_LE_U: case OP_GT_U: case OP_GE_U:
        X86_Hex(c, "83 EF 08 8B 47 04 3B 47 08");
        X86_JumpInstruction(c, x86_intBranches[op - OP_EQ], operand);
        return 0;
    case OP_EQ_F: case OP_NE_F: case OP_GT_F: case OP_GE_F:
        X86_Hex(c, "83 EF 08 F3 0F 10 47 04 0F 2E 47 08");
        X86_FloatJump(c, op, operand);
        return 0;
    case OP_LT_F: case OP_LE_F:  // b > a, b >= a
        X86_Hex(c, "83 EF 08 F3 0F 10 47 08 0F 2E 47 04");
        X86_FloatJump(c, op, operand);
        return 0;
    case OP_LOAD4:
        if (X86_Increment(c)) return 3;
        if (!c->barrier && X86_Last(c) == CMD_STORE) {
            X86_Delete(c, 2);  // the address is still in eax
            X86_Hex(c, "25");
            X86_Int(c, mask);
            X86_Hex(c, "8B 80");
            X86_Int(c, base);
            X86_Hex(c, "89 07");
            X86_Ends(c, CMD_STORE);
            return 0;
        }
        X86_EbxTop(c, mask);
        X86_Hex(c, "8B 83");
        X86_Int(c, base);
        X86_Hex(c, "89 07");
        X86_Ends(c, CMD_STORE);
        return 0;
    case OP_LOAD1:
    case OP_LOAD2:
        X86_EbxTop(c, mask);
        X86_Hex(c, op == OP_LOAD1 ? "0F B6 83" : "0F B7 83");
        X86_Int(c, base);
        X86_Hex(c, "89 07");
        X86_Ends(c, CMD_STORE);
        return 0;
    case OP_STORE1:
    case OP_STORE2:
    case OP_STORE4:
        X86_EaxTop(c);
        X86_Hex(c, "8B 5F FC 81 E3");
        X86_Int(c, X86_StoreMask(c, op));
        X86_Store(c, op);
        X86_Hex(c, "83 EF 08");
        X86_Ends(c, CMD_POP2);
        return 0;
    case OP_ARG:
        X86_EaxTop(c);
        X86_Hex(c, "89 86");
        X86_Int(c, base + operand);
        X86_Hex(c, "83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 0;
    case OP_BLOCK_COPY:
        X86_BeginCall(c, 4);
        X86_Hex(c, "68");
        X86_Int(c, operand);
        X86_Hex(c, "FF 37 FF 77 FC");  // push src; push dest
        X86_PushVm(c);
        X86_EndCall(c, (const void *)&VM_X86BlockCopy);
        X86_Hex(c, "83 EF 08");
        X86_Ends(c, CMD_POP2);
        return 0;
    case OP_SIGN_EXT8:
    case OP_SIGN_EXT16:
        X86_Hex(c, op == OP_SIGN_EXT8 ? "0F BE 07 89 07" : "0F BF 07 89 07");
        X86_Ends(c, CMD_STORE);
        return 0;
    case OP_NEG_I:
        X86_Hex(c, "F7 1F");
        return 0;
    case OP_NOT:
        X86_Hex(c, "F7 17");
        return 0;
    case OP_SUB:
        X86_EaxTop(c);
        X86_Hex(c, "29 47 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 0;
    case OP_ADD: case OP_AND: case OP_OR: case OP_XOR: {
        // the result stays in eax as well, for an address or an operand right behind
        static const char *const forms[] = {"03 47 FC", "23 47 FC", "0B 47 FC", "33 47 FC"};
        X86_EaxTop(c);
        X86_Hex(c, forms[op == OP_ADD ? 0 : op - OP_AND + 1]);
        X86_Hex(c, "89 47 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        c->eaxTopEnd = c->length;
        return 0;
    }
    case OP_DIV_I:  // a divisor of 0 is an error, INT_MIN / -1 gives INT_MIN
        X86_Hex(c, "8B 0F 85 C9");
        X86_JumpError(c, "0F 84", X86_ERR_DIV);
        X86_Hex(c, "8B 47 FC 83 F9 FF 75 04 F7 D8 EB 03 99 F7 F9 89 47 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        c->eaxTopEnd = c->length;
        return 0;
    case OP_MOD_I:  // a divisor of -1 leaves 0
        X86_Hex(c, "8B 0F 85 C9");
        X86_JumpError(c, "0F 84", X86_ERR_DIV);
        X86_Hex(c, "83 F9 FF 75 04 31 D2 EB 06 8B 47 FC 99 F7 F9 89 57 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 0;
    case OP_DIV_U:
    case OP_MOD_U:
        X86_Hex(c, "8B 0F 85 C9");
        X86_JumpError(c, "0F 84", X86_ERR_DIV);
        X86_Hex(c, op == OP_DIV_U ? "8B 47 FC 33 D2 F7 F1 89 47 FC 83 EF 04" : "8B 47 FC 33 D2 F7 F1 89 57 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        if (op == OP_DIV_U) c->eaxTopEnd = c->length;
        return 0;
    case OP_MUL_I:
    case OP_MUL_U:
        X86_Hex(c, op == OP_MUL_I ? "8B 47 FC F7 2F 89 47 FC 83 EF 04" : "8B 47 FC F7 27 89 47 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        c->eaxTopEnd = c->length;
        return 0;
    case OP_SHL:
    case OP_SHR_I:
    case OP_SHR_U:
        X86_Hex(c, "8B 0F");
        X86_Hex(c, op == OP_SHL ? "D3 67 FC" : op == OP_SHR_I ? "D3 7F FC" : "D3 6F FC");
        X86_Hex(c, "83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 0;
    // floats in SSE single precision: the interpreter's arithmetic, bit for bit
    case OP_NEG_F:
        X86_Hex(c, "81 37 00 00 00 80");  // xor [edi], sign bit
        return 0;
    case OP_ADD_F: case OP_SUB_F: case OP_DIV_F: case OP_MUL_F: {
        const char *form = op == OP_ADD_F ? "F3 0F 58 07" : op == OP_SUB_F ? "F3 0F 5C 07"
                           : op == OP_DIV_F ? "F3 0F 5E 07" : "F3 0F 59 07";
        X86_Hex(c, "F3 0F 10 47 FC");  // movss xmm0, [edi - 4]; op xmm0, [edi]; movss [edi - 4], xmm0
        X86_Hex(c, form);
        X86_Hex(c, "F3 0F 11 47 FC 83 EF 04");
        X86_Ends(c, CMD_POP1);
        return 0;
    }
    case OP_INT_TO_F:
        X86_Hex(c, "F3 0F 2A 07 F3 0F 11 07");
        return 0;
    case OP_F_TO_INT:  // truncates; NaN and out of range give INT_MIN, as interpreted
        X86_Hex(c, "F3 0F 2C 07 89 07");
        X86_Ends(c, CMD_STORE);
        return 0;
    default:
        Com_Error(ERR_DROP, "VM_CompileX86: bad opcode %i at offset %i", op, c->x86->positions[c->instruction] + 1);
    }
}

// == compiling

static int X86_StackEffect(int op) {
    switch (op) {
    case OP_PUSH: case OP_CONST: case OP_LOCAL:
        return 1;
    case OP_POP: case OP_JUMP: case OP_ARG:
        return -1;
    case OP_STORE1: case OP_STORE2: case OP_STORE4: case OP_BLOCK_COPY:
        return -2;
    default:
        if (op >= OP_EQ && op <= OP_GE_F) return -2;
        if ((op >= OP_ADD && op <= OP_SHR_U && op != OP_NOT) || (op >= OP_ADD_F && op <= OP_MUL_F)) return -1;
        return 0;
    }
}

// A branch's fall-through continues its block at a depth known from the block's start; a call
// returns at a depth its callee's checks kept in range.
static bool X86_EndsBlock(int op) { return op == OP_CALL || op == OP_JUMP || op == OP_LEAVE; }

// Bytes the code of one instruction may take at most, with an operand-stack check before it.
static int X86_MaxBytes(int op) {
    switch (op) {
    case OP_CALL: return 128;
    case OP_LOAD4: case OP_BLOCK_COPY: case OP_CONST: return 96;
    default: return 64;
    }
}

// Regions: the operand stack is checked at a region's head only, for every depth the region
// reaches. The region's other blocks are entered only by its own fall-throughs and branches, at
// depths known from the head, so a loop inside one runs no check; computed jumps, calls and
// returns reach them through their checked entries. Heads: instruction 0, the instructions after
// calls, the targets of calls and of the jump table, and every block whose ways in disagree on
// the region or the depth, or that no known way reaches.
static int32_t X86_EdgeTarget(const vmX86Compiler_t *c, const byte *starts, int32_t i) {
    int op = X86_OpAt(c, i);
    int32_t target;
    if (op >= OP_EQ && op <= OP_GE_F) {
        target = X86_OperandAt(c, i);
    } else if (op == OP_JUMP && i > 0 && X86_OpAt(c, i - 1) == OP_CONST && !starts[i]) {
        target = X86_OperandAt(c, i - 1);  // as the fast copy folds it
    } else {
        return -1;
    }
    return (uint32_t)target < (uint32_t)c->count ? target : -1;
}

static void X86_Regions(vmX86Compiler_t *c, byte *starts, byte *heads, int8_t *low, int8_t *high, int32_t *regionOf,
                        int16_t *relAt, int32_t *inHead, int16_t *inRel) {
    const int32_t count = c->count;
    for (int32_t i = 0; i < count; i++) inHead[i] = -1;
    for (int round = 0;; round++) {
        if (round == 16) {  // a module built to keep this going: every block checks, as they always agree
            for (int32_t i = 0; i < count; i++) heads[i] = starts[i];
        }
        bool changed = false;
        int32_t head = 0;
        int rel = 0;
        for (int32_t i = 0; i < count; i++) {
            int op = X86_OpAt(c, i);
            if (starts[i] && !heads[i] && !(i > 0 && !X86_EndsBlock(X86_OpAt(c, i - 1)))) {
                if (inHead[i] >= 0) {
                    head = inHead[i];
                    rel = inRel[i];
                } else if (round == 0) {
                    head = i;  // reached only from below, if at all: its own region until the next round
                    rel = 0;
                    changed = true;
                } else {
                    heads[i] = 1;
                    changed = true;
                }
            }
            int next = rel + X86_StackEffect(op);
            if (!heads[i] && (next < -VM_X86_BLOCK_DEPTH || next > VM_X86_BLOCK_DEPTH)) {
                starts[i] = heads[i] = 1;  // the depth moved too far for one check
                changed = true;
            }
            if (heads[i]) {
                head = i;
                rel = 0;
            }
            regionOf[i] = head;
            relAt[i] = (int16_t)rel;
            rel = next;
            if (heads[i]) rel = X86_StackEffect(op);
            int32_t target = X86_EdgeTarget(c, starts, i);
            if (target > i && inHead[target] < 0) {  // a way down, known before its target
                inHead[target] = head;
                inRel[target] = (int16_t)rel;
            }
        }
        // every known way into a block must arrive in its region at its depth
        for (int32_t i = 0; i < count; i++) {
            int32_t target = X86_EdgeTarget(c, starts, i);
            if (target < 0 || heads[target]) continue;
            int arrives = relAt[i] + X86_StackEffect(X86_OpAt(c, i));
            if (regionOf[target] == target) {  // the first round's guess: the next round follows this way
                if (inHead[target] < 0) {
                    inHead[target] = regionOf[i];
                    inRel[target] = (int16_t)arrives;
                }
                continue;
            }
            if (regionOf[target] != regionOf[i] || relAt[target] != arrives) {
                heads[target] = 1;
                changed = true;
            }
        }
        if (!changed) break;
    }
    for (int32_t i = 0; i < count; i++) low[i] = high[i] = 0;  // a region may lie on both sides of its head
    for (int32_t i = 0; i < count; i++) {
        int32_t h = regionOf[i];
        int before = relAt[i], after = relAt[i] + X86_StackEffect(X86_OpAt(c, i));
        int l = before < after ? before : after, r = before > after ? before : after;
        if (l < low[h]) low[h] = (int8_t)l;
        if (r > high[h]) high[h] = (int8_t)r;
    }
}

// Direct calls: a call of a constant inside a region enters its callee at a depth known from the
// caller's head, so the caller's check can cover the callee's, widened within its bounds; such a
// call enters past the callee's check. Computed calls still enter at the check.
static void X86_DirectCalls(vmX86Compiler_t *c, byte *direct, int8_t *low, int8_t *high, const int32_t *regionOf,
                            const int16_t *relAt) {
    for (int round = 0; round < 9; round++) {
        bool widened = false;
        for (int32_t i = 1; i < c->count; i++) {
            // as the fast copy folds it: OP_CONST with the call behind it inside the block
            if (X86_OpAt(c, i) != OP_CALL || X86_OpAt(c, i - 1) != OP_CONST || c->targets[i] || c->checks[i]) continue;
            int32_t target = X86_OperandAt(c, i - 1);
            if ((uint32_t)target >= (uint32_t)c->count || !c->heads[target]) continue;
            int32_t head = regionOf[i];
            int entry = relAt[i] - 1;  // the target popped
            int l = entry + low[target], h = entry + high[target];
            bool covered = l >= low[head] && h <= high[head];
            if (round == 8) {  // the last round widens nothing: it only finds what is covered
                direct[i] = covered;
                continue;
            }
            if (covered || l < -VM_X86_BLOCK_DEPTH || h > VM_X86_BLOCK_DEPTH) continue;
            if (l < low[head]) low[head] = (int8_t)l;
            if (h > high[head]) high[head] = (int8_t)h;
            widened = true;
        }
        if (!widened && round < 8) round = 7;
    }
}

static void VM_DestroyCompiled(vm_t *vm) {
    Sys_FreeCode(vm->code, vm->codeLength);
    vm->code = NULL;
}

// Lays out every instruction once more, unfolded, each behind the interpreter's check.
static void X86_CheckedCopy(vmX86Compiler_t *c) {
    c->slow = true;
    c->barrier = true;
    for (int32_t i = 0; i < c->count; i++) {
        if (c->length > c->maxLength - 16) Com_Error(ERR_FATAL, "VM_CompileX86: maxLength exceeded");
        c->instruction = i;
        c->slowOffsets[i] = c->length;
        X86_Hex(c, "E8");
        X86_Rel32(c, c->checkStub);
        int op = c->code[c->x86->positions[i]];
        int32_t operand = op == OP_ARG ? c->code[c->x86->positions[i] + 1] : VM_OperandSize(op) == 4 ? X86_OperandAt(c, i) : 0;
        X86_Instruction(c, op, operand);
        if (i + 1 < c->count && c->heads[i + 1]) {
            X86_Hex(c, "E9");  // the next region runs fast again
            X86_Rel32(c, c->offsets[i + 1]);
        }
    }
    X86_JumpError(c, "E9", X86_ERR_PC);  // running off the end
    c->slow = false;
}

void VM_CompileX86(vm_t *vm, const byte *code) {
    const int32_t count = vm->instructionCount;
    const int32_t length = vm->codeLength;
    vmX86_t *x86 = (vmX86_t *)Hunk_Alloc((int)sizeof(vmX86_t), h_high);
    x86->positions = (int32_t *)Hunk_Alloc(count * 4, h_high);
    x86->entries = (int32_t *)Hunk_Alloc(count * 4, h_high);
    x86->bytecodeLength = length;

    // every instruction's position and opcode first: errors leave no temporary memory behind
    int32_t pc = 0;
    int64_t maxLength = 2048;
    for (int32_t i = 0; i < count; i++) {
        if (pc >= length) Com_Error(ERR_FATAL, "VM_CompileX86: pc > header->codeLength");
        int op = code[pc];
        if (op == OP_NOP || op >= OP_MAX) Com_Error(ERR_DROP, "VM_CompileX86: bad opcode %i at offset %i", op, pc + 1);
        if (pc + 1 + VM_OperandSize(op) > length) Com_Error(ERR_FATAL, "VM_CompileX86: pc > header->codeLength");
        x86->positions[i] = pc;
        pc += 1 + VM_OperandSize(op);
        maxLength += 2 * X86_MaxBytes(op) + 16;  // fast with a budget count, and checked
    }
    // a bound the first pass cannot pass; the code it measures must fit MAX_VM_IMAGE
    if (maxLength > (1 << 30)) Com_Error(ERR_DROP, "VM_CompileX86: maxLength exceeded");

    vmX86Compiler_t c;
    memset(&c, 0, sizeof(c));
    c.vm = vm;
    c.x86 = x86;
    c.code = code;
    c.count = count;
    c.offsets = vm->instructionOffsets;
    c.maxLength = (int32_t)maxLength;

    // per instruction: 4 words of offsets and regions, 2 halves of depths, 6 bytes of flags and depths
    const int32_t scratch = count * 22 + 2;
    int32_t *slowOffsets = (int32_t *)Hunk_AllocateTempMemory(scratch);
    memset(slowOffsets, 0, scratch);
    int32_t *regionOf = slowOffsets + count, *inHead = regionOf + count;
    int16_t *relAt = (int16_t *)(inHead + count), *inRel = relAt + count;
    byte *targets = (byte *)(inRel + count);
    byte *checks = targets + count + 2, *heads = checks + count;
    int8_t *blockMin = (int8_t *)heads + count, *blockMax = blockMin + count;
    byte *direct = (byte *)blockMax + count;
    for (int32_t i = 0; i < vm->jumpTargetCount; i++) {
        if ((uint32_t)vm->jumpTargets[i] < (uint32_t)count) targets[vm->jumpTargets[i]] = heads[vm->jumpTargets[i]] = 1;
    }
    for (int32_t i = 0; i < count; i++) {
        int op = code[x86->positions[i]];
        if (op >= OP_EQ && op <= OP_GE_F) {
            int32_t target = X86_OperandAt(&c, i);
            if ((uint32_t)target < (uint32_t)count) targets[target] = 1;
        }
        int next = X86_OpAt(&c, i + 1);
        if (op == OP_CONST && (next == OP_JUMP || next == OP_CALL)) {
            int32_t target = X86_OperandAt(&c, i);
            if ((uint32_t)target < (uint32_t)count) targets[target] = 1;
            if ((uint32_t)target < (uint32_t)count && next == OP_CALL) heads[target] = 1;
        }
    }
    // Blocks: runs entered only at their start, and only from their region at a depth it knows.
    int32_t start = 0;
    for (int32_t i = 0; i < count; i++) {
        bool after = i > 0 && X86_EndsBlock(code[x86->positions[i - 1]]);
        if (i == 0 || targets[i] || after || i - start >= VM_COMPILED_BLOCK) {
            checks[i] = 1;
            start = i;
        }
        if (i == 0 || (after && code[x86->positions[i - 1]] == OP_CALL)) heads[i] = 1;
    }
    X86_Regions(&c, checks, heads, blockMin, blockMax, regionOf, relAt, inHead, inRel);
    c.targets = targets;
    c.checks = checks;
    c.heads = heads;
    c.direct = direct;
    X86_DirectCalls(&c, direct, blockMin, blockMax, regionOf, relAt);
    c.blockMin = blockMin;
    c.blockMax = blockMax;
    c.slowOffsets = slowOffsets;
    c.framesAligned = X86_FramesAligned(&c);

    // Two passes: the second knows where forward branches and checked entries land, and lays out
    // the same code.
    int32_t firstLength = 0;
    for (int pass = 0; pass < 2; pass++) {
        c.length = 0;
        c.lastCmd = CMD_NONE;
        c.lastCmdEnd = c.constEnd = c.eaxTopEnd = -1;
        c.locals[0].instruction = c.locals[1].instruction = -1;
        X86_Stubs(&c);
        for (int32_t i = 0; i < count; i++) {
            if (c.length > c.maxLength - 16) Com_Error(ERR_FATAL, "VM_CompileX86: maxLength exceeded");
            c.instruction = i;
            c.offsets[i] = c.length;
            c.barrier = targets[i] != 0;
            if (heads[i]) {
                X86_CheckOpStack(&c, i, blockMin[i], blockMax[i]);
            } else if (checks[i]) {
                X86_CountBudget(&c);  // the test hook counts every block entered
            }
            if (checks[i]) c.barrier = true;
            int op = code[x86->positions[i]];
            int32_t operand = op == OP_ARG ? code[x86->positions[i] + 1] : VM_OperandSize(op) == 4 ? X86_OperandAt(&c, i) : 0;
            int consumed = X86_Statement(&c);
            if (consumed < 0) consumed = X86_Instruction(&c, op, operand);
            for (int k = 0; k < consumed; k++) c.offsets[++i] = -1;
        }
        X86_JumpError(&c, "E9", X86_ERR_PC);  // running off the end
        X86_CheckedCopy(&c);
        if (pass == 1 && c.length != firstLength) Com_Error(ERR_FATAL, "VM_CompileX86: the passes differ");
        firstLength = c.length;
        if (pass == 0) {
            if (firstLength > MAX_VM_IMAGE) {
                Hunk_FreeTempMemory(slowOffsets);
                Com_Error(ERR_DROP, "VM_CompileX86: maxLength exceeded");
            }
            c.maxLength = firstLength + 16;
            c.buf = (byte *)Hunk_AllocateTempMemory(c.maxLength);
        }
    }
    // where computed jumps, calls and returns enter: a block start fast, any other instruction checked
    for (int32_t i = 0; i < count; i++) x86->entries[i] = heads[i] ? c.offsets[i] : slowOffsets[i];

    void *memory = Sys_AllocCode(c.length);
    if (!memory) {
        Hunk_FreeTempMemory(c.buf);
        Hunk_FreeTempMemory(slowOffsets);
        Com_Error(ERR_DROP, "VM_CompileX86: VirtualAlloc failed");
    }
    memcpy(memory, c.buf, c.length);
    Hunk_FreeTempMemory(c.buf);
    Hunk_FreeTempMemory(slowOffsets);
    if (!Sys_ProtectCode(memory, c.length)) {
        Sys_FreeCode(memory, c.length);
        Com_Error(ERR_DROP, "VM_CompileX86: VirtualProtect failed");
    }

    // a consumed instruction has no code of its own in the fast copy: entering it there is
    // entering no instruction
    uintptr_t address = (uintptr_t)memory;
    for (int32_t i = 0; i < count; i++) {
        int32_t offset = c.offsets[i] == -1 ? c.errorStub[X86_ERR_PC] : c.offsets[i];
        vm->instructionOffsets[i] = (int32_t)(address + (uint32_t)offset);
        x86->entries[i] = (int32_t)(address + (uint32_t)x86->entries[i]);
    }
    vm->code = (int32_t *)memory;
    vm->codeLength = c.length;
    vm->x86 = x86;
    vm->compiled = true;
    vm->destroy = VM_DestroyCompiled;
    Com_Printf("VM file %s compiled to %i bytes of code\n", vm->name, c.length);
}

// == running

typedef void (*vmX86Entry_t)(int32_t programStack);

int32_t VM_CallCompiled(vm_t *vm, int32_t *args) {
    vmX86_t *x86 = vm->x86;
    const int32_t entryStack = vm->programStack;
    const int32_t stackTop = entryStack - VM_ENTRY_FRAME;
    const int32_t stackBottom = vm->stackLimit > 0 ? vm->stackLimit : 0;
    if (entryStack > vm->dataMask + 1 || stackTop < stackBottom) Com_Error(ERR_DROP, "VM %s: program stack overflow", vm->name);

    vm->callDepth = 0;
    VM_Debug(0);
    int32_t frame[VM_ENTRY_FRAME / 4] = {-1, 0};
    for (int i = 0; i < 10; i++) frame[2 + i] = args[i];
    memcpy(vm->dataImage + stackTop, frame, sizeof(frame));

    // A call from a system call nests: the outer call's cells come back however this one ends.
    struct cellsKeeper_t {
        vmX86_t *x86;
        vmX86_t saved;
        ~cellsKeeper_t() { *x86 = saved; }
    } keeper = {x86, *x86};
    int32_t opStack[VM_X86_OPSTACK + 2 * VM_X86_SLACK];
    int32_t *const opBase = opStack + VM_X86_SLACK;
    opBase[-2] = opBase[-1] = opBase[0] = opBase[1] = 0;  // below the bottom reads 0, as interpreted
    x86->opBase = opBase;
    x86->stackBottom = stackBottom;
    x86->stackRange = stackTop - stackBottom;
    x86->stackTop = stackTop;
    int32_t calls = MAX_VM_CALL_DEPTH - vm_heldCalls;
    x86->floorBytes = 4 * (calls > 0 ? calls : 0);

    vmX86Entry_t entry = (vmX86Entry_t)(void *)vm->code;
    comForeignCall_t call;
    Com_CallForeign(&call, [&] { entry(stackTop); });

    if (x86->exitEdi != (uint32_t)(uintptr_t)(opBase + 1)) Com_Error(ERR_DROP, "opStack corrupted in compiled code");
    if (x86->exitEsi != (uint32_t)stackTop) Com_Error(ERR_DROP, "programStack corrupted in compiled code");
    vm->programStack = entryStack;
    return opBase[1];
}
