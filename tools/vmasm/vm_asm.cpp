// The bytecode assembler's encoding: instructions and their label operands, procedure frames, the
// segments in the order the loader lays them out, and the little-endian file and its symbol map.
#include "vm_asm.h"

#include <algorithm>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

// Callers carry on after this, so their later steps must cope with the bad input. Text beyond 255
// characters is cut.
static void Asm_Fail(vmAsm_t *a, const char *fmt, ...) {
    if (!a->error.empty()) return;  // the first mistake explains the rest
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(text, sizeof(text), fmt, ap);
    va_end(ap);
    a->error = text;
}

static void Asm_Put32(std::string *out, int32_t v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out->push_back((char)(u >> (8 * i)));
}

// Checks only that the label exists, not that it is bound. Callers must not index labels with it
// when this returns false.
static bool Asm_ValidLabel(vmAsm_t *a, int label) {
    if (label >= 0 && label < (int)a->labels.size()) return true;
    Asm_Fail(a, "label %d was never made", label);
    return false;
}

// Without a name nothing is recorded, so unnamed data does not appear in the map.
static void Asm_Symbol(vmAsm_t *a, int segment, int32_t value, int label, const char *name) {
    if (name) a->symbols.push_back(asmSymbol_t{segment, value, label, name});
}

// == code

int Asm_NewLabel(vmAsm_t *a) {
    // The label is its index in labels, and -1 marks it unbound until Asm_Bind.
    a->labels.push_back(-1);
    return (int)a->labels.size() - 1;
}

void Asm_Bind(vmAsm_t *a, int label) {
    if (!Asm_ValidLabel(a, label)) return;
    if (a->labels[label] >= 0) Asm_Fail(a, "label %d bound twice", label);
    a->labels[label] = Asm_Here(a);
}

// Counts instructions, not bytes. It equals the index the next Asm_Op will fill in both ops and
// operands, so a fixup has to be recorded before its instruction is added.
int32_t Asm_Here(const vmAsm_t *a) { return (int32_t)a->ops.size(); }

void Asm_Op(vmAsm_t *a, int op, int32_t operand) {
    if (op < 0 || op > 255) {
        Asm_Fail(a, "opcode %d is not a byte", op);
        return;
    }
    // A call writes into the first 8 bytes of the caller's frame, so even a procedure without
    // locals needs that much once it calls.
    if (a->inProc && op == OP_CALL) a->frameUsed = std::max(a->frameUsed, 8);  // return position, call number
    a->ops.push_back((uint8_t)op);
    a->operands.push_back(operand);
}

void Asm_Const(vmAsm_t *a, int32_t value) { Asm_Op(a, OP_CONST, value); }

// Copies the bit pattern without converting the number: 1.0f becomes 0x3F800000.
void Asm_ConstF(vmAsm_t *a, float value) {
    int32_t bits;
    memcpy(&bits, &value, 4);
    Asm_Op(a, OP_CONST, bits);
}

void Asm_Branch(vmAsm_t *a, int op, int label) {
    if (op < OP_EQ || op > OP_GE_F) Asm_Fail(a, "opcode %d is no branch", op);
    if (!Asm_ValidLabel(a, label)) return;
    a->fixups.push_back(asmFixup_t{Asm_Here(a), label, 0});
    Asm_Op(a, op, 0);
}

// The operand stays 0 until Asm_Write, since the label may be bound further on. add counts
// instructions, not bytes.
void Asm_PushLabel(vmAsm_t *a, int label, int32_t add) {
    if (!Asm_ValidLabel(a, label)) return;
    a->fixups.push_back(asmFixup_t{Asm_Here(a), label, add});
    Asm_Op(a, OP_CONST, 0);
}

// Kept in a list of its own because a byte position depends on the operand sizes of all the
// instructions before the label.
void Asm_PushPosition(vmAsm_t *a, int label) {
    if (!Asm_ValidLabel(a, label)) return;
    a->positionFixups.push_back(asmFixup_t{Asm_Here(a), label, 0});
    Asm_Op(a, OP_CONST, 0);
}

void Asm_Jump(vmAsm_t *a, int label) {
    Asm_PushLabel(a, label);
    Asm_Op(a, OP_JUMP);
}

void Asm_Call(vmAsm_t *a, int label) {
    Asm_PushLabel(a, label);
    Asm_Op(a, OP_CALL);
}

// System call 0 becomes -1 and 5 becomes -6, while bound labels resolve to 0 or more, so the two
// kinds of target cannot collide.
void Asm_SystemCall(vmAsm_t *a, int number) {
    Asm_Const(a, -1 - number);
    Asm_Op(a, OP_CALL);
}

// == procedures

