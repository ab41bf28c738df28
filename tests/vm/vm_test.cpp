// Loading game modules and calling them: slots, bytecode headers (good and hostile), the data
// image, module addresses handed to system calls, the files a module holds, restarts, symbols,
// the commands, and the test module as bytecode against its oracle.
#include "tests/vm/testmod_check.h"
#include "tests/vm/testmod_bytecode.h"
#include "tests/vm/vm_fixture.h"
#include "tools/wavwrite/wav_write.h"

#include <limits.h>

namespace {

// A module whose vmMain returns its command plus its first argument.
std::string EchoImage(bool ver2 = false, std::string *map = NULL) {
    // The image is 16 bytes of data, the literal "text" at address 16, then 4096 bytes of bss. The
    // tests below count on these places, so a change here moves their expected addresses and
    // sizes.
    vmAsm_t a;
    int main = Asm_NewLabel(&a), helper = Asm_NewLabel(&a);
    int32_t words[4] = {1, 2, 3, 4};
    Asm_Data(&a, words, 4, "words");
    Asm_Lit(&a, "text", 5, "text");
    Asm_Bss(&a, 4096, "bss");
    Asm_Proc(&a, main, "vmMain", ASM_FRAME_AUTO);
    // Asm_Param pushes the address of a parameter and OP_LOAD4 replaces it with the value.
    // Parameter 0 is the command and parameter 1 the first argument, so VM_Call(vm, 40, 1) gives
    // 41.
    Asm_Param(&a, 0);
    Asm_Op(&a, OP_LOAD4);
    Asm_Param(&a, 1);
    Asm_Op(&a, OP_LOAD4);
    Asm_Op(&a, OP_ADD);
    Asm_Return(&a);
    Asm_EndProc(&a);
    // Not called by vmMain: it gives the symbol tests a second procedure, at a value above 0.
    Asm_Proc(&a, helper, "helper", 8);
    Asm_Const(&a, 0);
    Asm_Return(&a);
    Asm_EndProc(&a);
    std::string image, text;
    // A failed write is reported with the assembler's error but does not stop the caller, which
    // then gets whatever is in image.
    EXPECT_TRUE(Asm_Write(&a, &image, &text, ver2)) << a.error;
    if (map) *map = text;
    return image;
}

// Overwrites four bytes in the host's byte order. The offset is not checked: offset + 4 must lie
// within the string. memcpy spares the string's bytes any need for int32_t alignment.
void Put32(std::string *image, int offset, int32_t v) { memcpy(&(*image)[offset], &v, 4); }
int32_t Get32(const std::string &image, int offset) {
    int32_t v;
    memcpy(&v, &image[offset], 4);
    return v;
}

// Gives each test an empty call log, no pending output and, at its end, a cleared module table.
// The table has room for three modules and some tests leave theirs loaded, so without the clearing
// a later test could run out of slots.
class VmTest : public ::testing::Test {
protected:
    void SetUp() override {
        VMT_Boot();
        VMT_Log() = vmTestLog_t();
        // Taking the output also empties it. Done after the boot, it keeps start-up messages out
        // of what a test compares.
        Sys_StubTakeOutput();
    }
    void TearDown() override { VM_Clear(); }
};

TEST_F(VmTest, CreateFindsOrLoadsAndCalls) {
    VMT_WriteModule("echo", EchoImage());
    vm_t *vm = VM_Create("echo", VMT_SystemCalls, VMI_INTERPRETED);
    ASSERT_TRUE(vm);
    // Taken here so that the second VM_Create of the same module can be held against an empty
    // string.
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("Loading vm file vm/echo.vvm...\n")) << out;
    EXPECT_NE(std::string::npos, out.find("echo loaded in ")) << out;
    EXPECT_EQ(41, VM_Call(vm, 40, 1));
    EXPECT_EQ(vm, VM_Create("ECHO", VMT_SystemCalls, VMI_INTERPRETED)) << "the same name is the same slot";
    EXPECT_EQ("", Sys_StubTakeOutput()) << "and it is not loaded again";

    // the image: data, literals, then zeros, in a power of two; the stack at its top
    EXPECT_EQ(8191, vm->dataMask);
    // The stack pointer starts one past the last byte, dataMask + 1 = 8192, and the stack may
    // reach down to stackLimit.
    EXPECT_EQ(8192, vm->programStack);
    EXPECT_EQ(8192 - VM_STACK_SIZE, vm->stackLimit);
    EXPECT_EQ(3, ((int32_t *)vm->dataImage)[2]);
    EXPECT_STREQ("text", (const char *)vm->dataImage + 16);

