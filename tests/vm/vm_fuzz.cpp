// Fuzzes loading and running a bytecode module: the header checks, the data image and jump
// targets, the interpreter's decoding and the compiler's translation of the code, then a few calls
// of every module both engines accept, run interpreted and compiled for a bounded number of
// instructions with the system calls answered by a logging fake. Both engines must end alike: the
// same result, data image, system calls, printed text and break count, or the same error. Bad
// headers end in the loader's fatal error (caught here); anything else that faults is a finding.
// Seeds: tests/vm/vm_fuzz.seeds.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "vm/vm_local.h"

#include <stdio.h>
#include <stdlib.h>
#include <filesystem>
#include <string>
#include <vector>

// Instructions an interpreted call may run. Compiled code counts block entries and checked
// instructions instead: at most two per instruction it runs (a block whose check fails enters its
// first instruction checked), each covering at most VM_COMPILED_BLOCK instructions.
#define FUZZ_BUDGET 20000
#define FUZZ_COMPILED_BUDGET (4 * FUZZ_BUDGET)  // room for every instruction of a pair run as one
#define FUZZ_LONG_BUDGET (VM_COMPILED_BLOCK * FUZZ_COMPILED_BUDGET + 64)

static std::string fuzz_root;

static void Fuzz_Init(void) {
    if (!fuzz_root.empty()) return;
    fuzz_root = Test_StartFileSystem("vm_fuzz");
    std::filesystem::create_directories(fuzz_root + "/basev3/vm");
    VM_Init();
    vm_testBudget = true;
}

// == the logging fake

enum {
    FUZZ_TRAP_NESTED = 1,  // VM_Call(the caller, args[1] & 3, args[2])
    FUZZ_TRAP_POKE = 2,    // the word args[2] at module address args[1]: the handler changing module memory
    FUZZ_TRAP_DROP = 3,    // a drop error
    FUZZ_TRAP_TEXT = 4,    // args[1] a text, logged
};

static std::vector<int32_t> fuzz_log;

static int32_t Fuzz_SystemCalls(int32_t *args) {
    int32_t number = args[0];
    fuzz_log.insert(fuzz_log.end(), {number, args[1], args[2], args[3]});
    switch (number) {
    case FUZZ_TRAP_NESTED: return VM_Call(currentVM, args[1] & 3, args[2]);
    case FUZZ_TRAP_POKE: memcpy(VM_CheckRange(args[1], 1, 4), &args[2], 4); return 0;
    case FUZZ_TRAP_DROP: Com_Error(ERR_DROP, "fuzz trap %d", args[1]);
    case FUZZ_TRAP_TEXT: {
        const char *text = VM_ArgString(args[1]);
        if (text) fuzz_log.insert(fuzz_log.end(), text, text + strlen(text));
        return (int32_t)(text ? strlen(text) : 0);
    }
    default: return (int32_t)((uint32_t)args[1] * 3u + (uint32_t)args[2] - (uint32_t)number);
    }
}

// == running

struct fuzzRun_t {
    int32_t result = 0;
    std::string error;  // "" when the call returned
    std::string image;
    std::vector<int32_t> log;
    std::string printed;
    int32_t breaks = 0;
    bool exhausted() const { return error.find("instruction budget exhausted") != std::string::npos; }
};

// One call from the image the module was loaded with.
static fuzzRun_t Fuzz_Run(vm_t *vm, const std::string &initial, int32_t budget, const int32_t *call) {
    memcpy(vm->dataImage, initial.data(), initial.size());
    vm->breakCount = 0;
    vm->budget = budget;
    fuzz_log.clear();
    Sys_StubTakeOutput();
    Sys_StubAdvanceClock(1000);  // never a burst: only bad input may end the program
    fuzzRun_t run;
    try {
        run.result = VM_Call(vm, call[0], call[1], call[2]);
    } catch (const comError_t &e) {
        if (e.level == ERR_FATAL) __builtin_trap();
        run.error = com_errorMessage;
        com_errorActive = false;
        // the two modules' names differ, and each engine reports an unbalanced end in its own words
        size_t name = run.error.find("fuzzc");
        if (name != std::string::npos) run.error.erase(name + 4, 1);
        if (run.error.compare(0, 26, "Interpreter error: opStack") == 0) run.error = "opStack corrupted in compiled code";
    }
    run.image = std::string((const char *)vm->dataImage, initial.size());
    run.log = fuzz_log;
    run.printed = Sys_StubTakeOutput();
    run.breaks = vm->breakCount;
    return run;
}

