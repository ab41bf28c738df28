// The bytecode compiler's statements: runs of pure operations kept in registers instead of the
// operand stack's memory.
#include "vm_x86_local.h"

// A run of pure operations (constants, locals, loads, arithmetic) that ends in a store, a branch
// or an argument leaves the operand stack as it found it: its values in between live in eax to ebx
// and xmm0 to xmm7 instead of the stack's memory, which nothing can read before a later push writes
// it again. Only whole runs inside one block fold: nothing enters them in the middle, and a block
// starts where any other way comes in.

#define X86_TREE_NODES 48
#define X86_TREE_DEPTH 8

typedef struct {
    int op;
    int32_t k;  // OP_CONST's and OP_LOCAL's operand
    int a, b;   // operands (b the top), -1 none
} x86Node_t;

typedef struct {
    x86Node_t nodes[X86_TREE_NODES];
    int count;
    int freeRegs;  // a bit per register, eax bit 0 to ebx bit 3
    bool failed;   // more registers needed than there are: the run compiles instruction by instruction
} x86Tree_t;

static int X86_TreeArity(int op) {
    switch (op) {
    case OP_CONST: case OP_LOCAL:
        return 0;
    case OP_LOAD1: case OP_LOAD2: case OP_LOAD4: case OP_NEG_I: case OP_NOT: case OP_SIGN_EXT8:
    case OP_SIGN_EXT16: case OP_NEG_F: case OP_INT_TO_F: case OP_F_TO_INT:
        return 1;
    case OP_ADD: case OP_SUB: case OP_AND: case OP_OR: case OP_XOR: case OP_MUL_I: case OP_MUL_U:
    case OP_SHL: case OP_SHR_I: case OP_SHR_U: case OP_ADD_F: case OP_SUB_F: case OP_MUL_F: case OP_DIV_F:
        return 2;
    default:
        return -1;
    }
}

// Integer operations whose operands may swap: the result is the same bits either way. Float
// additions and multiplications are left alone, since with two NaNs the first one's bits win.
static bool X86_Commutes(int op) {
    return op == OP_ADD || op == OP_AND || op == OP_OR || op == OP_XOR || op == OP_MUL_I || op == OP_MUL_U;
}

static bool X86_IsShift(int op) { return op == OP_SHL || op == OP_SHR_I || op == OP_SHR_U; }
static bool X86_IsFloatOp(int op) { return op >= OP_ADD_F && op <= OP_MUL_F; }

static void X86_ModRM(vmX86Compiler_t *c, int mod, int reg, int rm) { X86_Byte(c, mod << 6 | reg << 3 | rm); }

// A word in memory the machine can read as an operand: OP_LOAD4 of a constant address (absolute)
// or of a small local (esi + disp, within the image as the increment's reasoning shows).
static bool X86_TreeMemory(const vmX86Compiler_t *c, const x86Tree_t *t, int n, int *rm, int32_t *disp) {
    const x86Node_t &x = t->nodes[n];
    if (x.op != OP_LOAD4) return false;
    const x86Node_t &address = t->nodes[x.a];
    if (address.op == OP_CONST) {
        *rm = 5;  // [disp32]
        *disp = (address.k & c->vm->dataMask) + X86_Base(c);
        return true;
    }
    if (address.op == OP_LOCAL && X86_SmallLocal(address.k)) {
        *rm = -6;  // [esi + disp32]
        *disp = X86_Base(c) + address.k;
        return true;
    }
    return false;
}

// reg, [memory] as X86_TreeMemory found it
static void X86_TreeMemoryOperand(vmX86Compiler_t *c, int reg, int rm, int32_t disp) {
    if (rm == 5) {
        X86_ModRM(c, 0, reg, 5);
    } else {
        X86_ModRM(c, 2, reg, 6);
    }
    X86_Int(c, disp);
}