    // mode 2 compiles on load
    VMT_WriteModule("echo2", EchoImage(true));
    vm_t *second = VM_Create("echo2", VMT_SystemCalls, VMI_COMPILED);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->compiled);
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("VM file echo2 compiled to ")) << "bytes of code";
    EXPECT_EQ(5, VM_Call(second, 2, 3));

    VMT_WriteModule("echo3", EchoImage());
    // The third module fills the table. echo4 has a good file, so its failure below can come from
    // the lack of a slot alone.
    ASSERT_TRUE(VM_Create("echo3", VMT_SystemCalls, VMI_INTERPRETED));
    VMT_WriteModule("echo4", EchoImage());
    EXPECT_EQ("VM_Create: no free vm_t", Test_FatalText([] { VM_Create("echo4", VMT_SystemCalls, VMI_INTERPRETED); }));
    EXPECT_EQ("VM_Create: bad parms", Test_FatalText([] { VM_Create("", VMT_SystemCalls, VMI_INTERPRETED); }));
    EXPECT_EQ("VM_Create: bad parms", Test_FatalText([] { VM_Create("echo", NULL, VMI_INTERPRETED); }));
    EXPECT_EQ("VM_Call with NULL vm", Test_FatalText([] { VM_Call(NULL, 0); }));

    // a freed slot takes the next module
    VM_Free(second);
    EXPECT_TRUE(VM_Create("echo4", VMT_SystemCalls, VMI_INTERPRETED));
}

TEST_F(VmTest, MissingFilesAndNativeFallback) {
    EXPECT_EQ(NULL, VM_Create("absent", VMT_SystemCalls, VMI_INTERPRETED));
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("Loading vm file vm/absent.vvm...\n")) << out;
    // "Failed.\n" is 8 characters long, so finding it at size - 8 proves that nothing is printed
    // after it.
    EXPECT_EQ(out.size() - 8, out.find("Failed.\n")) << out;

    // no library of that name: the bytecode file is loaded in its place
    VMT_WriteModule("fallback", EchoImage());
    vm_t *vm = VM_Create("fallback", VMT_SystemCalls, VMI_NATIVE);
    ASSERT_TRUE(vm);
    out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("Loading dll file fallback.\nFailed to load dll, looking for vvm.\n")) << out;
    EXPECT_FALSE(VM_IsNative(vm));
    EXPECT_EQ(3, VM_Call(vm, 1, 2));
}

TEST_F(VmTest, ImageSizes) {
    struct sizeCase_t {
        int32_t data, lit, bss, size;
    };
    // The sum of the three lengths is rounded up to a power of two: 100 + 20 gives 128, an exact
    // 128 stays as it is, 129 goes to 256, and 4 + 1048576 goes to 2097152. An empty module still
    // gets 1 byte, which makes its mask 0.
    const sizeCase_t cases[] = {{100, 20, 0, 128}, {128, 0, 0, 128}, {129, 0, 0, 256}, {0, 0, 0, 1},
                                {4, 0, 1 << 20, 2 << 20}};
    for (const sizeCase_t &c : cases) {
        vmHeader_t h;
        // The lengths are the only fields set; zeroing the rest keeps stack garbage out of the
        // header.
        memset(&h, 0, sizeof(h));
        h.dataLength = c.data;
        h.litLength = c.lit;
        h.bssLength = c.bss;
        EXPECT_EQ(c.size, VM_ImageSize(&h)) << c.data << "+" << c.lit << "+" << c.bss;
    }
}