void Asm_Proc(vmAsm_t *a, int label, const char *name, int32_t frameSize) {
    if (a->inProc) Asm_Fail(a, "procedure %s starts inside another", name);
    // ASM_FRAME_AUTO has to be exempted by name, as -1 would fail both tests.
    if (frameSize != ASM_FRAME_AUTO && (frameSize < 0 || (frameSize & 3))) {
        Asm_Fail(a, "procedure %s: frame %d is not a multiple of 4", name, frameSize);
    }
    a->inProc = true;
    a->frameSize = frameSize;
    a->frameUsed = 0;
    a->frameRefs.clear();
    Asm_Bind(a, label);
    // The value 0 is a placeholder that Asm_Write replaces with the label's instruction number.
    Asm_Symbol(a, 0, 0, label, name);
    // Frame references use no label, hence the -1; Asm_EndProc adds the frame size to the last
    // field.
    a->frameRefs.push_back(asmFixup_t{Asm_Here(a), -1, 0});
    Asm_Op(a, OP_ENTER, 0);
}

// Records an operand that is the frame size plus add, known at the end of the procedure.
static void Asm_FrameOp(vmAsm_t *a, int op, int32_t add) {
    if (!a->inProc) Asm_Fail(a, "frame access outside a procedure");
    a->frameRefs.push_back(asmFixup_t{Asm_Here(a), -1, add});
    Asm_Op(a, op, 0);
}

void Asm_Local(vmAsm_t *a, int32_t offset) {
    if (!a->inProc) Asm_Fail(a, "local outside a procedure");
    // Counts the four bytes at offset, so a local at 20 needs a frame of at least 24.
    a->frameUsed = std::max(a->frameUsed, offset + 4);
    Asm_Op(a, OP_LOCAL, offset);
}

// Parameters lie in the caller's argument slots, just above this frame: with a frame of 24, index
// 0 is at 32 and index 1 at 36.
void Asm_Param(vmAsm_t *a, int index) { Asm_FrameOp(a, OP_LOCAL, 8 + 4 * index); }

void Asm_Arg(vmAsm_t *a, int offset) {
    if (!a->inProc) Asm_Fail(a, "argument outside a procedure");
    // The lower bound keeps the return position and call number from being overwritten, and the
    // upper one is what OP_ARG's single operand byte can hold.
    if (offset < 8 || offset > 255) Asm_Fail(a, "argument slot %d is outside 8..255", offset);
    a->frameUsed = std::max(a->frameUsed, offset + 4);
    Asm_Op(a, OP_ARG, offset);
}

void Asm_Return(vmAsm_t *a) { Asm_FrameOp(a, OP_LEAVE, 0); }

void Asm_EndProc(vmAsm_t *a) {
    if (!a->inProc) {
        Asm_Fail(a, "end of a procedure that was not started");
        return;
    }
    const char *name = a->symbols.empty() ? "?" : a->symbols.back().name.c_str();
    // Rounds up to a multiple of 4, so 13 bytes used become 16.
    int32_t used = (a->frameUsed + 3) & ~3;
    int32_t size = a->frameSize;
    if (size == ASM_FRAME_AUTO) {
        size = used;
    } else if (size < used) {
        Asm_Fail(a, "procedure %s uses %d bytes of its %d-byte frame", name, used, size);
    }
    // Only now is the size final. With a size of 24, OP_ENTER and OP_LEAVE get 24 and parameter 1,
    // recorded with add 12, gets 36.
    for (const asmFixup_t &r : a->frameRefs) a->operands[r.instruction] = size + r.add;
    a->frameRefs.clear();
    a->inProc = false;
}

// == data

int32_t Asm_Data(vmAsm_t *a, const int32_t *words, int count, const char *name) {
    // Literal and bss addresses are computed from the length of data when they are handed out, so
    // a word added later would shift them all.
    if (a->layout > 0) Asm_Fail(a, "data words after literals or bss");
    int32_t address = (int32_t)a->data.size();
    for (int i = 0; i < count; i++) Asm_Put32(&a->data, words[i]);
    Asm_Symbol(a, 1, address, -1, name);
    return address;
}

int32_t Asm_Lit(vmAsm_t *a, const void *bytes, int count, const char *name) {
    if (a->layout > 1) Asm_Fail(a, "literals after bss");
    a->layout = 1;
    int32_t address = (int32_t)(a->data.size() + a->lit.size());
    a->lit.append((const char *)bytes, count);
    Asm_Symbol(a, 1, address, -1, name);
    return address;
}

int32_t Asm_Bss(vmAsm_t *a, int32_t bytes, const char *name) {
    if (bytes < 0) Asm_Fail(a, "bss of %d bytes", bytes);
    // Done once, on the first bss request. Data is whole words, so padding the literals alone
    // aligns the bss: 5 literal bytes become 8.
    if (a->layout < 2) a->lit.resize((a->lit.size() + 3) & ~(size_t)3, '\0');
    a->layout = 2;
    int32_t address = (int32_t)(a->data.size() + a->lit.size()) + a->bssLength;
    // Each block takes whole words, so 10 bytes use 12 and the next block stays aligned.
    a->bssLength += (std::max(bytes, 0) + 3) & ~3;
    Asm_Symbol(a, 1, address, -1, name);
    return address;
}

