// The random module generator: expression trees over every opcode, loads and stores of every width,
// block copies (overlapping, unaligned, clipped at the image's end), loops, switches through jump
// tables, calls, recursion and system calls, computed jumps into the middle of folded runs and
// returns rewritten to land there, all from one seed with a fixed sequence of choices.
#include "vm_gen.h"

#include <limits.h>
#include <math.h>
#include <stdio.h>
#include <string.h>
#include <string>

#define GEN_LOCALS 40         // frame offset of the locals; the argument slots lie below
#define GEN_STORE_LOCALS 6    // locals statements may write; the next two count loops
#define GEN_TABLES 3          // switches per module
#define GEN_CASES 4
#define GEN_PROC_BUDGET 500   // instructions a procedure grows to at most
#define GEN_BSS 8192          // beside the data: frames at the image's top stay clear of it

typedef struct {
    vmAsm_t *a;
    uint32_t rng;
    const vmGenTraps_t *traps;
    int procs[8];
    int procCount;
    int current;      // the procedure being written: it may call those before it
    int rec;          // the recursive procedure's label
    int hop;          // hop(x, position): returns x to the position, not to its call
    bool inRec;
    int loopDepth;
    int32_t procStart;
    int tableCases[GEN_TABLES][GEN_CASES];
    int32_t tableAddress[GEN_TABLES];
    int tablesUsed;
} vmGen_t;

static uint32_t Gen_Rand(vmGen_t *g) {
    g->rng ^= g->rng << 13;
    g->rng ^= g->rng >> 17;
    g->rng ^= g->rng << 5;
    return g->rng;
}

static int Gen_Range(vmGen_t *g, int n) { return (int)(Gen_Rand(g) % (uint32_t)n); }

static bool Gen_Full(const vmGen_t *g) { return Asm_Here(g->a) - g->procStart > GEN_PROC_BUDGET; }

static int32_t Gen_IntConstant(vmGen_t *g) {
    static const int32_t interesting[] = {0, 1, -1, 2, 3, 7, 31, 32, 33, 255, 256, 65535, 65536, INT_MAX, INT_MIN, -128};
    if (Gen_Range(g, 3)) return interesting[Gen_Range(g, (int)(sizeof(interesting) / sizeof(interesting[0])))];
    return (int32_t)Gen_Rand(g);
}

static void Gen_Int(vmGen_t *g, int depth);
static void Gen_Float(vmGen_t *g, int depth);

// A compare of two values that branches to label.
static void Gen_Branch(vmGen_t *g, int depth, int label) {
    if (Gen_Range(g, 3)) {
        Gen_Int(g, depth);
        Gen_Int(g, depth);
        Asm_Branch(g->a, OP_EQ + Gen_Range(g, OP_GE_U - OP_EQ + 1), label);
    } else {
        Gen_Float(g, depth);
        Gen_Float(g, depth);
        Asm_Branch(g->a, OP_EQ_F + Gen_Range(g, OP_GE_F - OP_EQ_F + 1), label);
    }
}

static void Gen_Load(vmGen_t *g, int depth) {
    vmAsm_t *a = g->a;
    switch (Gen_Range(g, 3)) {
    case 0: Asm_Const(a, Gen_Range(g, 1 << 15)); break;  // anywhere, masked into the image
    case 1: Asm_Const(a, Gen_Range(g, VMGEN_DATA_BYTES)); break;
    default:
        Asm_Const(a, Gen_Range(g, VMGEN_DATA_BYTES));
        Gen_Int(g, depth);
        Asm_Op(a, OP_ADD);
        break;
    }
    Asm_Op(a, OP_LOAD1 + Gen_Range(g, 3));
    if (!Gen_Range(g, 4)) Asm_Op(a, Gen_Range(g, 2) ? OP_SIGN_EXT8 : OP_SIGN_EXT16);
}