// Every header field is checked against the file before anything is read through it; a bad file
// ends the program with the loader's message and leaves its slot free.
TEST_F(VmTest, HostileHeaders) {
    // The second header version is needed here because it holds the jump table length at offset
    // 32; in the first version the header is 32 bytes long and code begins there.
    const std::string good = EchoImage(true);
    const int jumpLength = Get32(good, 32);
    struct headerCase_t {
        const char *name;
        int field;  // byte offset of the header field changed, -1: the file is cut to value bytes
        int32_t value;
        const char *message;
    };
    const char *bad = "vm/hostile.vvm has bad header";
    // Each case spoils one thing in a good file. The values near 0x7fffffff are there for the
    // sums: a data length of 0x7ffffffc added to any offset of 4 or more no longer fits a signed
    // 32-bit integer, so a plain "offset + length > size" could wrap and pass.
    const headerCase_t cases[] = {
        {"magic", 0, 0x12345678, "vm/hostile.vvm does not have a recognisable magic number in its header"},
        {"no instructions", 4, 0, bad},
        {"negative instructions", 4, -1, bad},
        {"more instructions than code bytes", 4, 100000, bad},
        {"code before the header", 8, 8, bad},
        {"code past the end", 8, 0x7ffffff0, bad},
        {"no code", 12, 0, bad},
        {"code length past the end", 12, 0x7fffffff, bad},
        {"data before the header", 16, 0, bad},
        {"data past the end", 16, 0x7fffff00, bad},
        {"negative data", 20, -4, bad},
        {"data length past the end", 20, 0x7ffffffc, bad},
        {"negative literals", 24, -1, bad},
        {"literals past the end", 24, 1 << 20, bad},
        {"negative bss", 28, -1, bad},
        {"an image over the limit", 28, MAX_VM_IMAGE, bad},
        {"negative jump table", 32, -4, bad},
        {"jump table past the end", 32, jumpLength + 4, bad},
        {"cut inside the header", -1, 20, bad},
        {"cut inside the jump table", -1, (int32_t)good.size() - 2, bad},
    };
    for (const headerCase_t &c : cases) {
        std::string image = good;
        // A field of 0 or more is a byte offset to overwrite; -1 takes value as the new file
        // length instead.
        if (c.field >= 0) {
            Put32(&image, c.field, c.value);
        } else {
            image.resize(c.value);
        }
        VMT_WriteModule("hostile", image);
        EXPECT_EQ(c.message, Test_FatalText([] { VM_Create("hostile", VMT_SystemCalls, VMI_INTERPRETED); })) << c.name;
        // Drops the loader's own messages, so that vminfo's output can be compared whole. Its
        // heading with no module under it shows that the slot is free.
        Sys_StubTakeOutput();
        Cmd_ExecuteString("vminfo");
        EXPECT_EQ("Registered virtual machines:\n", Sys_StubTakeOutput()) << c.name << ": the slot was not freed";
    }

    // the instruction walk must fit the code: an operand cut by the code's end
    vmAsm_t a;
    int main = Asm_NewLabel(&a);
    Asm_Bind(&a, main);
    // OP_CONST takes 5 bytes, the opcode and a 4-byte operand. With the code length cut to 3, one
    // instruction is still no more than the code bytes, so the header passes and the walk over the
    // instructions has to find the cut.
    Asm_Op(&a, OP_CONST, 5);
    std::string image, map;
    ASSERT_TRUE(Asm_Write(&a, &image, &map, false));
    Put32(&image, 12, 3);  // the code holds only the opcode and two operand bytes
    VMT_WriteModule("hostile", image);
    EXPECT_EQ("VM_PrepareInterpreter: pc > header->codeLength",
              Test_FatalText([] { VM_Create("hostile", VMT_SystemCalls, VMI_INTERPRETED); }));
}

TEST_F(VmTest, ModuleAddresses) {
    VMT_WriteModule("addr", EchoImage());
    vm_t *vm = VM_Create("addr", VMT_SystemCalls, VMI_INTERPRETED);
    ASSERT_TRUE(vm);
    // VM_ArgPointer, VM_CheckRange and VM_ArgString take no module and work on the current one, so
    // a call has to come first.
    VM_Call(vm, 0);  // vm is now the current module
    byte *image = vm->dataImage;
    const int32_t size = vm->dataMask + 1;

    EXPECT_EQ(NULL, VM_ArgPointer(0));
    EXPECT_EQ(image + 16, VM_ArgPointer(16));
    // With an image of 8192 bytes, 8208 & 8191 is 16.
    EXPECT_EQ(image + 16, VM_ArgPointer(size + 16)) << "wraps by the mask";
    EXPECT_EQ(image + 16, VM_ExplicitArgPointer(vm, 16));

    EXPECT_EQ(image + 16, VM_CheckRange(16, 4, 4));
    // Two elements of 4 bytes from size - 8 end exactly at the image's end, which is still in
    // range; the first bad case asks for a third.
    EXPECT_EQ(image + size - 8, VM_CheckRange(size - 8, 2, 4));
    struct rangeCase_t {
        int32_t addr, count, elementSize;
    };
    // The large counts are chosen for their products in 32 bits: 0x40000000 * 4 wraps to 0 and
    // 0x7fffffff * 0x7fffffff to 1, both of which would look like tiny ranges. Negative addresses,
    // counts and element sizes are refused too.
    const rangeCase_t badRanges[] = {{size - 8, 3, 4}, {size, 1, 1}, {-4, 1, 1}, {16, -1, 4},
                                     {16, 0x40000000, 4}, {16, 0x7fffffff, 0x7fffffff}, {4, 1, -1}};
    for (const rangeCase_t &c : badRanges) {
        std::string text = Test_DropText([&] { VM_CheckRange(c.addr, c.count, c.elementSize); });
        // Finding the text at position 0 checks the start of the message and leaves the rest of it
        // open.
        EXPECT_EQ(0u, text.find("VM_CheckRange: addr passed ")) << c.addr << " " << c.count << " " << c.elementSize
                                                                 << ": " << text;
    }

    EXPECT_STREQ("text", VM_ArgString(16));
    memset(image + size - 4, 'x', 4);
    memset(image + size, 0, VM_IMAGE_SLACK);  // a terminator past the image's end does not count
    EXPECT_EQ(0u, Test_DropText([&] { VM_ArgString(size - 4); }).find("VM_ArgString: addr passed a text"));
    // 8196 is refused, not wrapped as VM_ArgPointer would do. Wrapped, it would be address 4,
    // where the data word 2 reads as a short terminated string and no error would follow.
    EXPECT_EQ(0u, Test_DropText([&] { VM_ArgString(size + 4); }).find("VM_ArgString: addr passed a text"));
}

