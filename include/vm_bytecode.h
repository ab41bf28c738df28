// The bytecode file format of game modules ("vm/%s.vvm") and its instruction set, shared by the
// virtual machine's loader, interpreter and compiler (vm/) and the project's own assembler (tools/).
#pragma once

#include <stdint.h>

#define VM_MAGIC 0x12721444       // header without the jump-target table length
#define VM_MAGIC_VER2 0x12721445  // header with it; the table follows the literal data

#define VM_HEADER_SIZE 32
#define VM_HEADER_SIZE_VER2 36

// All fields little-endian, at the start of the file.
typedef struct {
    int32_t vmMagic;
    int32_t instructionCount;
    int32_t codeOffset;  // file offset of the code segment
    int32_t codeLength;  // bytes of the code segment
    int32_t dataOffset;  // file offset of the data segment, the literal segment right behind it
    int32_t dataLength;  // bytes of initialised 32-bit words
    int32_t litLength;   // bytes of initialised byte strings
    int32_t bssLength;   // bytes of zeros, not stored
    int32_t jumpTargetsLength;  // VM_MAGIC_VER2 only: bytes of the table of computed-jump targets
} vmHeader_t;
static_assert(sizeof(vmHeader_t) == VM_HEADER_SIZE_VER2, "vmHeader_t is a file layout");

#define VM_STACK_SIZE 0x20000  // the top of the data image is the module's stack
#define VM_ENTRY_FRAME 48      // marker, 0, command and nine arguments of a call into a module

typedef enum {
    OP_BAD = 0,
    OP_NOP,
    OP_BREAK,
    OP_ENTER,  // 4: frame size
    OP_LEAVE,  // 4: frame size
    OP_CALL,
    OP_PUSH,
    OP_POP,
    OP_CONST,  // 4: value
    OP_LOCAL,  // 4: offset from programStack
    OP_JUMP,
    OP_EQ,  // 4: instruction number of the branch target, for OP_EQ..OP_GE_F
    OP_NE,
    OP_LT_I,
    OP_LE_I,
    OP_GT_I,
    OP_GE_I,
    OP_LT_U,
    OP_LE_U,
    OP_GT_U,
    OP_GE_U,
    OP_EQ_F,
    OP_NE_F,
    OP_LT_F,
    OP_LE_F,
    OP_GT_F,
    OP_GE_F,
    OP_LOAD1,
    OP_LOAD2,
    OP_LOAD4,
    OP_STORE1,
    OP_STORE2,
    OP_STORE4,
    OP_ARG,         // 1: offset of the argument slot
    OP_BLOCK_COPY,  // 4: byte count
    OP_SIGN_EXT8,
    OP_SIGN_EXT16,
    OP_NEG_I,
    OP_ADD,
    OP_SUB,
    OP_DIV_I,
    OP_DIV_U,
    OP_MOD_I,
    OP_MOD_U,
    OP_MUL_I,
    OP_MUL_U,
    OP_AND,
    OP_OR,
    OP_XOR,
    OP_NOT,
    OP_SHL,
    OP_SHR_I,
    OP_SHR_U,
    OP_NEG_F,
    OP_ADD_F,
    OP_SUB_F,
    OP_DIV_F,
    OP_MUL_F,
    OP_INT_TO_F,
    OP_F_TO_INT,
    OP_MAX  // 60: this and every larger value is no instruction
} opcode_t;

// Bytes of the operand behind an opcode: 4, 1 or 0.
static inline int VM_OperandSize(int op) {
    switch (op) {
    case OP_ENTER: case OP_LEAVE: case OP_CONST: case OP_LOCAL: case OP_BLOCK_COPY:
        return 4;
    case OP_ARG:
        return 1;
    default:
        return (op >= OP_EQ && op <= OP_GE_F) ? 4 : 0;
    }
}
