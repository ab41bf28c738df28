// Fuzzes loading a bytecode module: the header checks, the data image and jump targets, and the
// interpreter's decoding and the compiler's translation of the code, from a file in a base folder
// of its own. Bad headers end in the loader's fatal error (caught here); anything else that faults
// is a finding.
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
    for (const char *name : {"fuzz", "fuzzc"}) {
        FILE *f = fopen((fuzz_root + "/basev3/vm/" + name + ".vvm").c_str(), "wb");
        if (!f) return 0;
        fwrite(data, 1, size, f);
        fclose(f);
    }

    for (vmInterpret_t mode : {VMI_INTERPRETED, VMI_COMPILED}) {
        Sys_StubAdvanceClock(1000);  // never a burst: only bad input may end the program
        try {
            vm_t *vm = VM_Create(mode == VMI_COMPILED ? "fuzzc" : "fuzz", Fuzz_SystemCalls, mode);
            if (vm) {
                // what the loader accepted must describe memory it owns; compiled offsets are addresses
                if (vm->dataMask < 0 || ((vm->dataMask + 1) & vm->dataMask)) __builtin_trap();
                uintptr_t base = mode == VMI_COMPILED ? (uintptr_t)vm->code : 0;
                for (int i = 0; i < vm->instructionCount; i++) {
                    if ((uint32_t)vm->instructionOffsets[i] - (uint32_t)base >= (unsigned)vm->codeLength) __builtin_trap();
                }
                VM_Free(vm);
            }
        } catch (const testFatal_t &) {
            Test_ClearFatal();
        } catch (const comError_t &e) {
            if (e.level == ERR_FATAL) __builtin_trap();
            com_errorActive = false;
        }
    }
    Hunk_Clear();
    Sys_StubTakeOutput();
    return 0;
}