// Pushes the arguments first and moves them into their slots after: a call inside an argument must
// not overwrite the slots of the call being prepared.
static void Gen_Args(vmGen_t *g, int depth, int count) {
    for (int i = 0; i < count; i++) Gen_Int(g, depth);
    for (int i = count - 1; i >= 0; i--) Asm_Arg(g->a, 8 + 4 * i);
}

static bool Gen_MayCall(const vmGen_t *g) { return g->current > 0 && !g->inRec; }

static void Gen_Call(vmGen_t *g, int depth) {
    vmAsm_t *a = g->a;
    switch (Gen_Range(g, g->loopDepth ? 3 : 4)) {  // loops call no procedures: no blow-up
    case 0:
        Gen_Args(g, depth, 3);
        Asm_SystemCall(a, g->traps->sumTrap);
        break;
    case 1:
        Gen_Int(g, depth);
        Asm_Arg(a, 12);
        Asm_Const(a, 1);
        Asm_Arg(a, 8);
        Asm_SystemCall(a, g->traps->nestedTrap);
        break;
    case 2:
        Gen_Int(g, depth);
        Asm_Const(a, 7);
        Asm_Op(a, OP_AND);
        Gen_Int(g, depth);
        Asm_Arg(a, 12);
        Asm_Arg(a, 8);
        Asm_Call(a, g->rec);
        break;
    default:
        Gen_Args(g, depth, 2);
        Asm_Call(a, g->procs[Gen_Range(g, g->current)]);
        break;
    }
}

// Pushes one int32.
static void Gen_Int(vmGen_t *g, int depth) {
    vmAsm_t *a = g->a;
    int choice = depth <= 0 || Gen_Full(g) ? Gen_Range(g, 3) : Gen_Range(g, 13);
    switch (choice) {
    case 0:
        Asm_Const(a, Gen_IntConstant(g));
        return;
    case 1:
        if (Gen_Range(g, 2)) {
            Asm_Param(a, Gen_Range(g, 2));
        } else {
            Asm_Local(a, GEN_LOCALS + 4 * Gen_Range(g, GEN_STORE_LOCALS + 2));
        }
        Asm_Op(a, OP_LOAD4);
        return;
    case 2:
        Gen_Load(g, depth - 1);
        return;
    case 3: case 4: case 5: {
        static const int ops[] = {OP_ADD, OP_SUB, OP_AND, OP_OR, OP_XOR, OP_MUL_I, OP_MUL_U, OP_SHL, OP_SHR_I, OP_SHR_U};
        Gen_Int(g, depth - 1);
        Gen_Int(g, depth - 1);
        Asm_Op(a, ops[Gen_Range(g, (int)(sizeof(ops) / sizeof(ops[0])))]);
        return;
    }
    case 6:  // a divisor that is never 0
        if (Gen_Range(g, 4)) {
            Gen_Int(g, depth - 1);
        } else {
            Asm_Const(a, INT_MIN);
        }
        if (Gen_Range(g, 4)) {
            Gen_Int(g, depth - 1);
            Asm_Const(a, (int32_t)(1u << Gen_Range(g, 32)));
            Asm_Op(a, OP_OR);
        } else {
            Asm_Const(a, -1);
        }
        Asm_Op(a, OP_DIV_I + Gen_Range(g, 4));
        return;
    case 7: {
        static const int ops[] = {OP_NEG_I, OP_NOT, OP_SIGN_EXT8, OP_SIGN_EXT16};
        Gen_Int(g, depth - 1);
        Asm_Op(a, ops[Gen_Range(g, 4)]);
        return;
    }
    case 8:
        Gen_Float(g, depth - 1);
        Asm_Op(a, OP_F_TO_INT);
        return;
    case 9: {  // cond ? x : y, the two paths meeting with one value
        int yes = Asm_NewLabel(a), end = Asm_NewLabel(a);
        Gen_Branch(g, depth - 1, yes);
        Gen_Int(g, depth - 1);
        Asm_Jump(a, end);
        Asm_Bind(a, yes);
        Gen_Int(g, depth - 1);
        Asm_Bind(a, end);
        return;
    }
    case 10:
    case 11:
        if (Gen_MayCall(g)) {
            Gen_Call(g, depth - 1);
        } else {
            Asm_Const(a, Gen_IntConstant(g));
        }
        return;
    default:
        Asm_Op(a, OP_PUSH);  // a value nobody reads
        Asm_Op(a, OP_POP);
        Gen_Int(g, depth - 1);
        return;
    }
}