// Registers the evaluation of node n takes (an operand that is an immediate or memory takes none).
static int X86_TreeNeed(const vmX86Compiler_t *c, const x86Tree_t *t, int n);
static int X86_TreeOperandNeed(const vmX86Compiler_t *c, const x86Tree_t *t, int parent, int n) {
    int rm;
    int32_t disp;
    if (t->nodes[n].op == OP_CONST && !X86_IsFloatOp(parent)) return 0;
    if (X86_TreeMemory(c, t, n, &rm, &disp) && !X86_IsShift(parent)) return 0;
    return X86_TreeNeed(c, t, n);
}

static int X86_TreeNeed(const vmX86Compiler_t *c, const x86Tree_t *t, int n) {
    const x86Node_t &x = t->nodes[n];
    switch (X86_TreeArity(x.op)) {
    case 0:
        return 1;
    case 1:
        return X86_TreeNeed(c, t, x.a);
    default: {
        int a = X86_TreeNeed(c, t, x.a), b = X86_TreeOperandNeed(c, t, x.op, x.b);
        return a == b ? a + 1 : a > b ? a : b;
    }
    }
}

// Values live in eax to ebx (0 to 3) or, a float operation's results, in xmm0 to xmm7 (8 to 15).
#define X86_XMM 8

static int X86_TreeRegister(x86Tree_t *t, bool xmm) {
    for (int r = xmm ? X86_XMM : 0; r < (xmm ? X86_XMM + 8 : 4); r++) {
        if (t->freeRegs & (1 << r)) {
            t->freeRegs &= ~(1 << r);
            return r;
        }
    }
    t->failed = true;
    return xmm ? X86_XMM : 0;
}

static void X86_TreeFree(x86Tree_t *t, int r) { t->freeRegs |= 1 << r; }

static int X86_TreeGen(vmX86Compiler_t *c, x86Tree_t *t, int n);

// node n's value in a general register
static int X86_TreeGpr(vmX86Compiler_t *c, x86Tree_t *t, int n) {
    int v = X86_TreeGen(c, t, n);
    if (v < X86_XMM) return v;
    int r = X86_TreeRegister(t, false);
    X86_Hex(c, "66 0F 7E");  // movd r, xmm
    X86_ModRM(c, 3, v - X86_XMM, r);
    X86_TreeFree(t, v);
    return r;
}

// node n's value in an xmm register (returned as 0 to 7)
static int X86_TreeXmm(vmX86Compiler_t *c, x86Tree_t *t, int n) {
    int rm;
    int32_t disp;
    if (X86_TreeMemory(c, t, n, &rm, &disp)) {
        int x = X86_TreeRegister(t, true);
        X86_Hex(c, "F3 0F 10");  // movss x, [memory]
        X86_TreeMemoryOperand(c, x - X86_XMM, rm, disp);
        return x - X86_XMM;
    }
    int v = X86_TreeGen(c, t, n);
    if (v >= X86_XMM) return v - X86_XMM;
    int x = X86_TreeRegister(t, true);
    X86_Hex(c, "66 0F 6E");  // movd x, r
    X86_ModRM(c, 3, x - X86_XMM, v);
    X86_TreeFree(t, v);
    return x - X86_XMM;
}

// Both operands of a binary node, the one that needs more first.
static void X86_TreeGenPair(vmX86Compiler_t *c, x86Tree_t *t, int a, int b, int *ra, int *rb, bool xmm) {
    int (*gen)(vmX86Compiler_t *, x86Tree_t *, int) = xmm ? X86_TreeXmm : X86_TreeGpr;
    if (X86_TreeNeed(c, t, b) > X86_TreeNeed(c, t, a)) {
        *rb = gen(c, t, b);
        *ra = gen(c, t, a);
    } else {
        *ra = gen(c, t, a);
        *rb = gen(c, t, b);
    }
}

