// The bytecode interpreter: the code segment pre-decoded into one word per code byte with branch
// targets resolved, and the loop that runs one call. Its results are the reference the compiler must
// reproduce. Modules are untrusted: every target, stack move and divisor is checked here, and every
// memory access lands inside the image and the slack the loader owns behind it.
#include "vm_local.h"

#include <limits.h>

#define OPSTACK_SIZE 256
#define VM_TRAP_WORD 0x100  // no opcode byte has this value: bad branch targets and the code's end

// Pairs run as one: the first instruction's word names the pair, the second stays as it was, so a
// jump to the second still runs it alone.
enum {
    VMI_LOCAL_LOAD4 = VM_TRAP_WORD + 1,  // OP_LOCAL n, OP_LOAD4
    VMI_CONST_LOAD4,                     // OP_CONST k, OP_LOAD4
    VMI_CONST_ADD,                       // OP_CONST k, OP_ADD
    VMI_CONST_SUB,                       // OP_CONST k, OP_SUB
    VMI_CONST_SHL,                       // OP_CONST k, OP_SHL
    VMI_ADD_LOAD4,                       // OP_ADD, OP_LOAD4
    VMI_CONST_EQ,                        // OP_CONST k, then OP_EQ..OP_GE_U in their order
    VMI_WORDS = VMI_CONST_EQ + (OP_GE_U - OP_EQ + 1)  // words that name what to run
};
// A budgeted module's words are all moved up by VMI_WORDS: they dispatch to the count first.

// Image words at any offset: modules may misalign them.
static inline int32_t VM_Word(const byte *image, int32_t offset) {
    int32_t v;
    memcpy(&v, image + offset, 4);
    return v;
}
static inline void VM_SetWord(byte *image, int32_t offset, int32_t v) { memcpy(image + offset, &v, 4); }

static inline float VM_Float(int32_t bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}
static inline int32_t VM_Bits(float f) {
    int32_t bits;
    memcpy(&bits, &f, 4);
    return bits;
}

// a op b in single precision with a as the instruction's destination, as compiled code computes
// it: of two NaNs the result is a's. A C operator would leave the order of + and * to the compiler.
#define VM_FLOAT_OP(name, instruction)                    \
    static inline int32_t name(int32_t a, int32_t b) {    \
        float x = VM_Float(a), y = VM_Float(b);           \
        __asm__(instruction : "+x"(x) : "x"(y));          \
        return VM_Bits(x);                                \
    }
VM_FLOAT_OP(VM_AddF, "addss %1, %0")
VM_FLOAT_OP(VM_SubF, "subss %1, %0")
VM_FLOAT_OP(VM_MulF, "mulss %1, %0")
VM_FLOAT_OP(VM_DivF, "divss %1, %0")
#undef VM_FLOAT_OP

void VM_PrepareInterpreter(vm_t *vm, const byte *code) {
    const int32_t length = vm->codeLength;
    const int32_t count = vm->instructionCount;
    // One more word than code bytes: running off the end meets the trap.
    vm->code = (int32_t *)Hunk_Alloc((length + 1) * 4, h_high);
    vm->instructionStarts = (byte *)Hunk_Alloc(length, h_high);
    int32_t *words = vm->code;
    words[length] = VM_TRAP_WORD;

    int32_t pc = 0;
    for (int32_t i = 0; i < count; i++) {
        if (pc >= length) Com_Error(ERR_FATAL, "VM_PrepareInterpreter: pc > header->codeLength");
        int op = code[pc];
        int operand = VM_OperandSize(op);
        if (pc + 1 + operand > length) Com_Error(ERR_FATAL, "VM_PrepareInterpreter: pc > header->codeLength");
        vm->instructionOffsets[i] = pc;
        vm->instructionStarts[pc] = 1;
        words[pc] = op;
        if (operand == 4) {
            words[pc + 1] = (int32_t)((uint32_t)code[pc + 1] | (uint32_t)code[pc + 2] << 8 |
                                      (uint32_t)code[pc + 3] << 16 | (uint32_t)code[pc + 4] << 24);
        } else if (operand == 1) {
            words[pc + 1] = code[pc + 1];
        }
        pc += 1 + operand;
    }

    for (int32_t i = 0; i < count; i++) {
        int32_t at = vm->instructionOffsets[i];
        int op = words[at];
        if (op < OP_EQ || op > OP_GE_F) continue;
        uint32_t target = (uint32_t)words[at + 1];
        words[at + 1] = target < (uint32_t)count ? vm->instructionOffsets[target] : length;
    }

    for (int32_t i = 0; i + 1 < count; i++) {
        int32_t at = vm->instructionOffsets[i];
        int next = code[vm->instructionOffsets[i + 1]];
        if (code[at] == OP_LOCAL && next == OP_LOAD4) {
            words[at] = VMI_LOCAL_LOAD4;
        } else if (code[at] == OP_CONST) {
            if (next == OP_LOAD4) words[at] = VMI_CONST_LOAD4;
            if (next == OP_ADD) words[at] = VMI_CONST_ADD;
            if (next == OP_SUB) words[at] = VMI_CONST_SUB;
            if (next == OP_SHL) words[at] = VMI_CONST_SHL;
            if (next >= OP_EQ && next <= OP_GE_U) words[at] = VMI_CONST_EQ + (next - OP_EQ);
        } else if (code[at] == OP_ADD && next == OP_LOAD4) {
            words[at] = VMI_ADD_LOAD4;
        }
    }

    if (vm->budgeted) {
        for (int32_t i = 0; i < count; i++) words[vm->instructionOffsets[i]] += VMI_WORDS;
        words[length] += VMI_WORDS;
    }
}