// Pushes one float.
static void Gen_Float(vmGen_t *g, int depth) {
    vmAsm_t *a = g->a;
    static const float constants[] = {0.0f, 1.0f, -1.0f, 0.5f, 3.25f, -7.75f, 1e30f, -1e-30f, 1e-40f, 65536.5f, INFINITY};
    int choice = depth <= 0 || Gen_Full(g) ? Gen_Range(g, 2) : Gen_Range(g, 5);
    switch (choice) {
    case 0:
        Asm_ConstF(a, constants[Gen_Range(g, (int)(sizeof(constants) / sizeof(constants[0])))]);
        return;
    case 1:
        Gen_Int(g, depth - 1);
        Asm_Op(a, OP_INT_TO_F);
        return;
    case 2:
        Gen_Float(g, depth - 1);
        Asm_Op(a, OP_NEG_F);
        return;
    default:
        Gen_Float(g, depth - 1);
        Gen_Float(g, depth - 1);
        Asm_Op(a, OP_ADD_F + Gen_Range(g, 4));
        return;
    }
}

static void Gen_Statements(vmGen_t *g, int depth, int count);

// An address a store may take: a statement's local or one of the data words.
static void Gen_StoreAddress(vmGen_t *g) {
    if (Gen_Range(g, 2)) {
        Asm_Local(g->a, GEN_LOCALS + 4 * Gen_Range(g, GEN_STORE_LOCALS));
    } else {
        Asm_Const(g->a, 4 * Gen_Range(g, VMGEN_DATA_BYTES / 4));
    }
}

// Runs the compiler folds into one, each a store of what it computes. Steps: 'a' a store address
// (a local when 'l' follows: the same local again), 'v' any value, 'r' any load address, 'm' a
// small frame word's address, 'k' a constant, '+' '-' '<' arithmetic, '1' '2' '4' loads, 'S' the
// store, 'b' a compare of the top two that picks one of two values to store.
static const char *const gen_folds[] = {"al4k+S", "al4k-S", "avk+S", "avk-S", "avk<S", "ar4S", "ar1S", "ar2S", "am4S", "avkb",
                                        "am4kb"};

// The stack a fold holds before step i: 'A' addresses, 'V' values.
static std::string Gen_FoldShape(const char *fold, int i) {
    std::string shape;
    for (int k = 0; k < i; k++) {
        switch (fold[k]) {
        case 'a': case 'l': case 'r': case 'm': shape += 'A'; break;
        case 'v': case 'k': shape += 'V'; break;
        case '+': case '-': case '<': shape.erase(shape.size() - 2); shape += 'V'; break;
        case '1': case '2': case '4': shape.back() = 'V'; break;
        default: shape.erase(shape.size() - 2); break;  // 'S', 'b'
        }
    }
    return shape;
}