static void Fuzz_Agree(const fuzzRun_t &in, const fuzzRun_t &co, const int32_t *call) {
    const char *what = in.error != co.error ? "error" : !in.error.empty() ? NULL : in.result != co.result ? "result"
                       : in.image != co.image ? "image" : in.log != co.log ? "system calls"
                       : in.printed != co.printed ? "printed text" : in.breaks != co.breaks ? "break count" : NULL;
    if (!what && !in.error.empty() && (in.image != co.image || in.log != co.log)) what = "state before the error";
    if (!what) return;
    fprintf(stderr, "vm_fuzz: the engines differ in %s on call %d (%d, %d): interpreted \"%s\" %d, compiled \"%s\" %d\n",
            what, call[0], call[1], call[2], in.error.c_str(), in.result, co.error.c_str(), co.result);
    if (getenv("VM_FUZZ_DEBUG")) {  // for a finding run again: where the two differ
        for (size_t k = 0; k < in.image.size(); k++)
            if (in.image[k] != co.image[k]) fprintf(stderr, "image %zu: %02x %02x\n", k, (uint8_t)in.image[k], (uint8_t)co.image[k]);
        fprintf(stderr, "log in:");
        for (int32_t w : in.log) fprintf(stderr, " %d", w);
        fprintf(stderr, "\nlog co:");
        for (int32_t w : co.log) fprintf(stderr, " %d", w);
        fprintf(stderr, "\n");
    }
    __builtin_trap();
}

static void Fuzz_Compare(vm_t *in, vm_t *co) {
    static const int32_t calls[][3] = {{0, 0, 0}, {1, 5, -3}, {2, INT32_MIN, 77}};
    std::string initialIn((const char *)in->dataImage, (size_t)in->dataMask + 1 + VM_IMAGE_SLACK);
    std::string initialCo((const char *)co->dataImage, (size_t)co->dataMask + 1 + VM_IMAGE_SLACK);
    if (initialIn != initialCo) __builtin_trap();  // one file, one image
    for (const auto &call : calls) {
        fuzzRun_t i = Fuzz_Run(in, initialIn, FUZZ_BUDGET, call);
        fuzzRun_t c = Fuzz_Run(co, initialCo, FUZZ_COMPILED_BUDGET, call);
        if (!i.exhausted()) {
            Fuzz_Agree(i, c, call);
        } else if (!c.exhausted()) {
            // compiled ended within what an interpreted call runs with room: so must the interpreter
            Fuzz_Agree(Fuzz_Run(in, initialIn, FUZZ_LONG_BUDGET, call), c, call);
        }
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Fuzz_Init();
    for (const char *name : {"fuzz", "fuzzc"}) {
        FILE *f = fopen((fuzz_root + "/basev3/vm/" + name + ".vvm").c_str(), "wb");
        if (!f) return 0;
        fwrite(data, 1, size, f);
        fclose(f);
    }

    vm_t *vms[2] = {NULL, NULL};
    for (vmInterpret_t mode : {VMI_INTERPRETED, VMI_COMPILED}) {
        Sys_StubAdvanceClock(1000);
        try {
            vm_t *vm = VM_Create(mode == VMI_COMPILED ? "fuzzc" : "fuzz", Fuzz_SystemCalls, mode);
            if (vm) {
                // what the loader accepted must describe memory it owns; compiled offsets are addresses
                if (vm->dataMask < 0 || ((vm->dataMask + 1) & vm->dataMask)) __builtin_trap();
                uintptr_t base = mode == VMI_COMPILED ? (uintptr_t)vm->code : 0;
                for (int i = 0; i < vm->instructionCount; i++) {
                    if ((uint32_t)vm->instructionOffsets[i] - (uint32_t)base >= (unsigned)vm->codeLength) __builtin_trap();
                }
                vms[mode == VMI_COMPILED] = vm;
            }
        } catch (const testFatal_t &) {
            Test_ClearFatal();
        } catch (const comError_t &e) {
            if (e.level == ERR_FATAL) __builtin_trap();
            com_errorActive = false;
        }
    }
    // the compiler refuses what the interpreter skips (OP_NOP, values past the last opcode)
    if (vms[0] && vms[1]) Fuzz_Compare(vms[0], vms[1]);
    for (vm_t *vm : vms) VM_Free(vm);
    Hunk_Clear();
    Sys_StubTakeOutput();
    return 0;
}