// A pak member only inflates forwards; the file system treats any other seek as the engine's own
// mistake and ends the program, so a module's request must stop short of it.
TEST_F(VmTest, ModuleSeeksInAPakMemberGoForwardsOnly) {
    VMT_WriteModule("seeker", EchoImage());
    std::string text = "0123456789";
    ASSERT_TRUE(WW_WriteFile(Test_BootGameDir() + "/vmseek.pk3",
                             WW_WriteZip({{"seek/member.txt", std::vector<uint8_t>(text.begin(), text.end()), true}})));
    // The pak was written after the boot, so the file system is restarted to find it. This comes
    // before the open, since a restart closes open handles.
    FS_Restart(0);
    vm_t *vm = VM_Create("seeker", VMT_SystemCalls, VMI_INTERPRETED);
    ASSERT_TRUE(vm != NULL);
    fileHandle_t f = 0;
    ASSERT_EQ(10, VM_FOpenFile(vm, "seek/member.txt", &f, FS_READ));
    EXPECT_EQ(4, VM_FSeek(vm, f, 4, FS_SEEK_SET));
    // Zeroed and one byte longer than the read, so the two characters end as a string.
    char buf[3] = {};
    EXPECT_EQ(2, VM_FRead(vm, buf, 2, f));
    EXPECT_STREQ("45", buf);
    // The read left the position at 6, so -1 from there goes back to 5.
    EXPECT_EQ("VM_FSeek: seeker can only seek forwards in a pak member",
              Test_DropText([&] { VM_FSeek(vm, f, -1, FS_SEEK_CUR); }));
    // The end, 10, lies ahead of position 6, yet a seek measured from the end is refused as well.
    EXPECT_EQ("VM_FSeek: seeker can only seek forwards in a pak member",
              Test_DropText([&] { VM_FSeek(vm, f, 0, FS_SEEK_END); }));
    VM_Free(vm);
}

