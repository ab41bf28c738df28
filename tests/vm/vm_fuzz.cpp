// Fuzzes loading a bytecode module: the header checks, the data image and jump targets, and the
// interpreter's decoding of the code, from a file in a base folder of its own. Bad headers end in
// the loader's fatal error (caught here); anything else that faults is a finding.
// Seeds: tests/vm/vm_fuzz.seeds.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "vm/vm_local.h"

#include <stdio.h>
#include <filesystem>
#include <string>

static std::string fuzz_root;

static void Fuzz_Init(void) {
    if (!fuzz_root.empty()) return;
    fuzz_root = Test_StartFileSystem("vm_fuzz");
    std::filesystem::create_directories(fuzz_root + "/basev3/vm");
    VM_Init();
}

static int32_t Fuzz_SystemCalls(int32_t *args) { return args[0]; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    std::string path = fuzz_root + "/basev3/vm/fuzz.vvm";
    FILE *f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    Sys_StubAdvanceClock(1000);  // never a burst: only bad input may end the program
    try {
        vm_t *vm = VM_Create("fuzz", Fuzz_SystemCalls, VMI_INTERPRETED);
        if (vm) {
            // what the loader accepted must describe memory it owns
            if (vm->dataMask < 0 || ((vm->dataMask + 1) & vm->dataMask)) __builtin_trap();
            for (int i = 0; i < vm->instructionCount; i++) {
                if ((unsigned)vm->instructionOffsets[i] >= (unsigned)vm->codeLength) __builtin_trap();
            }
            VM_Free(vm);
        }
    } catch (const testFatal_t &) {
        Test_ClearFatal();
    } catch (const comError_t &e) {
        if (e.level == ERR_FATAL) __builtin_trap();
        com_errorActive = false;
    }
    Hunk_Clear();
    Sys_StubTakeOutput();
    return 0;
}