// Both ends are clipped to the image and the copy may overlap: whole words only, as modules have
// always been given.
void VM_BlockCopy(vm_t *vm, int32_t dest, int32_t src, int32_t count) {
    uint32_t size = (uint32_t)vm->dataMask + 1;
    uint32_t s = (uint32_t)src & (uint32_t)vm->dataMask;
    uint32_t d = (uint32_t)dest & (uint32_t)vm->dataMask;
    uint32_t n = (uint32_t)count;
    if (n > size - s) n = size - s;
    if (n > size - d) n = size - d;
    if ((s | d | n) & 3) Com_Printf("^3Warning: OP_BLOCK_COPY not dword aligned\n");
    memmove(vm->dataImage + d, vm->dataImage + s, n & ~3u);
}

int32_t VM_CallInterpreted(vm_t *vm, int32_t *args) {
    byte *const image = vm->dataImage;
    const int32_t mask = vm->dataMask;
    const int32_t *const code = vm->code;
    const uint32_t codeLength = (uint32_t)vm->codeLength;
    const byte *const starts = vm->instructionStarts;
    const int32_t *const offsets = vm->instructionOffsets;
    const uint32_t count = (uint32_t)vm->instructionCount;

    // Frames of this call stay between the stack limit and its own entry frame, so every frame slot,
    // argument slot and system-call argument array lies inside the image and its slack.
    const int32_t entryStack = vm->programStack;
    const int32_t stackTop = entryStack - VM_ENTRY_FRAME;
    const int32_t stackBottom = vm->stackLimit > 0 ? vm->stackLimit : 0;
    if (entryStack > mask + 1 || stackTop < stackBottom) Com_Error(ERR_DROP, "VM %s: program stack overflow", vm->name);

    vm->callDepth = 0;
    VM_Debug(0);
    // Bytecode calls in progress within this one, counted as compiled code's native frames are:
    // the entry is the first, a return to the entry's level that does not end the call is one again.
    int32_t frames = 1;
    const int32_t frameBudget = MAX_VM_CALL_DEPTH - vm_heldCalls > 0 ? MAX_VM_CALL_DEPTH - vm_heldCalls : 0;

    int32_t programStack = stackTop;
    VM_SetWord(image, programStack, -1);
    VM_SetWord(image, programStack + 4, 0);
    for (int i = 0; i < 10; i++) VM_SetWord(image, programStack + 8 + 4 * i, args[i]);

    // The top value lives in tos, the ones below it in opStack[1..]; sp is the slot the top would
    // take, so sp - opStack is the depth (0: empty, its slot 0 free). Two guard slots on each side
    // let one instruction read or write past either end before the check at the next refuses it.
    // The slots below the bottom read 0, as compiled code's do.
    int32_t opStackBase[OPSTACK_SIZE + 4];
    int32_t *const opStack = opStackBase + 2;
    int32_t *sp = opStack;
    int32_t tos = 0;
    opStack[-2] = opStack[-1] = opStack[0] = 0;
    uint32_t pc = 0;  // word position of the next instruction

    // Every word at an instruction's position is an opcode byte, the trap word or a pair.
    static const void *const dispatch[2 * VMI_WORDS] = {
#define L(name) &&name
        L(op_nop), L(op_nop), L(op_break), L(op_enter), L(op_leave), L(op_call), L(op_push), L(op_pop),
        L(op_const), L(op_local), L(op_jump), L(op_eq), L(op_ne), L(op_lt_i), L(op_le_i), L(op_gt_i),
        L(op_ge_i), L(op_lt_u), L(op_le_u), L(op_gt_u), L(op_ge_u), L(op_eq_f), L(op_ne_f), L(op_lt_f),
        L(op_le_f), L(op_gt_f), L(op_ge_f), L(op_load1), L(op_load2), L(op_load4), L(op_store1),
        L(op_store2), L(op_store4), L(op_arg), L(op_block_copy), L(op_sign_ext8), L(op_sign_ext16),
        L(op_neg_i), L(op_add), L(op_sub), L(op_div_i), L(op_div_u), L(op_mod_i), L(op_mod_u), L(op_mul),
        L(op_mul), L(op_and), L(op_or), L(op_xor), L(op_not), L(op_shl), L(op_shr_i), L(op_shr_u),
        L(op_neg_f), L(op_add_f), L(op_sub_f), L(op_div_f), L(op_mul_f), L(op_int_to_f), L(op_f_to_int),
#define L4(x) L(x), L(x), L(x), L(x)
#define L16(x) L4(x), L4(x), L4(x), L4(x)
        L4(op_nop),  // 60..63
        L16(op_nop), L16(op_nop), L16(op_nop), L16(op_nop), L16(op_nop), L16(op_nop), L16(op_nop),
        L16(op_nop), L16(op_nop), L16(op_nop), L16(op_nop), L16(op_nop),  // 64..255
        L(op_trap), L(op_local_load4), L(op_const_load4), L(op_const_add), L(op_const_sub), L(op_const_shl),
        L(op_add_load4), L(op_const_eq), L(op_const_ne), L(op_const_lt_i), L(op_const_le_i), L(op_const_gt_i),
        L(op_const_ge_i), L(op_const_lt_u), L(op_const_le_u), L(op_const_gt_u), L(op_const_ge_u),
        // budgeted words
        L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted),
        L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted),
        L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted), L16(op_counted), L(op_counted)