TEST_F(VmTest, ModulesUseOnlyTheirOwnFiles) {
    VMT_WriteModule("files", EchoImage());
    VMT_WriteModule("other", EchoImage());
    vm_t *vm = VM_Create("files", VMT_SystemCalls, VMI_INTERPRETED);
    vm_t *other = VM_Create("other", VMT_SystemCalls, VMI_INTERPRETED);
    ASSERT_TRUE(vm && other);

    fileHandle_t mine = 0, engine = FS_FOpenFileWrite("engine.txt");
    ASSERT_NE(0, engine);
    // Handle numbers are used again after a close. The generation tells one opening from the next,
    // so FS_HandleIsStill can show that this very opening is still there.
    uint32_t engineOpening = FS_HandleGeneration(engine);
    EXPECT_EQ(0, VM_FOpenFile(vm, "module.txt", &mine, FS_WRITE));
    ASSERT_NE(0, mine);
    uint32_t mineOpening = FS_HandleGeneration(mine);
    EXPECT_TRUE(VM_OwnsFile(vm, mine));
    EXPECT_EQ(5, VM_FWrite(vm, "hello", 5, mine));

    const char *calls[] = {"VM_FWrite", "VM_FRead", "VM_FSeek", "VM_FCloseFile"};
    // The engine's open file, then three numbers that are no module's file: 0, a negative one and
    // the first past the handle table. Every call must refuse them before it touches a file.
    for (fileHandle_t f : {engine, (fileHandle_t)0, (fileHandle_t)-1, (fileHandle_t)MAX_FILE_HANDLES}) {
        for (const char *call : calls) {
            std::string text = Test_DropText([&] {
                char buf[4];
                // Comparing pointers is enough here, because call is copied from the calls array
                // itself.
                if (call == calls[0]) VM_FWrite(vm, "x", 1, f);
                if (call == calls[1]) VM_FRead(vm, buf, 1, f);
                if (call == calls[2]) VM_FSeek(vm, f, 0, FS_SEEK_SET);
                if (call == calls[3]) VM_FCloseFile(vm, f);
            });
            EXPECT_EQ(std::string(call) + ": files does not own file handle " + std::to_string(f), text);
        }
    }
    EXPECT_EQ("VM_FCloseFile: other does not own file handle " + std::to_string(mine),
              Test_DropText([&] { VM_FCloseFile(other, mine); }));
    // The refused VM_FCloseFile calls above included this handle; it must have stayed open.
    EXPECT_TRUE(FS_HandleIsStill(engine, engineOpening));

    // freeing the module closes what it left open, and only that
    VM_Free(vm);
    EXPECT_FALSE(FS_HandleIsStill(mine, mineOpening));
    EXPECT_TRUE(FS_HandleIsStill(engine, engineOpening));
    FS_FCloseFile(engine);
    EXPECT_EQ("hello", Test_ReadFile(Test_BootGameDir() + "/module.txt"));

    // a handle the file system closed under the module (as a restart does) and gave to another
    // open is no longer the module's
    fileHandle_t gone = 0;
    EXPECT_EQ(0, VM_FOpenFile(other, "gone.txt", &gone, FS_WRITE));
    FS_FCloseFile(gone);
    fileHandle_t reused = FS_FOpenFileWrite("reused.txt");
    // The case depends on the file system giving out the same number again. With equal numbers,
    // ownership can be told from the opening alone.
    ASSERT_EQ(gone, reused);
    uint32_t reusedOpening = FS_HandleGeneration(reused);
    EXPECT_FALSE(VM_OwnsFile(other, reused));
    EXPECT_EQ("VM_FWrite: other does not own file handle " + std::to_string(reused),
              Test_DropText([&] { VM_FWrite(other, "x", 1, reused); }));

    // the table of a module's files is bounded
    for (int i = 0; i < MAX_VM_FILES; i++) {
        // All MAX_VM_FILES opens succeed although gone.txt was opened before them and not closed
        // through the module, so its stale entry must not use up a place.
        fileHandle_t f = 0;
        EXPECT_EQ(0, VM_FOpenFile(other, va("many%d.txt", i), &f, FS_WRITE));
    }
    // Starts at 1 so that the 0 written on refusal can be seen. The file must not exist either:
    // the table is checked before anything is created.
    fileHandle_t refused = 1;
    EXPECT_EQ(-1, VM_FOpenFile(other, "toomany.txt", &refused, FS_WRITE));
    EXPECT_EQ(0, refused);
    EXPECT_FALSE(Test_FileExists(Test_BootGameDir() + "/toomany.txt"));
    VM_Free(other);
    // The module once held this handle number, but freeing it must close just the openings that
    // are still its own.
    EXPECT_TRUE(FS_HandleIsStill(reused, reusedOpening));
    FS_FCloseFile(reused);
}

TEST_F(VmTest, RestartReloadsTheDataOnly) {
    VMT_WriteModule("restart", EchoImage(true));
    vm_t *vm = VM_Create("restart", VMT_SystemCalls, VMI_INTERPRETED);
    ASSERT_TRUE(vm);
    ((int32_t *)vm->dataImage)[0] = 99;
    // Byte 5000 lies past the data and the literals, so the file has no content for it and the
    // restart has to zero it.
    vm->dataImage[5000] = 1;
    EXPECT_EQ(vm, VM_Restart(vm));
    EXPECT_EQ(1, ((int32_t *)vm->dataImage)[0]);
    EXPECT_EQ(0, vm->dataImage[5000]);
    EXPECT_EQ(2, VM_Call(vm, 1, 1));

    // a file laid out otherwise than the loaded one would overrun the memory it was given
    std::string bigger = EchoImage(true);
    // Raises the bss length to 1 MiB, which needs an image of 2 MiB where the loaded module has
    // 8192 bytes.
    Put32(&bigger, 28, 1 << 20);
    VMT_WriteModule("restart", bigger);
    EXPECT_EQ("VM_Restart failed.\n", Test_DropText([&] { VM_Restart(vm); }));
}