// Lays out the fold, binding mid before step landing (-1: nowhere).
static void Gen_Fold(vmGen_t *g, const char *fold, int landing, int mid) {
    vmAsm_t *a = g->a;
    int32_t local = GEN_LOCALS + 4 * Gen_Range(g, GEN_STORE_LOCALS);
    for (int k = 0; fold[k]; k++) {
        if (k == landing) Asm_Bind(a, mid);
        switch (fold[k]) {
        case 'a':
            if (fold[k + 1] == 'l') {
                Asm_Local(a, local);
            } else {
                Gen_StoreAddress(g);
            }
            break;
        case 'l': Asm_Local(a, local); break;
        case 'v': Gen_Int(g, 1); break;
        case 'r': Asm_Const(a, Gen_Range(g, 1 << 15)); break;
        case 'm': Asm_Local(a, 4 * Gen_Range(g, 12)); break;
        case 'k': Asm_Const(a, Gen_IntConstant(g)); break;
        case '+': Asm_Op(a, OP_ADD); break;
        case '-': Asm_Op(a, OP_SUB); break;
        case '<': Asm_Op(a, OP_SHL); break;
        case '1': Asm_Op(a, OP_LOAD1); break;
        case '2': Asm_Op(a, OP_LOAD2); break;
        case '4': Asm_Op(a, OP_LOAD4); break;
        case 'S': Asm_Op(a, OP_STORE4); break;
        default: {  // 'b'
            int yes = Asm_NewLabel(a), end = Asm_NewLabel(a);
            Asm_Branch(a, OP_EQ + Gen_Range(g, OP_GE_U - OP_EQ + 1), yes);
            Asm_Const(a, Gen_IntConstant(g));
            Asm_Jump(a, end);
            Asm_Bind(a, yes);
            Asm_Const(a, Gen_IntConstant(g));
            Asm_Bind(a, end);
            Asm_Op(a, OP_STORE4);
            break;
        }
        }
    }
}

// Reaches a fold in its middle by a computed jump from a path that pushed what the fold holds
// there; the other path runs the whole fold.
static void Gen_JumpIntoFold(vmGen_t *g) {
    vmAsm_t *a = g->a;
    const char *fold = gen_folds[Gen_Range(g, (int)(sizeof(gen_folds) / sizeof(gen_folds[0])))];
    int landing = Gen_Range(g, (int)strlen(fold));  // before any step, the last (the store or compare) too
    int whole = Asm_NewLabel(a), mid = Asm_NewLabel(a);
    Gen_Branch(g, 1, whole);
    for (char c : Gen_FoldShape(fold, landing)) {
        if (c == 'A') {
            Gen_StoreAddress(g);
        } else {
            Gen_Int(g, 1);
        }
    }
    int32_t d = Gen_Range(g, 9) - 4;  // the target computed, never a constant before OP_JUMP
    Asm_PushLabel(a, mid, -d);
    Asm_Const(a, d);
    Asm_Op(a, OP_ADD);
    Asm_Op(a, OP_JUMP);
    Asm_Bind(a, whole);
    Gen_Fold(g, fold, landing, mid);
}

// A call whose return position is rewritten, by the callee or by a system call, to skip a fold
// and land at the start or the store of the next.
static void Gen_RewrittenReturn(vmGen_t *g) {
    vmAsm_t *a = g->a;
    int landing = Asm_NewLabel(a);
    Gen_StoreAddress(g);
    if (Gen_Range(g, 2)) {
        Gen_Int(g, 1);
        Asm_PushPosition(a, landing);
        Asm_Arg(a, 12);
        Asm_Arg(a, 8);
        Asm_Call(a, g->hop);
    } else {
        Asm_Local(a, 0);  // the system call's own return slot
        Asm_Arg(a, 8);
        Asm_PushPosition(a, landing);
        Asm_Arg(a, 12);
        Asm_SystemCall(a, g->traps->pokeTrap);
    }
    Asm_Const(a, Gen_IntConstant(g));  // skipped
    Asm_Op(a, OP_ADD);
    bool atStore = Gen_Range(g, 3) == 0;
    if (!atStore) Asm_Bind(a, landing);
    Asm_Const(a, Gen_IntConstant(g));
    Asm_Op(a, Gen_Range(g, 2) ? OP_ADD : OP_SUB);
    if (atStore) Asm_Bind(a, landing);
    Asm_Op(a, OP_STORE4);
}

