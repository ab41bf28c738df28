// The difference suite's one program: a generated module (tools/vmgen) run interpreted and
// compiled with the same calls; both engines must give the same results, errors, data image,
// system calls, printed text and break count. Shared by the compiler's tests and its benchmark.
#pragma once

#include "tests/vm/vm_fixture.h"
#include "tools/vmgen/vm_gen.h"

#include <stdio.h>

struct vmDiffRun_t {
    int32_t result = 0;
    std::string error;  // the drop error's text, "" when the call returned
    std::string image;
    std::vector<std::vector<int32_t>> calls;
    std::string printed;
    int32_t breaks = 0;
};

inline std::vector<vmDiffRun_t> VMT_RunGenerated(const std::string &name, const std::string &image, vmInterpret_t mode) {
    std::vector<vmDiffRun_t> runs;
    VMT_WriteModule(name, image);
    vm_t *vm = VM_Create(name.c_str(), VMT_SystemCalls, mode);
    if (!vm) return runs;
    const int32_t calls[][3] = {{0, 0, 0}, {0, 5, -3}, {0, INT32_MIN, 77}, {1, 12, 0}};
    for (const auto &c : calls) {
        vmDiffRun_t run;
        VMT_Log() = vmTestLog_t();
        Sys_StubTakeOutput();
        Sys_StubAdvanceClock(1000);  // errors of the runs are no burst
        try {
            run.result = VM_Call(vm, c[0], c[1], c[2]);
        } catch (const comError_t &) {
            run.error = com_errorMessage;
        }
        run.image.assign((const char *)vm->dataImage, (size_t)vm->dataMask + 1);
        run.calls = VMT_Log().calls;
        run.printed = Sys_StubTakeOutput();
        run.breaks = vm->breakCount;
        runs.push_back(run);
    }
    VM_Free(vm);
    return runs;
}

// "" when both engines agree on the module of seed, else the first difference.
inline std::string VMT_Difference(uint32_t seed) {
    vmAsm_t a;
    const vmGenTraps_t traps = {VMT_TRAP_SUM, VMT_TRAP_NESTED, VMT_TRAP_POKE};
    VMGen_Module(&a, seed, &traps);
    std::string image, map;
    // every fourth without the jump-target table: its switches jump where the compiler knows nothing
    if (!Asm_Write(&a, &image, &map, seed % 4 != 0)) return "the module did not assemble: " + a.error;
    Hunk_SetMark();  // thousands of modules come and go: their hunk memory with them
    std::vector<vmDiffRun_t> in = VMT_RunGenerated("geni", image, VMI_INTERPRETED);
    std::vector<vmDiffRun_t> co = VMT_RunGenerated("genc", image, VMI_COMPILED);
    Hunk_ClearToMark();
    if (in.size() != co.size() || in.empty()) return "a module did not load";
    for (size_t i = 0; i < in.size(); i++) {
        char text[64];
        snprintf(text, sizeof(text), "seed %u call %d: ", seed, (int)i);
        const std::string where = text;
        if (in[i].error != co[i].error) return where + ("error \"" + in[i].error + "\" compiled \"" + co[i].error + "\"");
        if (in[i].result != co[i].result)
            return where + ("result " + std::to_string(in[i].result) + " compiled " + std::to_string(co[i].result));
        if (in[i].image != co[i].image) {
            size_t at = 0;
            while (in[i].image[at] == co[i].image[at]) at++;
            return where + ("image differs at " + std::to_string(at));
        }
        if (in[i].calls != co[i].calls) return where + "system calls differ";
        if (in[i].printed != co[i].printed) return where + ("printed \"" + in[i].printed + "\" compiled \"" + co[i].printed + "\"");
        if (in[i].breaks != co[i].breaks) return where + "break counts differ";
    }
    return "";
}