// The value of node n in a register it returns: a general one, or X86_XMM + an xmm register.
static int X86_TreeGen(vmX86Compiler_t *c, x86Tree_t *t, int n) {
    const x86Node_t x = t->nodes[n];
    int32_t base = X86_Base(c), mask = c->vm->dataMask;
    int r, rm;
    int32_t disp;
    switch (x.op) {
    case OP_CONST:
        r = X86_TreeRegister(t, false);
        X86_Byte(c, 0xB8 + r);  // mov r, k
        X86_Int(c, x.k);
        return r;
    case OP_LOCAL:
        r = X86_TreeRegister(t, false);
        X86_Byte(c, 0x8D);  // lea r, [esi + k]
        X86_ModRM(c, 2, r, 6);
        X86_Int(c, x.k);
        return r;
    case OP_LOAD1: case OP_LOAD2: case OP_LOAD4: {
        const char *form = x.op == OP_LOAD4 ? "8B" : x.op == OP_LOAD2 ? "0F B7" : "0F B6";
        const x86Node_t &address = t->nodes[x.a];
        if (address.op == OP_CONST || (address.op == OP_LOCAL && X86_SmallLocal(address.k))) {
            r = X86_TreeRegister(t, false);
            X86_Hex(c, form);
            if (address.op == OP_CONST) {
                X86_TreeMemoryOperand(c, r, 5, (address.k & mask) + base);
            } else {
                X86_TreeMemoryOperand(c, r, -6, base + address.k);
            }
            return r;
        }
        r = X86_TreeGpr(c, t, x.a);
        X86_Byte(c, 0x81);  // and r, mask; load r, [r + base]
        X86_ModRM(c, 3, 4, r);
        X86_Int(c, mask);
        X86_Hex(c, form);
        X86_ModRM(c, 2, r, r);
        X86_Int(c, base);
        return r;
    }
    case OP_NEG_I: case OP_NOT:
        r = X86_TreeGpr(c, t, x.a);
        X86_Byte(c, 0xF7);
        X86_ModRM(c, 3, x.op == OP_NEG_I ? 3 : 2, r);
        return r;
    case OP_SIGN_EXT8: case OP_SIGN_EXT16:
        r = X86_TreeGpr(c, t, x.a);
        X86_Hex(c, x.op == OP_SIGN_EXT8 ? "0F BE" : "0F BF");  // movsx r, r8 or r16
        X86_ModRM(c, 3, r, r);
        return r;
    case OP_NEG_F:
        r = X86_TreeGpr(c, t, x.a);
        X86_Byte(c, 0x81);  // xor r, sign bit
        X86_ModRM(c, 3, 6, r);
        X86_Int(c, (int32_t)0x80000000u);
        return r;
    case OP_INT_TO_F: {
        bool memory = X86_TreeMemory(c, t, x.a, &rm, &disp);
        r = memory ? -1 : X86_TreeGpr(c, t, x.a);
        int v = X86_TreeRegister(t, true), xr = v - X86_XMM;
        X86_Hex(c, "0F 57");  // xorps x, x: no wait for the register's last value
        X86_ModRM(c, 3, xr, xr);
        X86_Hex(c, "F3 0F 2A");  // cvtsi2ss x, r or [memory]
        if (memory) {
            X86_TreeMemoryOperand(c, xr, rm, disp);
        } else {
            X86_ModRM(c, 3, xr, r);
            X86_TreeFree(t, r);
        }
        return v;
    }
    case OP_F_TO_INT: {
        int xr = X86_TreeXmm(c, t, x.a);
        r = X86_TreeRegister(t, false);
        X86_Hex(c, "F3 0F 2C");  // cvttss2si r, x
        X86_ModRM(c, 3, r, xr);
        X86_TreeFree(t, X86_XMM + xr);
        return r;
    }
    case OP_ADD_F: case OP_SUB_F: case OP_DIV_F: case OP_MUL_F: {
        // the first operand is the destination, as in the instruction's own form
        const char *form = x.op == OP_ADD_F ? "F3 0F 58" : x.op == OP_SUB_F ? "F3 0F 5C" : x.op == OP_DIV_F ? "F3 0F 5E" : "F3 0F 59";
        int xa, xb;
        if (X86_TreeMemory(c, t, x.b, &rm, &disp)) {
            xa = X86_TreeXmm(c, t, x.a);
            X86_Hex(c, form);
            X86_TreeMemoryOperand(c, xa, rm, disp);
        } else {
            X86_TreeGenPair(c, t, x.a, x.b, &xa, &xb, true);
            X86_Hex(c, form);
            X86_ModRM(c, 3, xa, xb);
            X86_TreeFree(t, X86_XMM + xb);
        }
        return X86_XMM + xa;
    }
    default: {  // integer binary operations
        const x86Node_t &b = t->nodes[x.b];
        if (X86_IsShift(x.op)) {  // the parse lets only constant counts through
            r = X86_TreeGpr(c, t, x.a);
            X86_Byte(c, 0xC1);
            X86_ModRM(c, 3, x.op == OP_SHL ? 4 : x.op == OP_SHR_I ? 7 : 5, r);
            X86_Byte(c, b.k & 31);
            return r;
        }
        static const int groups[] = {0, 5, 4, 1, 6};          // add sub and or xor: 81 /n
        static const int forms[] = {0x03, 0x2B, 0x23, 0x0B, 0x33};  // reg, r/m
        bool mul = x.op == OP_MUL_I || x.op == OP_MUL_U;  // the low 32 bits are the same
        int which = x.op == OP_ADD ? 0 : x.op == OP_SUB ? 1 : x.op == OP_AND ? 2 : x.op == OP_OR ? 3 : 4;
        if (b.op == OP_CONST) {
            r = X86_TreeGpr(c, t, x.a);
            if (mul) {
                X86_Byte(c, 0x69);  // imul r, r, k
                X86_ModRM(c, 3, r, r);
            } else {
                X86_Byte(c, 0x81);
                X86_ModRM(c, 3, groups[which], r);
            }
            X86_Int(c, b.k);
            return r;
        }
        if (X86_TreeMemory(c, t, x.b, &rm, &disp)) {
            r = X86_TreeGpr(c, t, x.a);
        } else {
            int rb;
            X86_TreeGenPair(c, t, x.a, x.b, &r, &rb, false);
            rm = rb;
        }
        if (mul) {
            X86_Hex(c, "0F AF");
        } else {
            X86_Byte(c, forms[which]);
        }
        if (rm == 5 || rm == -6) {
            X86_TreeMemoryOperand(c, r, rm, disp);
        } else {
            X86_ModRM(c, 3, r, rm);
            X86_TreeFree(t, rm);
        }
        return r;
    }
    }
}