TEST_F(VmTest, SymbolsAndCommands) {
    std::string map;
    std::string image = EchoImage(false, &map);
    // The added line has a segment and a value but no name. It draws the warning and is left out,
    // so the count stays at 2.
    VMT_WriteModule("syms", image, map + "0 zz\n");
    vm_t *vm = VM_Create("syms", VMT_SystemCalls, VMI_INTERPRETED);
    ASSERT_TRUE(vm);
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("WARNING: incomplete line at end of file\n")) << out;
    EXPECT_NE(std::string::npos, out.find("2 symbols parsed from vm/syms.map\n")) << out << map;
    int helper = VM_SymbolToValue(vm, "helper");
    EXPECT_GT(helper, 0);
    // 0 is also the value of vmMain, so the result alone does not tell a missing symbol from the
    // first procedure.
    EXPECT_EQ(0, VM_SymbolToValue(vm, "absent"));
    EXPECT_STREQ("vmMain", VM_ValueToSymbol(vm, 0));
    // A value inside a procedure is named after the nearest symbol at or below it, with the
    // distance in decimal.
    EXPECT_STREQ("vmMain+3", VM_ValueToSymbol(vm, 3));
    EXPECT_STREQ("helper", VM_ValueToSymbol(vm, helper));
    EXPECT_STREQ("helper+10", VM_ValueToSymbol(vm, helper + 10));

    VMT_WriteModule("nosyms", EchoImage());
    Cvar_Set("developer", "0");
    vm_t *plain = VM_Create("nosyms", VMT_SystemCalls, VMI_INTERPRETED);
    // Set back before the assertion, which leaves the test on failure and would otherwise keep
    // developer at 0 for the tests that follow.
    Cvar_Set("developer", "1");
    ASSERT_TRUE(plain);
    EXPECT_STREQ("NO SYMBOLS", VM_ValueToSymbol(plain, 0));

    Sys_StubTakeOutput();
    Cmd_ExecuteString("vminfo");
    // The data length shown is the rounded image size, 8192, not the length in the file's header.
    EXPECT_EQ(va("Registered virtual machines:\nsyms : interpreted\n    code length : %7i\n"
                 "    table length: %7i\n    data length : %7i\nnosyms : interpreted\n"
                 "    code length : %7i\n    table length: %7i\n    data length : %7i\n",
                 vm->codeLength, vm->instructionOffsetsSize, 8192, plain->codeLength,
                 plain->instructionOffsetsSize, 8192),
              Sys_StubTakeOutput());

    // vmprofile is given no module name; this call makes syms the module run last, and the rows
    // below are its symbols.
    VM_Call(vm, 0);
    Cmd_ExecuteString("vmprofile");
    out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find(" 0%         0 vmMain\n")) << out;
    EXPECT_NE(std::string::npos, out.find(" 0%         0 helper\n")) << out;
    // The total line is 20 characters with its newline, so it must be the last thing printed.
    EXPECT_EQ(out.size() - 20, out.find("            0 total\n")) << out;
}

TEST_F(VmTest, TestModuleAsBytecode) {
    for (vmInterpret_t mode : {VMI_INTERPRETED, VMI_COMPILED}) for (bool ver2 : {false, true}) {
        std::string image, map;
        ASSERT_TRUE(TestMod_WriteBytecode(&image, &map, ver2));
        VMT_WriteModule("testmod", image, map);
        vm_t *vm = VM_Create("testmod", TestMod_SystemCalls, mode);
        ASSERT_TRUE(vm);
        EXPECT_EQ(mode == VMI_COMPILED, vm->compiled);
        Sys_StubAdvanceClock(1000);  // the drop errors of the runs are no burst
        // The vm of the round before has been freed, so the shared record must point to the new
        // one before any call is made.
        TestMod_Run().vm = vm;
        TestMod_ExpectOracle(vm);
        TestMod_ExpectDropCrossesTheModule(vm);
        // All four rounds use one name, and VM_Create returns a loaded module of that name as it
        // is. Without this the later rounds would run the first round's module again, in its mode
        // and header version.
        VM_Free(vm);
    }
}

}  // namespace
