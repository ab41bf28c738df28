// The bytecode interpreter: the code segment pre-decoded into one word per code byte with branch
// targets resolved, and the loop that runs one call. Its results are the reference the compiler must
// reproduce. Modules are untrusted: every target, stack move and divisor is checked here, and every
// memory access lands inside the image and the slack the loader owns behind it.
#include "vm_local.h"

#include <limits.h>

#define OPSTACK_SIZE 256
#define VM_TRAP_WORD 0x100  // no opcode byte has this value: bad branch targets and the code's end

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

    int32_t programStack = stackTop;
    VM_SetWord(image, programStack, -1);
    VM_SetWord(image, programStack + 4, 0);
    for (int i = 0; i < 10; i++) VM_SetWord(image, programStack + 8 + 4 * i, args[i]);

    // Two guard slots below slot 0: an instruction may read two values below the top before the
    // check at the next instruction refuses the stack.
    int32_t opStackBase[OPSTACK_SIZE + 4];
    int32_t *const opStack = opStackBase + 2;
    opStack[0] = 0;
    int top = 0;  // opStack[top] is the top value; 0 is the empty stack's free slot

    uint32_t pc = 0;  // word position
    for (;;) {
        if ((unsigned)top >= OPSTACK_SIZE) Com_Error(ERR_DROP, "VM %s: operand stack out of range", vm->name);
        int32_t op = code[pc++];
        switch (op) {
        case OP_BREAK:
            vm->breakCount++;
            break;
        case OP_ENTER:
            programStack = (int32_t)((uint32_t)programStack - (uint32_t)code[pc]);
            if (programStack < stackBottom || programStack > stackTop)
                Com_Error(ERR_DROP, "VM %s: program stack out of range in OP_ENTER", vm->name);
            pc += 4;
            break;
        case OP_LEAVE: {
            programStack = (int32_t)((uint32_t)programStack + (uint32_t)code[pc]);
            if (programStack < stackBottom || programStack > stackTop)
                Com_Error(ERR_DROP, "VM %s: program stack out of range in OP_LEAVE", vm->name);
            int32_t back = VM_Word(image, programStack);
            if (back == -1) goto done;
            if ((uint32_t)back >= codeLength || !starts[back])
                Com_Error(ERR_DROP, "VM program counter out of range in OP_LEAVE");
            pc = (uint32_t)back;
            break;
        }
        case OP_CALL: {
            int32_t target = opStack[top];
            VM_SetWord(image, programStack, (int32_t)pc);
            if (target < 0) {
                int savedDepth = vm->callDepth;
                vm->programStack = programStack - 4;
                VM_SetWord(image, programStack + 4, -1 - target);
                int32_t result = vm->systemCall((int32_t *)(void *)(image + programStack + 4));
                opStack[top] = result;
                int32_t back = VM_Word(image, programStack);
                if ((uint32_t)back >= codeLength || !starts[back])
                    Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
                pc = (uint32_t)back;
                vm->callDepth = savedDepth;
            } else {
                if ((uint32_t)target >= count) Com_Error(ERR_DROP, "VM program counter out of range in OP_CALL");
                top--;
                pc = (uint32_t)offsets[target];
            }
            break;
        }
        case OP_PUSH:
            opStack[++top] = 0;
            break;
        case OP_POP:
            top--;
            break;
        case OP_CONST:
            opStack[++top] = code[pc];
            pc += 4;
            break;
        case OP_LOCAL:
            opStack[++top] = (int32_t)((uint32_t)programStack + (uint32_t)code[pc]);
            pc += 4;
            break;
        case OP_JUMP: {
            uint32_t target = (uint32_t)opStack[top--];
            if (target >= count) Com_Error(ERR_DROP, "VM %s: jump target out of range", vm->name);
            pc = (uint32_t)offsets[target];
            break;
        }

#define VM_BRANCH(cond)                     \
    {                                       \
        int32_t b = opStack[top];           \
        int32_t a = opStack[top - 1];       \
        top -= 2;                           \
        (void)a;                            \
        (void)b;                            \
        pc = (cond) ? (uint32_t)code[pc] : pc + 4; \
        break;                              \
    }
        case OP_EQ: VM_BRANCH(a == b)
        case OP_NE: VM_BRANCH(a != b)
        case OP_LT_I: VM_BRANCH(a < b)
        case OP_LE_I: VM_BRANCH(a <= b)
        case OP_GT_I: VM_BRANCH(a > b)
        case OP_GE_I: VM_BRANCH(a >= b)
        case OP_LT_U: VM_BRANCH((uint32_t)a < (uint32_t)b)
        case OP_LE_U: VM_BRANCH((uint32_t)a <= (uint32_t)b)
        case OP_GT_U: VM_BRANCH((uint32_t)a > (uint32_t)b)
        case OP_GE_U: VM_BRANCH((uint32_t)a >= (uint32_t)b)
        case OP_EQ_F: VM_BRANCH(VM_Float(a) == VM_Float(b))
        case OP_NE_F: VM_BRANCH(VM_Float(a) != VM_Float(b))
        case OP_LT_F: VM_BRANCH(VM_Float(a) < VM_Float(b))
        case OP_LE_F: VM_BRANCH(VM_Float(a) <= VM_Float(b))
        case OP_GT_F: VM_BRANCH(VM_Float(a) > VM_Float(b))
        case OP_GE_F: VM_BRANCH(VM_Float(a) >= VM_Float(b))
#undef VM_BRANCH

        case OP_LOAD1:
            opStack[top] = image[opStack[top] & mask];
            break;
        case OP_LOAD2: {
            uint16_t v;
            memcpy(&v, image + (opStack[top] & mask), 2);
            opStack[top] = v;
            break;
        }
        case OP_LOAD4:
            opStack[top] = VM_Word(image, opStack[top] & mask);
            break;
        case OP_STORE1:
            image[opStack[top - 1] & mask] = (byte)opStack[top];
            top -= 2;
            break;
        case OP_STORE2: {
            uint16_t v = (uint16_t)opStack[top];
            memcpy(image + (opStack[top - 1] & mask & ~1), &v, 2);
            top -= 2;
            break;
        }
        case OP_STORE4:
            VM_SetWord(image, opStack[top - 1] & mask & ~3, opStack[top]);
            top -= 2;
            break;
        case OP_ARG:
            VM_SetWord(image, programStack + code[pc], opStack[top--]);
            pc += 1;
            break;
        case OP_BLOCK_COPY: {
            // Both ends are clipped to the image and the copy may overlap: whole words only, as
            // modules have always been given.
            uint32_t size = (uint32_t)mask + 1;
            uint32_t src = (uint32_t)opStack[top] & (uint32_t)mask;
            uint32_t dest = (uint32_t)opStack[top - 1] & (uint32_t)mask;
            uint32_t n = (uint32_t)code[pc];
            if (n > size - src) n = size - src;
            if (n > size - dest) n = size - dest;
            if ((src | dest | n) & 3) Com_Printf("^3Warning: OP_BLOCK_COPY not dword aligned\n");
            memmove(image + dest, image + src, n & ~3u);
            top -= 2;
            pc += 4;
            break;
        }
        case OP_SIGN_EXT8:
            opStack[top] = (int8_t)opStack[top];
            break;
        case OP_SIGN_EXT16:
            opStack[top] = (int16_t)opStack[top];
            break;
        case OP_NEG_I:
            opStack[top] = (int32_t)(0u - (uint32_t)opStack[top]);
            break;

#define VM_BINARY(expr)               \
    {                                 \
        int32_t b = opStack[top];     \
        int32_t a = opStack[top - 1]; \
        top--;                        \
        opStack[top] = (expr);        \
        break;                        \
    }
        case OP_ADD: VM_BINARY((int32_t)((uint32_t)a + (uint32_t)b))
        case OP_SUB: VM_BINARY((int32_t)((uint32_t)a - (uint32_t)b))
        case OP_MUL_I:
        case OP_MUL_U: VM_BINARY((int32_t)((uint32_t)a * (uint32_t)b))
        case OP_AND: VM_BINARY(a & b)
        case OP_OR: VM_BINARY(a | b)
        case OP_XOR: VM_BINARY(a ^ b)
        case OP_SHL: VM_BINARY((int32_t)((uint32_t)a << (b & 31)))
        case OP_SHR_I: VM_BINARY(a >> (b & 31))
        case OP_SHR_U: VM_BINARY((int32_t)((uint32_t)a >> (b & 31)))
        case OP_ADD_F: VM_BINARY(VM_Bits(VM_Float(a) + VM_Float(b)))
        case OP_SUB_F: VM_BINARY(VM_Bits(VM_Float(a) - VM_Float(b)))
        case OP_MUL_F: VM_BINARY(VM_Bits(VM_Float(a) * VM_Float(b)))
        case OP_DIV_F: VM_BINARY(VM_Bits(VM_Float(a) / VM_Float(b)))
#undef VM_BINARY

        case OP_DIV_I:
        case OP_MOD_I:
        case OP_DIV_U:
        case OP_MOD_U: {
            int32_t b = opStack[top];
            int32_t a = opStack[top - 1];
            top--;
            if (b == 0) Com_Error(ERR_DROP, "VM %s: division by zero", vm->name);
            int32_t r;
            if (op == OP_DIV_U) {
                r = (int32_t)((uint32_t)a / (uint32_t)b);
            } else if (op == OP_MOD_U) {
                r = (int32_t)((uint32_t)a % (uint32_t)b);
            } else if (a == INT_MIN && b == -1) {
                r = op == OP_DIV_I ? INT_MIN : 0;  // the one quotient that does not fit
            } else {
                r = op == OP_DIV_I ? a / b : a % b;
            }
            opStack[top] = r;
            break;
        }
        case OP_NOT:
            opStack[top] = ~opStack[top];
            break;
        case OP_NEG_F:
            opStack[top] = (int32_t)((uint32_t)opStack[top] ^ 0x80000000u);
            break;
        case OP_INT_TO_F:
            opStack[top] = VM_Bits((float)opStack[top]);
            break;
        case OP_F_TO_INT: {
            // Out of range and NaN give INT_MIN, as the processor's conversion does.
            float f = VM_Float(opStack[top]);
            opStack[top] = (f >= -2147483648.0f && f < 2147483648.0f) ? (int32_t)f : INT_MIN;
            break;
        }
        case VM_TRAP_WORD:
            Com_Error(ERR_DROP, "VM %s: program counter out of range", vm->name);
        default:  // OP_BAD, OP_NOP and every value past the last opcode
            break;
        }
    }

done:
    if (top != 1) Com_Error(ERR_DROP, "Interpreter error: opStack = %ld", (long)top);
    vm->programStack = entryStack;
    return opStack[1];
}