#undef L16
#undef L4
#undef L
    };
    static_assert(OP_MAX == 60 && OP_GE_U - OP_EQ == 9 && VMI_WORDS == 17 * 16 + 1, "the dispatch table lists every word");

#define NEXT                                                                                           \
    do {                                                                                               \
        if ((uint32_t)(sp - opStack) >= OPSTACK_SIZE)                                                  \
            Com_Error(ERR_DROP, "VM %s: operand stack out of range", vm->name);                       \
        goto *dispatch[code[pc++]];                                                                    \
    } while (0)
#define PUSH(v)    \
    do {           \
        *sp++ = tos; \
        tos = (v); \
    } while (0)
#define POP() (tos = *--sp)
#define BINARY(expr)            \
    do {                        \
        int32_t b = tos;        \
        int32_t a = *--sp;      \
        tos = (expr);           \
        (void)a;                \
        (void)b;                \
        NEXT;                   \
    } while (0)
#define BRANCH(cond)                                 \
    do {                                             \
        int32_t b = tos;                             \
        int32_t a = sp[-1];                          \
        sp -= 2;                                     \
        tos = *sp;                                   \
        pc = (cond) ? (uint32_t)code[pc] : pc + 4;   \
        NEXT;                                        \
    } while (0)

    NEXT;

op_nop:  // OP_BAD, OP_NOP and every value past the last opcode
    NEXT;
op_counted:
    if (--vm->budget < 0) VM_BudgetError(vm);
    goto *dispatch[code[pc - 1] - VMI_WORDS];
op_trap:
    Com_Error(ERR_DROP, "VM %s: program counter out of range", vm->name);
op_break:
    vm->breakCount++;
    NEXT;
op_enter:
    programStack = (int32_t)((uint32_t)programStack - (uint32_t)code[pc]);
    if (programStack < stackBottom || programStack > stackTop)
        Com_Error(ERR_DROP, "VM %s: program stack out of range in OP_ENTER", vm->name);
    pc += 4;
    NEXT;