static void Gen_Statement(vmGen_t *g, int depth) {
    vmAsm_t *a = g->a;
    int compound = depth > 0 && !Gen_Full(g);
    switch (Gen_Range(g, compound ? 12 : 7)) {
    case 0:
        Asm_Local(a, GEN_LOCALS + 4 * Gen_Range(g, GEN_STORE_LOCALS));
        Gen_Int(g, 3);
        Asm_Op(a, OP_STORE4);
        return;
    case 1: {  // a store of any width inside the data words
        int op = OP_STORE1 + Gen_Range(g, 3);
        if (Gen_Range(g, 2)) {
            Asm_Const(a, Gen_Range(g, VMGEN_DATA_BYTES - 3));
        } else {
            Gen_Int(g, 2);
            Asm_Const(a, VMGEN_DATA_BYTES - 1);
            Asm_Op(a, OP_AND);
        }
        Gen_Int(g, 3);
        Asm_Op(a, op);
        return;
    }
    case 2: {  // a variable plus or minus a constant
        int32_t k = Gen_Range(g, 3) ? 1 : Gen_IntConstant(g);
        int add = Gen_Range(g, 2) ? OP_ADD : OP_SUB;
        if (Gen_Range(g, 2)) {
            int32_t local = GEN_LOCALS + 4 * Gen_Range(g, GEN_STORE_LOCALS);
            Asm_Local(a, local);
            Asm_Local(a, local);
        } else {  // through a pointer in a local, at any alignment
            int32_t local = GEN_LOCALS + 4 * Gen_Range(g, GEN_STORE_LOCALS);
            Asm_Local(a, local);
            Asm_Const(a, Gen_Range(g, VMGEN_DATA_BYTES - 3));
            Asm_Op(a, OP_STORE4);
            Asm_Local(a, local);
            Asm_Op(a, OP_LOAD4);
            Asm_Local(a, local);
            Asm_Op(a, OP_LOAD4);
        }
        Asm_Op(a, OP_LOAD4);
        Asm_Const(a, k);
        Asm_Op(a, add);
        Asm_Op(a, OP_STORE4);
        return;
    }
    case 3: {  // into the data words from anywhere, overlapping or cut at the image's end
        int32_t n = Gen_Range(g, 4) ? 4 * Gen_Range(g, 17) : Gen_Range(g, 70);
        if (Gen_Range(g, 2)) {
            Asm_Const(a, 1024 + Gen_Range(g, 2048));
        } else {
            Asm_Const(a, 1024);
            Gen_Int(g, 1);
            Asm_Const(a, 2047);
            Asm_Op(a, OP_AND);
            Asm_Op(a, OP_ADD);
        }
        Asm_Const(a, Gen_Range(g, 3) ? 1024 + Gen_Range(g, 2048) : Gen_Range(g, 1 << 15));
        Asm_Op(a, OP_BLOCK_COPY, n);
        return;
    }
    case 4:
        Gen_Int(g, 3);
        Asm_Op(a, OP_POP);
        return;
    case 5:
        if (!Gen_Range(g, 4)) {
            Asm_Op(a, OP_BREAK);
            return;
        }
        if (Gen_MayCall(g)) {
            Gen_Call(g, 2);
            Asm_Op(a, OP_POP);
            return;
        }
        Asm_Op(a, OP_PUSH);
        Asm_Op(a, OP_POP);
        return;
    case 6:
        if (!Gen_Range(g, 3)) {
            Gen_JumpIntoFold(g);
        } else if (!Gen_Range(g, 3)) {
            Gen_RewrittenReturn(g);
        } else {
            Gen_Int(g, 4);
            Asm_Op(a, OP_POP);
        }
        return;
    case 7:
    case 8: {  // if, else
        int yes = Asm_NewLabel(a), end = Asm_NewLabel(a);
        Gen_Branch(g, 2, yes);
        Gen_Statements(g, depth - 1, 1 + Gen_Range(g, 3));
        Asm_Jump(a, end);
        Asm_Bind(a, yes);
        Gen_Statements(g, depth - 1, 1 + Gen_Range(g, 3));
        Asm_Bind(a, end);
        return;
    }
    case 9:
    case 10: {  // a counted loop on a local of its own
        if (g->loopDepth >= 2) return;
        int32_t counter = GEN_LOCALS + 4 * (GEN_STORE_LOCALS + g->loopDepth);
        int top = Asm_NewLabel(a);
        Asm_Local(a, counter);
        Asm_Const(a, 0);
        Asm_Op(a, OP_STORE4);
        Asm_Bind(a, top);
        g->loopDepth++;
        Gen_Statements(g, depth - 1, 1 + Gen_Range(g, 3));
        g->loopDepth--;
        Asm_Local(a, counter);
        Asm_Local(a, counter);
        Asm_Op(a, OP_LOAD4);
        Asm_Const(a, 1);
        Asm_Op(a, OP_ADD);
        Asm_Op(a, OP_STORE4);
        Asm_Local(a, counter);
        Asm_Op(a, OP_LOAD4);
        Asm_Const(a, 1 + Gen_Range(g, 5));
        Asm_Branch(a, OP_LT_I, top);
        return;
    }
    default: {  // a switch through a jump table
        if (g->tablesUsed >= GEN_TABLES) return;
        int t = g->tablesUsed++;
        int end = Asm_NewLabel(a);
        Asm_Const(a, g->tableAddress[t]);
        Gen_Int(g, 2);
        Asm_Const(a, GEN_CASES - 1);
        Asm_Op(a, OP_AND);
        Asm_Const(a, 2);
        Asm_Op(a, OP_SHL);
        Asm_Op(a, OP_ADD);
        Asm_Op(a, OP_LOAD4);
        Asm_Op(a, OP_JUMP);
        for (int i = 0; i < GEN_CASES; i++) {
            Asm_Bind(a, g->tableCases[t][i]);
            Gen_Statements(g, depth - 1, 1 + Gen_Range(g, 2));
            if (Gen_Range(g, 3)) Asm_Jump(a, end);  // or falls into the next case
        }
        Asm_Bind(a, end);
        return;
    }
    }
}