// Every OP_ENTER and OP_LEAVE moves programStack by whole words: it stays a multiple of 4 (calls
// start at the image's top, a power of two, less the entry frame; nested calls 4 below a frame).
bool X86_FramesAligned(const vmX86Compiler_t *c) {
    for (int32_t i = 0; i < c->count; i++) {
        int op = X86_OpAt(c, i);
        if ((op == OP_ENTER || op == OP_LEAVE) && (X86_OperandAt(c, i) & 3)) return false;
    }
    return true;
}

// The run's closing instruction root with the trees under it: a store, an argument or a branch.
static void X86_TreeRoot(vmX86Compiler_t *c, x86Tree_t *t, int root, int32_t operand, int a, int b) {
    int32_t base = X86_Base(c);
    int rm;
    int32_t disp;
    if (root == OP_ARG) {
        if (t->nodes[a].op == OP_CONST) {
            X86_Hex(c, "C7 86");  // mov [esi + base + n], k
            X86_Int(c, base + operand);
            X86_Int(c, t->nodes[a].k);
            return;
        }
        int v = X86_TreeGen(c, t, a);
        if (v >= X86_XMM) {
            X86_Hex(c, "F3 0F 11");  // movss [esi + base + n], x
            v -= X86_XMM;
        } else {
            X86_Byte(c, 0x89);
        }
        X86_ModRM(c, 2, v, 6);
        X86_Int(c, base + operand);
        return;
    }
    if (root == OP_STORE1 || root == OP_STORE2 || root == OP_STORE4) {
        const x86Node_t &address = t->nodes[a], &value = t->nodes[b];
        int size = root == OP_STORE1 ? 1 : root == OP_STORE2 ? 2 : 4;
        int32_t mask = X86_StoreMask(c, root);
        // where: an absolute address, an aligned local's own place, or a register's
        int ra = -1, rv = -1;
        bool local = address.op == OP_LOCAL && X86_SmallLocal(address.k) && c->framesAligned && !(address.k & (size - 1));
        bool registerAddress = address.op != OP_CONST && !local;
        if (value.op != OP_CONST) {
            bool first = !registerAddress || X86_TreeNeed(c, t, b) >= X86_TreeNeed(c, t, a);
            if (first) rv = size == 4 ? X86_TreeGen(c, t, b) : X86_TreeGpr(c, t, b);
            if (registerAddress) ra = X86_TreeGpr(c, t, a);
            if (!first) rv = size == 4 ? X86_TreeGen(c, t, b) : X86_TreeGpr(c, t, b);
        } else if (registerAddress) {
            ra = X86_TreeGpr(c, t, a);
        }
        if (registerAddress) {
            X86_Byte(c, 0x81);  // and ra, mask
            X86_ModRM(c, 3, 4, ra);
            X86_Int(c, mask);
        }
        if (size == 2) X86_Byte(c, 0x66);
        int reg = 0;
        if (rv < 0) {
            X86_Byte(c, size == 1 ? 0xC6 : 0xC7);
        } else if (rv >= X86_XMM) {
            X86_Hex(c, "F3 0F 11");  // movss
            reg = rv - X86_XMM;
        } else {
            X86_Byte(c, size == 1 ? 0x88 : 0x89);
            reg = rv;
        }
        if (address.op == OP_CONST) {
            X86_ModRM(c, 0, reg, 5);
            X86_Int(c, (address.k & mask) + base);
        } else if (local) {
            X86_ModRM(c, 2, reg, 6);
            X86_Int(c, base + address.k);
        } else {
            X86_ModRM(c, 2, reg, ra);
            X86_Int(c, base);
        }
        if (rv < 0) {
            X86_Byte(c, value.k & 0xff);
            if (size >= 2) X86_Byte(c, (value.k >> 8) & 0xff);
            if (size == 4) {
                X86_Byte(c, (value.k >> 16) & 0xff);
                X86_Byte(c, (int)(((uint32_t)value.k >> 24) & 0xff));
            }
        }
        return;
    }
    if (root >= OP_EQ && root <= OP_GE_U) {
        const x86Node_t &left = t->nodes[a], &right = t->nodes[b];
        if ((root == OP_EQ || root == OP_NE) && right.op == OP_CONST && right.k == 0 && left.op == OP_AND &&
            t->nodes[left.b].op == OP_CONST) {
            // (x AND k) compared with 0: test x, k, which sets the zero flag alike
            if (X86_TreeMemory(c, t, left.a, &rm, &disp)) {
                X86_Byte(c, 0xF7);
                X86_TreeMemoryOperand(c, 0, rm, disp);
            } else {
                int r = X86_TreeGpr(c, t, left.a);
                X86_Byte(c, 0xF7);
                X86_ModRM(c, 3, 0, r);
            }
            X86_Int(c, t->nodes[left.b].k);
        } else if (right.op == OP_CONST && X86_TreeMemory(c, t, a, &rm, &disp)) {
            X86_Byte(c, 0x81);  // cmp [memory], k
            X86_TreeMemoryOperand(c, 7, rm, disp);
            X86_Int(c, right.k);
        } else if (right.op == OP_CONST) {
            int r = X86_TreeGpr(c, t, a);
            X86_Byte(c, 0x81);  // cmp r, k
            X86_ModRM(c, 3, 7, r);
            X86_Int(c, right.k);
        } else if (X86_TreeMemory(c, t, b, &rm, &disp)) {
            int r = X86_TreeGpr(c, t, a);
            X86_Byte(c, 0x3B);
            X86_TreeMemoryOperand(c, r, rm, disp);
        } else {
            int r, rb;
            X86_TreeGenPair(c, t, a, b, &r, &rb, false);
            X86_Byte(c, 0x3B);
            X86_ModRM(c, 3, r, rb);
        }
        X86_JumpInstruction(c, x86_intBranches[root - OP_EQ], operand);
        return;
    }
    // float branches: as the instructions' own forms
    int xa, xb;
    X86_TreeGenPair(c, t, a, b, &xa, &xb, true);
    bool swapped = root == OP_LT_F || root == OP_LE_F;  // b > a, b >= a
    X86_Hex(c, "0F 2E");  // ucomiss
    X86_ModRM(c, 3, swapped ? xb : xa, swapped ? xa : xb);
    X86_FloatJump(c, root, operand);
}

