// The bytecode assembler: the written file's header and layout, instruction encodings, labels as
// instruction numbers, procedure frames, jump-target tables, the symbol map, refused mistakes, and
// the shape of the test module it writes. The layout below is the test's own reading of the format.
#include "tools/vmasm/vm_asm.h"
#include "tests/vm/testmod_bytecode.h"
#include "tests/vm/testmod.h"

#include <gtest/gtest.h>

#include <functional>
#include <string.h>
#include <vector>

namespace {

// Checks the assembler through the bytes it writes: each test builds small programs in a fresh
// vmAsm_t, writes them to a string and compares that with expected values. Get32 reads
// little-endian words and gives -999 past the end, so a short image fails a comparison instead of
// being read out of bounds. ReadHeader gathers the header words through it, and Decode walks the
// code segment, using OperandBytes to find where the next instruction starts. These readers do not
// call the assembler, so a format change has to be made here as well.
int32_t Get32(const std::string &s, size_t at) {
    if (at + 4 > s.size()) return -999;
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = (v << 8) | (uint8_t)s[at + i];
    return (int32_t)v;
}

// The reverse of Get32, for building expected bytes whatever the host's byte order: 0x01020304
// becomes 04 03 02 01.
std::string Words(std::vector<int32_t> words) {
    std::string out;
    for (int32_t w : words) {
        for (int i = 0; i < 4; i++) out.push_back((char)((uint32_t)w >> (8 * i)));
    }
    return out;
}

// The first eight fields must stay in file order, because ReadHeader fills them by index.
struct header_t {
    int32_t magic, instructionCount, codeOffset, codeLength, dataOffset, dataLength, litLength, bssLength;
    int32_t jumpTargetsLength;  // -1 for a first-version file
};

header_t ReadHeader(const std::string &image) {
    header_t h;
    int32_t *f = &h.magic;
    for (int i = 0; i < 8; i++) f[i] = Get32(image, 4 * i);
    // Only the second version has this ninth word; in a first-version file the code already starts
    // at byte 32.
    h.jumpTargetsLength = h.magic == 0x12721445 ? Get32(image, 32) : -1;
    return h;
}

// Operand bytes of each opcode as the instruction set lists them.
int OperandBytes(int op) {
    // 11 to 26 are the branches, each with a four-byte target; 33 is OP_ARG, whose slot fits in
    // one byte.
    if (op == 3 || op == 4 || op == 8 || op == 9 || op == 34 || (op >= 11 && op <= 26)) return 4;
    return op == 33 ? 1 : 0;
}

struct instr_t {
    int op;
    int32_t operand;
};

// Walks the code segment; a count or length that does not fit ends the list with op -1.
std::vector<instr_t> Decode(const std::string &image) {
    header_t h = ReadHeader(image);
    std::vector<instr_t> out;
    int32_t pos = 0;
    for (int i = 0; i < h.instructionCount; i++) {
        if (pos >= h.codeLength) break;
        int op = (uint8_t)image[h.codeOffset + pos];
        int n = OperandBytes(op);
        // The one-byte operand is read unsigned, so slot 200 comes back as 200 and not as -56.
        int32_t operand = n == 4 ? Get32(image, h.codeOffset + pos + 1) : n == 1 ? (uint8_t)image[h.codeOffset + pos + 1] : 0;
        out.push_back({op, operand});
        pos += 1 + n;
    }
    // Catches a mismatch either way: a count of 2 over 15 bytes of five-byte instructions stops at
    // byte 10, and a count of 4 runs out of code after three.
    if (pos != h.codeLength || (int)out.size() != h.instructionCount) out.push_back({-1, 0});
    return out;
}

// For programs that must assemble. A failure is reported with the assembler's reason, but the test
// carries on with whatever image came back.
std::string Write(vmAsm_t *a, bool ver2, std::string *map = NULL) {
    std::string image, text;
    EXPECT_TRUE(Asm_Write(a, &image, map ? map : &text, ver2)) << a->error;
    return image;
}

TEST(VmAsm, HeaderAndSegmentsAreLaidOutAsTheLoaderReadsThem) {
    for (bool ver2 : {false, true}) {
        SCOPED_TRACE(ver2 ? "second version" : "first version");
        vmAsm_t a;
        const int32_t words[] = {1, -2, 0x01020304};
        EXPECT_EQ(0, Asm_Data(&a, words, 3));
        EXPECT_EQ(12, Asm_Lit(&a, "abc", 3));
        EXPECT_EQ(16, Asm_Bss(&a, 10));  // after the literals padded to a word
        // The 10 bytes before it are rounded up to 12, so this block starts at 16 + 12 = 28; with
        // its own 4 bytes bssLength becomes 16.
        EXPECT_EQ(28, Asm_Bss(&a, 4));
        int main = Asm_NewLabel(&a);
        Asm_Proc(&a, main, "main", 8);
        Asm_Const(&a, 5);
        Asm_Return(&a);
        Asm_EndProc(&a);
        std::string image = Write(&a, ver2);

        header_t h = ReadHeader(image);
        int32_t headerSize = ver2 ? 36 : 32;
        EXPECT_EQ(ver2 ? 0x12721445 : 0x12721444, h.magic);
        EXPECT_EQ(3, h.instructionCount);
        EXPECT_EQ(headerSize, h.codeOffset);
        // ENTER, CONST and LEAVE at five bytes each.
        EXPECT_EQ(15, h.codeLength);
        EXPECT_EQ(headerSize + 15, h.dataOffset);
        EXPECT_EQ(12, h.dataLength);
        EXPECT_EQ(4, h.litLength);
        EXPECT_EQ(16, h.bssLength);
        EXPECT_EQ(ver2 ? 0 : -1, h.jumpTargetsLength);
        // 15 bytes of code, 12 of data and 4 of padded literals; bss has a length in the header
        // but no bytes in the file.
        EXPECT_EQ((size_t)(headerSize + 15 + 16), image.size());
        EXPECT_EQ(Words({1, -2, 0x01020304}) + std::string("abc\0", 4), image.substr(h.dataOffset));
    }
}

TEST(VmAsm, EncodesEachOpcodeWithTheOperandItTakes) {
    struct {
        int op;
        int32_t operand;
        // The expected strings are built with explicit lengths, as many contain zero bytes that
        // would otherwise end them early.
        std::string bytes;
    } cases[] = {
        {OP_CONST, 0x12345678, std::string("\x08\x78\x56\x34\x12", 5)},
        {OP_LOCAL, -4, std::string("\x09\xfc\xff\xff\xff", 5)},
        {OP_ENTER, 16, std::string("\x03\x10\x00\x00\x00", 5)},
        {OP_BLOCK_COPY, 10, std::string("\x22\x0a\x00\x00\x00", 5)},
        {OP_GE_F, 3, std::string("\x1a\x03\x00\x00\x00", 5)},
        {OP_ARG, 200, std::string("\x21\xc8", 2)},
        {OP_ARG, 0x1ff, std::string("\x21\xff", 2)},  // raw: the low byte
        {OP_ADD, 0, std::string("\x26", 1)},
        {OP_JUMP, 7, std::string("\x0a", 1)},  // no operand: dropped
        {OP_BAD, 0, std::string("\x00", 1)},
        {OP_NOP, 0, std::string("\x01", 1)},
        {OP_F_TO_INT, 0, std::string("\x3b", 1)},
        {OP_MAX, 9, std::string("\x3c", 1)},
        {255, 9, std::string("\xff", 1)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        vmAsm_t a;
        // Any byte is accepted as an opcode: OP_MAX and 255 come out as one bare byte.
        Asm_Op(&a, c.op, c.operand);
        std::string image = Write(&a, false);
        header_t h = ReadHeader(image);
        EXPECT_EQ(1, h.instructionCount);
        EXPECT_EQ(c.bytes, image.substr(h.codeOffset, h.codeLength));
    }
}

TEST(VmAsm, LabelsResolveToInstructionNumbers) {
    vmAsm_t a;
    int back = Asm_NewLabel(&a), forward = Asm_NewLabel(&a);
    Asm_Bind(&a, back);
    Asm_Op(&a, OP_NOP);                   // 0
    Asm_Branch(&a, OP_LT_I, forward);     // 1
    Asm_Branch(&a, OP_EQ, back);          // 2
    // A call is two instructions, a CONST with the target and the CALL itself, so it takes two
    // numbers.
    Asm_Call(&a, forward);                // 3, 4
    Asm_Jump(&a, back);                   // 5, 6
    EXPECT_EQ(7, Asm_Here(&a));
    Asm_Bind(&a, forward);
    // System call n is pushed as -1 - n, so 4 becomes -5; the negative value sets it apart from an
    // instruction number.
    Asm_SystemCall(&a, 4);                // 7, 8
    // The addend counts instructions: label 7 plus 3 gives 10.
    Asm_PushLabel(&a, forward, 3);        // 9
    Asm_PushPosition(&a, forward);        // 10: instruction 7 is byte 1 + 5 + 5 + 5 + 1 + 5 + 1
    std::vector<instr_t> code = Decode(Write(&a, false));
    std::vector<instr_t> want = {{OP_NOP, 0},   {OP_LT_I, 7}, {OP_EQ, 0},    {OP_CONST, 7}, {OP_CALL, 0}, {OP_CONST, 0},
                                 {OP_JUMP, 0},  {OP_CONST, -5}, {OP_CALL, 0}, {OP_CONST, 10}, {OP_CONST, 23}};
    // Stops the test on a wrong length, because the loop indexes both lists.
    ASSERT_EQ(want.size(), code.size());
    for (size_t i = 0; i < want.size(); i++) {
        EXPECT_EQ(want[i].op, code[i].op) << i;
        EXPECT_EQ(want[i].operand, code[i].operand) << i;
    }
}

// ENTER, the parameters' and locals' OP_LOCAL operands and LEAVE of one procedure.
TEST(VmAsm, ProcedureFramesAreGivenOrComputed) {
    struct {
        const char *name;
        int32_t frame;
        std::function<void(vmAsm_t *)> body;
        std::vector<int32_t> operands;  // of ENTER, each OP_LOCAL, LEAVE
    } cases[] = {
        {"given", 24,
         [](vmAsm_t *a) {
             // Parameters lie above the frame, past 8 more bytes: 24 + 8 + 4 * n gives 32 for
             // parameter 0 and 40 for parameter 2. A local's offset is used as it stands.
             Asm_Param(a, 0);
             Asm_Param(a, 2);
             Asm_Local(a, 8);
         },
         {24, 32, 40, 8, 24}},
        {"computed from locals and argument slots", ASM_FRAME_AUTO,
         [](vmAsm_t *a) {
             // The local at 20 ends at byte 24 and argument slot 12 ends at 16, so the frame is
             // 24; parameter 1 is then at 24 + 8 + 4 = 36.
             Asm_Local(a, 20);
             Asm_Arg(a, 12);
             Asm_Param(a, 1);
         },
         {24, 20, 36, 24}},
        {"computed with a call only", ASM_FRAME_AUTO, [](vmAsm_t *a) { Asm_SystemCall(a, 0); }, {8, 8}},
        {"computed leaf", ASM_FRAME_AUTO, [](vmAsm_t *a) { Asm_Param(a, 0); }, {0, 8, 0}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        vmAsm_t a;
        Asm_Proc(&a, Asm_NewLabel(&a), "f", c.frame);
        c.body(&a);
        Asm_Return(&a);
        Asm_EndProc(&a);
        std::vector<int32_t> got;
        for (const instr_t &i : Decode(Write(&a, false))) {
            // Keeps only the operands that depend on the frame; the CONST and CALL of a system
            // call are passed over.
            if (i.op == OP_ENTER || i.op == OP_LOCAL || i.op == OP_LEAVE) got.push_back(i.operand);
        }
        EXPECT_EQ(c.operands, got);
    }
}

TEST(VmAsm, JumpTablesHoldInstructionNumbersAndListTheTargets) {
    for (bool ver2 : {false, true}) {
        SCOPED_TRACE(ver2 ? "second version" : "first version");
        vmAsm_t a;
        int one = Asm_NewLabel(&a), two = Asm_NewLabel(&a), three = Asm_NewLabel(&a);
        const int32_t word = 77;
        Asm_Data(&a, &word, 1);
        // Label two is bound at instruction 3 and label one at 1, so the table holds 3, 1: the
        // order given here, not code order.
        const int table[] = {two, one};
        EXPECT_EQ(4, Asm_JumpTable(&a, table, 2, "cases"));
        Asm_Lit(&a, "xy", 2);
        Asm_Op(&a, OP_NOP);
        Asm_Bind(&a, one);
        Asm_Op(&a, OP_NOP);
        Asm_Const(&a, 1);
        Asm_Bind(&a, two);
        Asm_Op(&a, OP_NOP);
        Asm_Bind(&a, three);
        // Registers a target that is in no table; instruction 4 follows the table's entries in the
        // list.
        Asm_JumpTarget(&a, three);
        Asm_Op(&a, OP_NOP);
        std::string image = Write(&a, ver2);
        header_t h = ReadHeader(image);
        EXPECT_EQ(12, h.dataLength);
        EXPECT_EQ(Words({77, 3, 1}) + "xy", image.substr(h.dataOffset, 14));
        // With no bss after them the two literal bytes are not padded, so the target list starts
        // directly at byte 14 of the data.
        size_t end = h.dataOffset + 14;
        if (ver2) {
            EXPECT_EQ(12, h.jumpTargetsLength);
            EXPECT_EQ(Words({3, 1, 4}), image.substr(end));
        } else {
            EXPECT_EQ(end, image.size());
        }
    }
}

TEST(VmAsm, SymbolMapListsCodeByInstructionThenData) {
    vmAsm_t a;
    int main = Asm_NewLabel(&a), helper = Asm_NewLabel(&a);
    const int32_t words[] = {1, 2};
    Asm_Data(&a, words, 2, "table");
    Asm_Data(&a, words, 1);  // unnamed: no line
    Asm_Lit(&a, "hi", 3, "greeting");
    Asm_Bss(&a, 64, "buffer");
    Asm_Proc(&a, main, "main", ASM_FRAME_AUTO);
    Asm_Call(&a, helper);
    Asm_Return(&a);
    Asm_EndProc(&a);
    // Moves helper to instruction 16, four from main plus these twelve, so that the map's
    // hexadecimal 10 differs from a decimal number.
    for (int i = 0; i < 12; i++) Asm_Op(&a, OP_NOP);
    Asm_Proc(&a, helper, "helper", 0);
    Asm_Const(&a, 0);
    Asm_Return(&a);
    Asm_EndProc(&a);
    std::string map;
    Write(&a, false, &map);
    // Each line is segment, hexadecimal position and name. The unnamed word takes bytes 8 to 11,
    // so greeting is at c; its 3 bytes are padded to 16, which puts buffer at 10.
    EXPECT_EQ("0 0 main\n0 10 helper\n1 0 table\n1 c greeting\n1 10 buffer\n", map);
}

TEST(VmAsm, MistakesAreRefusedWithTheirReason) {
    struct {
        const char *error;
        std::function<void(vmAsm_t *)> make;
    } cases[] = {
        {"label 0 bound twice",
         [](vmAsm_t *a) {
             int l = Asm_NewLabel(a);
             Asm_Bind(a, l);
             Asm_Op(a, OP_NOP);
             Asm_Bind(a, l);
         }},
        {"label 0 used but never bound", [](vmAsm_t *a) { Asm_Jump(a, Asm_NewLabel(a)); }},
        {"label 5 was never made", [](vmAsm_t *a) { Asm_Branch(a, OP_EQ, 5); }},
        {"opcode 38 is no branch", [](vmAsm_t *a) { Asm_Branch(a, OP_ADD, Asm_NewLabel(a)); }},
        {"data words after literals or bss",
         [](vmAsm_t *a) {
             Asm_Lit(a, "x", 1);
             // Refused even with no words to add: the order of the calls is what counts.
             Asm_Data(a, NULL, 0);
             Asm_Op(a, OP_NOP);
         }},
        {"literals after bss",
         [](vmAsm_t *a) {
             Asm_Bss(a, 4);
             Asm_Lit(a, "x", 1);
             Asm_Op(a, OP_NOP);
         }},
        {"a procedure was not ended", [](vmAsm_t *a) { Asm_Proc(a, Asm_NewLabel(a), "f", 8); }},
        {"procedure f uses 16 bytes of its 8-byte frame",
         [](vmAsm_t *a) {
             Asm_Proc(a, Asm_NewLabel(a), "f", 8);
             // Slot 12 covers bytes 12 to 15, so the frame would have to be 16.
             Asm_Arg(a, 12);
             Asm_EndProc(a);
         }},
        {"argument slot 256 is outside 8..255",
         [](vmAsm_t *a) {
             Asm_Proc(a, Asm_NewLabel(a), "f", ASM_FRAME_AUTO);
             Asm_Arg(a, 256);
             Asm_EndProc(a);
         }},
        {"no instructions", [](vmAsm_t *a) {}},
    };
    for (const auto &c : cases) {
        vmAsm_t a;
        c.make(&a);
        // Filled beforehand so that a refused write which still changed the image would show.
        std::string image = "untouched", map = "untouched";
        EXPECT_FALSE(Asm_Write(&a, &image, &map, true)) << c.error;
        EXPECT_EQ(c.error, a.error);
        EXPECT_EQ("untouched", image);
    }
}

// What can be checked without running it: the layout, the entry, and that every instruction
// number the code names (branches, pushed call and jump targets, jump-target table) exists.
TEST(VmAsm, TestModuleHasTheImageLayoutAndOnlyValidTargets) {
    testModImage_t init;
    TestMod_InitImage(&init);
    for (bool ver2 : {false, true}) {
        SCOPED_TRACE(ver2 ? "second version" : "first version");
        std::string image, map;
        ASSERT_TRUE(TestMod_WriteBytecode(&image, &map, ver2));
        header_t h = ReadHeader(image);
        EXPECT_EQ(64, h.dataLength);
        EXPECT_EQ(32, h.litLength);
        EXPECT_EQ(4 * TESTMOD_SORT_MAX, h.bssLength);
        // The 64 data bytes and 32 literal bytes together must equal the start of the image that
        // TestMod_InitImage builds.
        EXPECT_EQ(0, memcmp(image.data() + h.dataOffset, &init, 96));

        std::vector<instr_t> code = Decode(image);
        // Decode adds an entry when the code does not fit its header, so this also catches a
        // malformed segment.
        ASSERT_EQ((size_t)h.instructionCount, code.size());
        EXPECT_EQ(OP_ENTER, code[0].op);
        for (size_t i = 0; i < code.size(); i++) {
            int op = code[i].op;
            EXPECT_LT(op, OP_MAX) << i;
            if (op >= OP_EQ && op <= OP_GE_F) {
                // The unsigned cast turns a negative target into a huge number, so one comparison
                // covers both ends of the range.
                EXPECT_LT((uint32_t)code[i].operand, code.size()) << i;
            }
            // Only a target pushed directly before the call or jump can be read here. Negative
            // ones are system calls and name no instruction.
            if ((op == OP_CALL || op == OP_JUMP) && i > 0 && code[i - 1].op == OP_CONST && code[i - 1].operand >= 0) {
                EXPECT_LT((uint32_t)code[i - 1].operand, code.size()) << i;
            }
        }
        EXPECT_EQ(ver2 ? 4 * (TESTMOD_CHECKSUM + 1) : -1, h.jumpTargetsLength);
        // For the first version the length is -1, and -1 / 4 is 0, so the loop does not run.
        for (int t = 0; t < h.jumpTargetsLength / 4; t++) {
            int32_t target = Get32(image, h.dataOffset + 96 + 4 * t);
            // Both the target and the instruction after it are read below, hence the + 1.
            ASSERT_LT((uint32_t)target + 1, code.size());
            EXPECT_EQ(OP_CONST, code[target].op);
            EXPECT_EQ(OP_JUMP, code[target + 1].op);
        }
        // Found at position 0, so vmMain is the first symbol and starts at instruction 0.
        EXPECT_EQ(0u, map.find("0 0 vmMain\n"));
        EXPECT_NE(std::string::npos, map.find(" Fib\n"));
        // Hexadecimal 60 is 96, the first byte after the data and literals, where bss begins.
        EXPECT_NE(std::string::npos, map.find("1 60 sorted\n"));
    }
}

}  // namespace