static void Gen_Statements(vmGen_t *g, int depth, int count) {
    for (int i = 0; i < count; i++) Gen_Statement(g, depth);
}

static void Gen_Proc(vmGen_t *g, int label, const char *name) {
    vmAsm_t *a = g->a;
    Asm_Proc(a, label, name, ASM_FRAME_AUTO);
    g->procStart = Asm_Here(a);
    Asm_Local(a, GEN_LOCALS + 4 * (GEN_STORE_LOCALS + 1));  // the frame reaches all locals
    Asm_Op(a, OP_LOAD4);
    Asm_Op(a, OP_POP);
    Gen_Statements(g, 3, 3 + Gen_Range(g, 6));
    Gen_Int(g, 4);
    Asm_Return(a);
    Asm_EndProc(a);
}

void VMGen_Module(vmAsm_t *a, uint32_t seed, const vmGenTraps_t *traps) {
    vmGen_t g;
    memset(&g, 0, sizeof(g));
    g.a = a;
    g.rng = seed * 2654435761u + 0x9e3779b9u;
    if (!g.rng) g.rng = 1;
    g.traps = traps;

    int32_t words[VMGEN_DATA_BYTES / 4];
    for (int32_t &w : words) w = Gen_Range(&g, 2) ? Gen_IntConstant(&g) : (int32_t)Gen_Rand(&g);
    Asm_Data(a, words, VMGEN_DATA_BYTES / 4, "words");
    for (int t = 0; t < GEN_TABLES; t++) {
        for (int i = 0; i < GEN_CASES; i++) g.tableCases[t][i] = Asm_NewLabel(a);
        g.tableAddress[t] = Asm_JumpTable(a, g.tableCases[t], GEN_CASES, NULL);
    }
    char text[64];
    for (int i = 0; i < (int)sizeof(text); i++) text[i] = (char)Gen_Rand(&g);
    Asm_Lit(a, text, sizeof(text), "text");
    Asm_Bss(a, GEN_BSS, "bss");

    g.procCount = 3 + Gen_Range(&g, 4);
    for (int i = 0; i < g.procCount; i++) g.procs[i] = Asm_NewLabel(a);
    g.rec = Asm_NewLabel(a);
    g.hop = Asm_NewLabel(a);
    int main = Asm_NewLabel(a);

    // vmMain(command, a0, a1): 1 runs the leaf procedure on a0, anything else the last one
    Asm_Proc(a, main, "vmMain", ASM_FRAME_AUTO);
    int leaf = Asm_NewLabel(a);
    Asm_Param(a, 0);
    Asm_Op(a, OP_LOAD4);
    Asm_Const(a, 1);
    Asm_Branch(a, OP_EQ, leaf);
    Asm_Param(a, 1);
    Asm_Op(a, OP_LOAD4);
    Asm_Param(a, 2);
    Asm_Op(a, OP_LOAD4);
    Asm_Arg(a, 12);
    Asm_Arg(a, 8);
    Asm_Call(a, g.procs[g.procCount - 1]);
    Asm_Return(a);
    Asm_Bind(a, leaf);
    Asm_Param(a, 1);
    Asm_Op(a, OP_LOAD4);
    Asm_Arg(a, 8);
    Asm_Const(a, 0);
    Asm_Arg(a, 12);
    Asm_Call(a, g.procs[0]);
    Asm_Return(a);
    Asm_EndProc(a);

    // rec(n, x): n <= 0 ? x : rec(n - 1, x op e) + e
    Asm_Proc(a, g.rec, "rec", ASM_FRAME_AUTO);
    g.inRec = true;
    g.procStart = Asm_Here(a);
    int base = Asm_NewLabel(a);
    Asm_Param(a, 0);
    Asm_Op(a, OP_LOAD4);
    Asm_Const(a, 0);
    Asm_Branch(a, OP_LE_I, base);
    Asm_Param(a, 0);
    Asm_Op(a, OP_LOAD4);
    Asm_Const(a, 1);
    Asm_Op(a, OP_SUB);
    Asm_Arg(a, 8);
    Asm_Param(a, 1);
    Asm_Op(a, OP_LOAD4);
    Gen_Int(&g, 2);
    Asm_Op(a, Gen_Range(&g, 2) ? OP_XOR : OP_ADD);
    Asm_Arg(a, 12);
    Asm_Call(a, g.rec);
    Gen_Int(&g, 2);
    Asm_Op(a, OP_ADD);
    Asm_Return(a);
    Asm_Bind(a, base);
    Asm_Param(a, 1);
    Asm_Op(a, OP_LOAD4);
    Asm_Return(a);
    Asm_EndProc(a);
    g.inRec = false;

    // hop(x, position): x, returned to the position
    Asm_Proc(a, g.hop, "hop", ASM_FRAME_AUTO);
    Asm_Param(a, -2);  // its own return slot
    Asm_Param(a, 1);
    Asm_Op(a, OP_LOAD4);
    Asm_Op(a, OP_STORE4);
    Asm_Param(a, 0);
    Asm_Op(a, OP_LOAD4);
    Asm_Return(a);
    Asm_EndProc(a);

    for (int i = 0; i < g.procCount; i++) {
        char name[16];
        snprintf(name, sizeof(name), "proc%d", i);
        g.current = i;
        Gen_Proc(&g, g.procs[i], name);
    }
    // switches never written leave their case labels: they still need code
    for (int t = g.tablesUsed; t < GEN_TABLES; t++) {
        for (int i = 0; i < GEN_CASES; i++) Asm_Bind(a, g.tableCases[t][i]);
    }
    Asm_Op(a, OP_BAD);
}