op_leave: {
    programStack = (int32_t)((uint32_t)programStack + (uint32_t)code[pc]);
    if (programStack < stackBottom || programStack > stackTop)
        Com_Error(ERR_DROP, "VM %s: program stack out of range in OP_LEAVE", vm->name);
    int32_t back = VM_Word(image, programStack);
    frames--;
    // the end marker ends the call in the entry frame only; anywhere else it is no position
    if (back == -1 && programStack == stackTop) goto done;
    if ((uint32_t)back >= codeLength || !starts[back]) Com_Error(ERR_DROP, "VM program counter out of range in OP_LEAVE");
    if (frames == 0) frames = 1;
    pc = (uint32_t)back;
    NEXT;
}
op_call: {
    int32_t target = tos;
    VM_SetWord(image, programStack, (int32_t)pc);
    if (target < 0) {
        int savedDepth = vm->callDepth;
        vm->programStack = programStack - 4;
        VM_SetWord(image, programStack + 4, -1 - target);
        vm_heldCalls += frames;
        tos = vm->systemCall((int32_t *)(void *)(image + programStack + 4));
        vm_heldCalls -= frames;
        int32_t back = VM_Word(image, programStack);
        if ((uint32_t)back >= codeLength || !starts[back]) Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
        pc = (uint32_t)back;
        vm->callDepth = savedDepth;
        NEXT;
    }
    if ((uint32_t)target >= count) Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
    if (frames > frameBudget) VM_CallDepthError(vm);
    frames++;
    POP();
    pc = (uint32_t)offsets[target];
    NEXT;
}
// the pairs: operand, then the second instruction's word, skipped. The first pushes: with the
// stack one short of full the second's own check would refuse it, so the first runs alone.
#define PAIR_ROOM(single)                                                  \
    do {                                                                   \
        if ((uint32_t)(sp - opStack) >= OPSTACK_SIZE - 1) goto single;     \
    } while (0)
op_local_load4:
    PAIR_ROOM(op_local);
    PUSH(VM_Word(image, (int32_t)((uint32_t)programStack + (uint32_t)code[pc]) & mask));
    pc += 5;
    NEXT;
op_const_load4:
    PAIR_ROOM(op_const);
    PUSH(VM_Word(image, code[pc] & mask));
    pc += 5;
    NEXT;
op_const_add:
    PAIR_ROOM(op_const);
    tos = (int32_t)((uint32_t)tos + (uint32_t)code[pc]);
    pc += 5;
    NEXT;
op_const_sub:
    PAIR_ROOM(op_const);
    tos = (int32_t)((uint32_t)tos - (uint32_t)code[pc]);
    pc += 5;
    NEXT;
op_const_shl:
    PAIR_ROOM(op_const);
    tos = (int32_t)((uint32_t)tos << (code[pc] & 31));
    pc += 5;
    NEXT;
op_add_load4: {
    int32_t address = (int32_t)((uint32_t)*--sp + (uint32_t)tos);
    tos = VM_Word(image, address & mask);
    pc += 1;
    NEXT;
}
// a compare with a constant: the branch's resolved target is in its own operand word
#define CONST_BRANCH(cond)                               \
    do {                                                 \
        PAIR_ROOM(op_const);                             \
        int32_t a = tos;                                 \
        int32_t b = code[pc];                            \
        POP();                                           \
        pc = (cond) ? (uint32_t)code[pc + 5] : pc + 9;   \
        NEXT;                                            \
    } while (0)
op_const_eq: CONST_BRANCH(a == b);
op_const_ne: CONST_BRANCH(a != b);
op_const_lt_i: CONST_BRANCH(a < b);
op_const_le_i: CONST_BRANCH(a <= b);
op_const_gt_i: CONST_BRANCH(a > b);
op_const_ge_i: CONST_BRANCH(a >= b);
op_const_lt_u: CONST_BRANCH((uint32_t)a < (uint32_t)b);
op_const_le_u: CONST_BRANCH((uint32_t)a <= (uint32_t)b);
op_const_gt_u: CONST_BRANCH((uint32_t)a > (uint32_t)b);
op_const_ge_u: CONST_BRANCH((uint32_t)a >= (uint32_t)b);
#undef CONST_BRANCH
#undef PAIR_ROOM
op_push:
    PUSH(0);
    NEXT;
op_pop:
    POP();
    NEXT;
op_const:
    PUSH(code[pc]);
    pc += 4;
    NEXT;
op_local:
    PUSH((int32_t)((uint32_t)programStack + (uint32_t)code[pc]));
    pc += 4;
    NEXT;
