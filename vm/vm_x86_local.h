// The bytecode compiler's own records and the emitting helpers its parts share: the driver and
// the instructions (vm_x86.cpp) and the statements kept in registers (vm_x86_statement.cpp).
#pragma once

#include "vm_local.h"

#define VM_X86_OPSTACK 256  // slots a call may fill, as in the interpreter
#define VM_X86_SLACK 256    // slots on each side of them: unchecked runs stay inside
#define VM_X86_BLOCK_DEPTH 64  // most a block's depth may move from its start either way
#define X86_CHECK_BYTES 24      // a region head's operand-stack check

enum { CMD_NONE, CMD_STORE, CMD_POP1, CMD_POP2 };  // how the code emitted last ends

enum {
    X86_ERR_DIV,
    X86_ERR_CALL,
    X86_ERR_JUMP,
    X86_ERR_PC,
    X86_ERR_ENTER,
    X86_ERR_LEAVE,
    X86_ERR_OPSTACK,
    X86_ERR_DEPTH,
    X86_ERR_BUDGET,
    X86_ERRORS
};

typedef struct vmX86_s {
    // cells the code reads and writes: set by VM_CallCompiled for each call and put back after it
    int32_t *opBase;       // slot 0 of the call's operand stack
    int32_t stackBottom;   // lowest programStack of the call
    int32_t stackRange;    // its entry frame - stackBottom
    int32_t stackTop;      // its entry frame
    int32_t floorBytes;    // the native stack module calls may take: 4 per call left in the budget
    uint32_t espFloor;     // the native stack's deepest point for module calls
    uint32_t entryEsp;     // the entry routine's, to leave from any depth
    uint32_t exitEsi, exitEdi;
    // fixed at load
    int32_t *positions;      // per instruction: its bytecode position
    int32_t *entries;        // per instruction: where computed jumps, calls and returns enter it
    int32_t bytecodeLength;
} vmX86_t;

typedef struct {
    int32_t instruction;  // -1: none
    int32_t operand;
    int32_t pushEnd;      // buffer length after its push
    int32_t end;          // after its code
} vmX86Local_t;

typedef struct {
    vm_t *vm;
    vmX86_t *x86;
    const byte *code;  // bytecode
    int32_t count;
    byte *buf;
    int32_t length, maxLength;
    int32_t *offsets;       // vm->instructionOffsets: buffer offsets while compiling, -1 consumed
    const byte *targets;    // per instruction: reached by a jump, a branch, a call or a table
    const byte *checks;     // per instruction: it starts a block
    const byte *heads;      // per instruction: an operand-stack check starts its block's region
    const byte *direct;     // per OP_CALL of a constant: it enters the callee past its check
    const int8_t *blockMin, *blockMax;  // at heads: lowest and highest depth the region reaches, relative
    int32_t *slowOffsets;   // per instruction: its checked entry's buffer offset
    int32_t instruction;
    bool slow;              // laying out the checked copy: nothing folds
    bool barrier;           // the current instruction is entered from elsewhere or checked
    bool framesAligned;     // programStack is always a multiple of 4
    int lastCmd;
    int32_t lastCmdEnd;     // the buffer length lastCmd is valid at
    int32_t constEnd;       // where a plain OP_CONST's C7 07 c32 ends
    int32_t lastConst;
    int32_t eaxTopEnd;      // where code ends that leaves the top in eax
    vmX86Local_t locals[2]; // the two last OP_LOCALs, [1] the later
    int32_t errorStub[X86_ERRORS];
    int32_t exitStub, leaveStub, syscallStub, syscallReturnStub, checkStub;
} vmX86Compiler_t;

// == emitting (vm_x86.cpp)

void X86_Byte(vmX86Compiler_t *c, int b);
void X86_Hex(vmX86Compiler_t *c, const char *hex);  // pairs of hex digits separated by single blanks
void X86_Int(vmX86Compiler_t *c, int32_t v);
int32_t X86_Base(const vmX86Compiler_t *c);  // the data image's address
// A branch to an instruction; one outside the code meets the interpreter's trap.
void X86_JumpInstruction(vmX86Compiler_t *c, const char *jcc, int32_t target);
void X86_Ends(vmX86Compiler_t *c, int cmd);
int X86_OpAt(const vmX86Compiler_t *c, int32_t i);  // -1 past the code
int32_t X86_OperandAt(const vmX86Compiler_t *c, int32_t i);
bool X86_Foldable(const vmX86Compiler_t *c, int32_t i);  // exists and may fold into the one before it
int32_t X86_StoreMask(const vmX86Compiler_t *c, int op);
bool X86_SmallLocal(int32_t offset);  // a local whose word lies inside the image wherever the frame is
extern const char *const x86_intBranches[];  // the jcc of OP_EQ to OP_GE_U
void X86_FloatJump(vmX86Compiler_t *c, int op, int32_t target);  // a float branch's, after ucomiss

// == statements (vm_x86_statement.cpp)

// Every OP_ENTER and OP_LEAVE moves programStack by whole words.
bool X86_FramesAligned(const vmX86Compiler_t *c);
// The run from the current instruction when it is a statement; returns the instructions it
// consumed past the current one, or -1 to compile the current one alone.
int X86_Statement(vmX86Compiler_t *c);