// The run from the current instruction when it is a statement; returns the instructions it
// consumed past the current one, or -1 to compile the current one alone.
int X86_Statement(vmX86Compiler_t *c) {
    const int32_t first = c->instruction;
    if (c->slow) return -1;
    // a local plus a constant stored back: an increment in memory, at the local's own place when
    // that is a word of the frame, else in the form that finds the place at run time
    int add = X86_OpAt(c, first + 4);
    if (X86_OpAt(c, first) == OP_LOCAL && X86_OpAt(c, first + 1) == OP_LOCAL && X86_OpAt(c, first + 2) == OP_LOAD4 &&
        X86_OpAt(c, first + 3) == OP_CONST && (add == OP_ADD || add == OP_SUB) && X86_OpAt(c, first + 5) == OP_STORE4 &&
        X86_OperandAt(c, first) == X86_OperandAt(c, first + 1)) {
        int32_t local = X86_OperandAt(c, first), k = X86_OperandAt(c, first + 3);
        for (int32_t i = first + 1; i <= first + 5; i++) {
            if (!X86_Foldable(c, i)) return -1;
        }
        if (!c->framesAligned || !X86_SmallLocal(local) || (local & 3)) return -1;
        if (k == 1) {
            X86_Hex(c, add == OP_ADD ? "FF 86" : "FF 8E");  // inc or dec [esi + base + local]
        } else {
            X86_Hex(c, add == OP_ADD ? "81 86" : "81 AE");  // add or sub [esi + base + local], k
        }
        X86_Int(c, X86_Base(c) + local);
        if (k != 1) X86_Int(c, k);
        X86_Ends(c, CMD_NONE);
        c->constEnd = c->eaxTopEnd = -1;
        c->locals[0].instruction = c->locals[1].instruction = -1;
        return 5;
    }
    x86Tree_t t;
    t.count = 0;
    t.freeRegs = 0xFF0F;  // eax to ebx, xmm0 to xmm7
    t.failed = false;
    int stack[X86_TREE_DEPTH], depth = 0;
    for (int32_t i = first; i < c->count; i++) {
        if (i > first && !X86_Foldable(c, i)) return -1;
        int op = X86_OpAt(c, i);
        int32_t operand = op == OP_ARG ? c->code[c->x86->positions[i] + 1] : VM_OperandSize(op) == 4 ? X86_OperandAt(c, i) : 0;
        int arity = X86_TreeArity(op);
        if (arity >= 0) {
            if (depth < arity || t.count >= X86_TREE_NODES || (arity == 0 && depth >= X86_TREE_DEPTH)) return -1;
            if (X86_IsShift(op) && t.nodes[stack[depth - 1]].op != OP_CONST) return -1;
            x86Node_t &node = t.nodes[t.count];
            node.op = op;
            node.k = operand;
            node.b = arity == 2 ? stack[--depth] : -1;
            node.a = arity >= 1 ? stack[--depth] : -1;
            if (X86_Commutes(op) && X86_TreeOperandNeed(c, &t, op, node.a) == 0 && X86_TreeOperandNeed(c, &t, op, node.b) > 0) {
                int swap = node.a;  // the constant or the word in memory as the operand
                node.a = node.b;
                node.b = swap;
            }
            stack[depth++] = t.count++;
            continue;
        }
        bool two = op == OP_STORE1 || op == OP_STORE2 || op == OP_STORE4 || (op >= OP_EQ && op <= OP_GE_F);
        if ((!two && op != OP_ARG) || depth != (two ? 2 : 1) || i - first < 2) return -1;
        int32_t start = c->length;
        X86_TreeRoot(c, &t, op, operand, stack[0], two ? stack[1] : -1);
        if (t.failed) {
            c->length = start;
            return -1;
        }
        X86_Ends(c, CMD_NONE);
        c->constEnd = c->eaxTopEnd = -1;
        c->locals[0].instruction = c->locals[1].instruction = -1;
        return i - first;
    }
    return -1;
}