int32_t Asm_JumpTable(vmAsm_t *a, const int *labels, int count, const char *name) {
    if (a->layout > 0) Asm_Fail(a, "a jump table after literals or bss");
    int32_t address = (int32_t)a->data.size();
    for (int i = 0; i < count; i++) {
        if (!Asm_ValidLabel(a, labels[i])) return address;
        // Here the instruction field holds a byte offset into data, taken before the word is
        // appended.
        a->dataFixups.push_back(asmFixup_t{(int32_t)a->data.size(), labels[i], 0});
        Asm_Put32(&a->data, 0);
        a->jumpTargets.push_back(labels[i]);
    }
    Asm_Symbol(a, 1, address, -1, name);
    return address;
}

void Asm_JumpTarget(vmAsm_t *a, int label) {
    if (Asm_ValidLabel(a, label)) a->jumpTargets.push_back(label);
}

// == the files

static int32_t Asm_Resolve(vmAsm_t *a, int label) {
    if (a->labels[label] < 0) Asm_Fail(a, "label %d used but never bound", label);
    return a->labels[label];
}

bool Asm_Write(vmAsm_t *a, std::string *image, std::string *map, bool ver2) {
    if (a->inProc) Asm_Fail(a, "a procedure was not ended");
    if (a->ops.empty()) Asm_Fail(a, "no instructions");
    // Assigns the operand instead of adding to it, so a module can be written more than once, for
    // instance in both versions.
    for (const asmFixup_t &f : a->fixups) a->operands[f.instruction] = Asm_Resolve(a, f.label) + f.add;
    // With a 4-byte operand first and a 1-byte one second, the positions are 0, 5 and 7.
    std::vector<int32_t> positions(a->ops.size() + 1, 0);  // one past the last: the code's length
    for (size_t i = 0; i < a->ops.size(); i++) positions[i + 1] = positions[i] + 1 + VM_OperandSize(a->ops[i]);
    for (const asmFixup_t &f : a->positionFixups) a->operands[f.instruction] = positions[Asm_Resolve(a, f.label)];
    // Patches a copy, which leaves the module's own words at 0.
    std::string data = a->data;
    for (const asmFixup_t &f : a->dataFixups) {
        std::string word;
        Asm_Put32(&word, Asm_Resolve(a, f.label));
        data.replace(f.instruction, 4, word);
    }
    std::string targets;
    for (int label : a->jumpTargets) Asm_Put32(&targets, Asm_Resolve(a, label));
    // Labels are resolved before this test, so one never bound is also caught, and image and map
    // are still untouched.
    if (!a->error.empty()) return false;

    std::string code;
    for (size_t i = 0; i < a->ops.size(); i++) {
        int op = a->ops[i];
        code.push_back((char)op);
        int size = VM_OperandSize(op);
        if (size == 1) code.push_back((char)a->operands[i]);
        if (size == 4) Asm_Put32(&code, a->operands[i]);
    }

    // The header is eight words, nine with ver2, and headerSize must match that, since it serves
    // as the file offset of the code and the base for that of the data.
    int32_t headerSize = ver2 ? VM_HEADER_SIZE_VER2 : VM_HEADER_SIZE;
    image->clear();
    Asm_Put32(image, ver2 ? VM_MAGIC_VER2 : VM_MAGIC);
    Asm_Put32(image, (int32_t)a->ops.size());
    Asm_Put32(image, headerSize);
    Asm_Put32(image, (int32_t)code.size());
    Asm_Put32(image, headerSize + (int32_t)code.size());
    Asm_Put32(image, (int32_t)data.size());
    Asm_Put32(image, (int32_t)a->lit.size());
    // Bss has only its length in the file and no bytes.
    Asm_Put32(image, a->bssLength);
    if (ver2) Asm_Put32(image, (int32_t)targets.size());
    *image += code;
    *image += data;
    *image += a->lit;
    if (ver2) *image += targets;

    std::vector<asmSymbol_t> symbols = a->symbols;
    for (asmSymbol_t &s : symbols) {
        if (s.label >= 0) s.value = a->labels[s.label];
    }
    // Compares values as unsigned, and the stable sort keeps symbols of equal value in the order
    // they were made.
    std::stable_sort(symbols.begin(), symbols.end(), [](const asmSymbol_t &x, const asmSymbol_t &y) {
        return x.segment != y.segment ? x.segment < y.segment : (uint32_t)x.value < (uint32_t)y.value;
    });
    map->clear();
    for (const asmSymbol_t &s : symbols) {
        char numbers[32];
        snprintf(numbers, sizeof(numbers), "%x %x ", s.segment, (unsigned)s.value);
        *map += numbers + s.name + "\n";
    }
    return true;
}