op_jump: {
    uint32_t target = (uint32_t)tos;
    POP();
    if (target >= count) Com_Error(ERR_DROP, "VM %s: jump target out of range", vm->name);
    pc = (uint32_t)offsets[target];
    NEXT;
}
op_eq: BRANCH(a == b);
op_ne: BRANCH(a != b);
op_lt_i: BRANCH(a < b);
op_le_i: BRANCH(a <= b);
op_gt_i: BRANCH(a > b);
op_ge_i: BRANCH(a >= b);
op_lt_u: BRANCH((uint32_t)a < (uint32_t)b);
op_le_u: BRANCH((uint32_t)a <= (uint32_t)b);
op_gt_u: BRANCH((uint32_t)a > (uint32_t)b);
op_ge_u: BRANCH((uint32_t)a >= (uint32_t)b);
op_eq_f: BRANCH(VM_Float(a) == VM_Float(b));
op_ne_f: BRANCH(VM_Float(a) != VM_Float(b));
op_lt_f: BRANCH(VM_Float(a) < VM_Float(b));
op_le_f: BRANCH(VM_Float(a) <= VM_Float(b));
op_gt_f: BRANCH(VM_Float(a) > VM_Float(b));
op_ge_f: BRANCH(VM_Float(a) >= VM_Float(b));

op_load1:
    tos = image[tos & mask];
    NEXT;
op_load2: {
    uint16_t v;
    memcpy(&v, image + (tos & mask), 2);
    tos = v;
    NEXT;
}
op_load4:
    tos = VM_Word(image, tos & mask);
    NEXT;
op_store1:
    image[sp[-1] & mask] = (byte)tos;
    sp -= 2;
    tos = *sp;
    NEXT;
op_store2: {
    uint16_t v = (uint16_t)tos;
    memcpy(image + (sp[-1] & mask & ~1), &v, 2);
    sp -= 2;
    tos = *sp;
    NEXT;
}
op_store4:
    VM_SetWord(image, sp[-1] & mask & ~3, tos);
    sp -= 2;
    tos = *sp;
    NEXT;
op_arg:
    VM_SetWord(image, programStack + code[pc], tos);
    POP();
    pc += 1;
    NEXT;
op_block_copy:
    VM_BlockCopy(vm, sp[-1], tos, code[pc]);
    sp -= 2;
    tos = *sp;
    pc += 4;
    NEXT;
op_sign_ext8:
    tos = (int8_t)tos;
    NEXT;
op_sign_ext16:
    tos = (int16_t)tos;
    NEXT;
op_neg_i:
    tos = (int32_t)(0u - (uint32_t)tos);
    NEXT;
op_add: BINARY((int32_t)((uint32_t)a + (uint32_t)b));
op_sub: BINARY((int32_t)((uint32_t)a - (uint32_t)b));
op_mul: BINARY((int32_t)((uint32_t)a * (uint32_t)b));
op_and: BINARY(a & b);
op_or: BINARY(a | b);
op_xor: BINARY(a ^ b);
op_shl: BINARY((int32_t)((uint32_t)a << (b & 31)));
op_shr_i: BINARY(a >> (b & 31));
op_shr_u: BINARY((int32_t)((uint32_t)a >> (b & 31)));
op_add_f: BINARY(VM_AddF(a, b));
op_sub_f: BINARY(VM_SubF(a, b));
op_mul_f: BINARY(VM_MulF(a, b));
op_div_f: BINARY(VM_DivF(a, b));
op_div_i:
    if (tos == 0) Com_Error(ERR_DROP, "VM %s: division by zero", vm->name);
    BINARY(a == INT_MIN && b == -1 ? INT_MIN : a / b);  // the one quotient that does not fit
op_mod_i:
    if (tos == 0) Com_Error(ERR_DROP, "VM %s: division by zero", vm->name);
    BINARY(a == INT_MIN && b == -1 ? 0 : a % b);
op_div_u:
    if (tos == 0) Com_Error(ERR_DROP, "VM %s: division by zero", vm->name);
    BINARY((int32_t)((uint32_t)a / (uint32_t)b));
op_mod_u:
    if (tos == 0) Com_Error(ERR_DROP, "VM %s: division by zero", vm->name);
    BINARY((int32_t)((uint32_t)a % (uint32_t)b));
op_not:
    tos = ~tos;
    NEXT;
op_neg_f:
    tos = (int32_t)((uint32_t)tos ^ 0x80000000u);
    NEXT;
op_int_to_f:
    tos = VM_Bits((float)tos);
    NEXT;
op_f_to_int: {
    // Out of range and NaN give INT_MIN, as the processor's conversion does.
    float f = VM_Float(tos);
    tos = (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT_MIN;
    NEXT;
}

#undef NEXT
#undef PUSH
#undef POP
#undef BINARY
#undef BRANCH

done:
    if (sp != opStack + 1) Com_Error(ERR_DROP, "Interpreter error: opStack = %ld", (long)(sp - opStack));
    vm->programStack = entryStack;
    return tos;
}
