// The project's own bytecode assembler: builds a game module's code, data, literal and bss
// segments instruction by instruction and writes the "vm/%s.vvm" image and its "vm/%s.map" symbol
// text. A library for the tests and benchmarks; vm_asm.cpp holds the encoding and the file layout.
#pragma once

#include "../../include/vm_bytecode.h"

#include <stdint.h>
#include <string>
#include <vector>

#define ASM_FRAME_AUTO -1  // Asm_Proc: the frame is the largest local or argument slot used

typedef struct asmFixup_s {
    int32_t instruction;  // whose operand gets the value
    int label;            // the label's instruction number...
    int32_t add;          // ...plus this
} asmFixup_t;

typedef struct asmSymbol_s {
    int segment;  // 0 code (value: instruction number), 1 data (value: image address)
    int32_t value;
    int label;    // code symbols: resolved at writing
    std::string name;
} asmSymbol_t;

// One module being assembled. Mistakes in the use of the assembler (a label bound twice or never,
// data after literals, an unclosed procedure) do not stop it: the first one is kept in error and
// Asm_Write refuses to write.
typedef struct vmAsm_s {
    std::vector<uint8_t> ops;        // one opcode per instruction
    std::vector<int32_t> operands;   // its operand (ignored for opcodes without one)
    std::vector<int32_t> labels;     // instruction number per label, -1 until bound
    std::vector<asmFixup_t> fixups;  // operands that name labels
    std::vector<asmFixup_t> positionFixups;  // operands that are a label's byte position in the code
    std::vector<asmFixup_t> dataFixups;  // data words that name labels (instruction: the word's address)
    std::vector<int> jumpTargets;    // labels listed in a second-version image's jump-target table
    std::vector<asmSymbol_t> symbols;

    std::string data, lit;  // image bytes of the data and literal segments
    int32_t bssLength = 0;
    int layout = 0;  // 0 data, 1 literals, 2 bss: segments are laid out in this order only

    bool inProc = false;
    int32_t frameSize = 0;  // of the open procedure; ASM_FRAME_AUTO until Asm_EndProc when computed
    int32_t frameUsed = 0;  // bytes from programStack its locals and argument slots reach
    std::vector<asmFixup_t> frameRefs;  // its operands that are the frame size plus add

    std::string error;
} vmAsm_t;

// == code
int Asm_NewLabel(vmAsm_t *a);
void Asm_Bind(vmAsm_t *a, int label);  // to the next instruction
int32_t Asm_Here(const vmAsm_t *a);    // the next instruction's number

// Any opcode, also OP_BAD, OP_NOP and values from OP_MAX up; the operand is written as the opcode
// needs it (4 bytes, 1 byte for OP_ARG, none) and dropped otherwise.
void Asm_Op(vmAsm_t *a, int op, int32_t operand = 0);
void Asm_Const(vmAsm_t *a, int32_t value);
void Asm_ConstF(vmAsm_t *a, float value);
void Asm_Branch(vmAsm_t *a, int op, int label);  // OP_EQ..OP_GE_F to a label
void Asm_PushLabel(vmAsm_t *a, int label, int32_t add = 0);  // OP_CONST of its instruction number
// OP_CONST of the byte position of the label's instruction in the code: a return position, as
// OP_CALL stores it in the frame.
void Asm_PushPosition(vmAsm_t *a, int label);
void Asm_Jump(vmAsm_t *a, int label);
void Asm_Call(vmAsm_t *a, int label);
void Asm_SystemCall(vmAsm_t *a, int number);  // target -1 - number

// A procedure: binds label at its OP_ENTER and names it in the map. Within it, Asm_Local and
// Asm_Arg address its frame from programStack (+0 return position, +8.. argument slots of its own
// calls, locals where the caller puts them), Asm_Param its parameters above the frame, and
// Asm_Return leaves it.
void Asm_Proc(vmAsm_t *a, int label, const char *name, int32_t frameSize);
void Asm_Local(vmAsm_t *a, int32_t offset);  // OP_LOCAL offset
void Asm_Param(vmAsm_t *a, int index);       // OP_LOCAL frame + 8 + 4 * index
void Asm_Arg(vmAsm_t *a, int offset);        // OP_ARG offset
void Asm_Return(vmAsm_t *a);                 // OP_LEAVE frame
void Asm_EndProc(vmAsm_t *a);

// == data: each returns the image address of what it placed
int32_t Asm_Data(vmAsm_t *a, const int32_t *words, int count, const char *name = NULL);
int32_t Asm_Lit(vmAsm_t *a, const void *bytes, int count, const char *name = NULL);
// Pads the literals to a multiple of 4 first, so that bss words are aligned.
int32_t Asm_Bss(vmAsm_t *a, int32_t bytes, const char *name = NULL);
// A switch table: the labels' instruction numbers as data words, each also a jump target.
int32_t Asm_JumpTable(vmAsm_t *a, const int *labels, int count, const char *name = NULL);
void Asm_JumpTarget(vmAsm_t *a, int label);  // reached by a computed OP_JUMP

// == the files
// The image (VM_MAGIC_VER2 with the jump-target table when ver2, else VM_MAGIC) and the map text,
// "segment value name" lines in hexadecimal, code then data, each by value. False, writing nothing,
// when error is set or a label is unresolved.
bool Asm_Write(vmAsm_t *a, std::string *image, std::string *map, bool ver2);
