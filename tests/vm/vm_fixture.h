// Helpers of the virtual machine's tests: the engine booted once in a base folder of its own,
// modules written there by the assembler, and a system-call handler that logs what modules ask.
#pragma once

#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_boot.h"
#include "tests/support/sys_stub.h"
#include "tests/support/test_errors.h"
#include "tools/vmasm/vm_asm.h"
#include "vm/vm_local.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// System calls of the test handler.
enum {
    VMT_TRAP_PRINT = 0,   // args[1] text
    VMT_TRAP_NESTED = 1,  // VM_Call(the caller, args[1], args[2])
    VMT_TRAP_DROP = 2,    // raises a drop error
    VMT_TRAP_SUM = 3,     // args[1] + args[2] + args[3], wrapping
    VMT_TRAP_POKE = 4     // writes args[2] at module address args[1]: the handler changing module memory
};

struct vmTestLog_t {
    std::vector<std::vector<int32_t>> calls;  // call number and the first three arguments
    std::string printed;
};

inline vmTestLog_t &VMT_Log(void) {
    static vmTestLog_t log;
    return log;
}

inline int32_t VMT_SystemCalls(int32_t *args) {
    VMT_Log().calls.push_back({args[0], args[1], args[2], args[3]});
    switch (args[0]) {
    case VMT_TRAP_PRINT: VMT_Log().printed += VM_ArgString(args[1]); return 11;
    case VMT_TRAP_NESTED: return VM_Call(currentVM, args[1], args[2]);
    case VMT_TRAP_DROP: Com_Error(ERR_DROP, "VMT_TRAP_DROP %d", args[1]);
    case VMT_TRAP_SUM: return (int32_t)((uint32_t)args[1] + (uint32_t)args[2] + (uint32_t)args[3]);
    case VMT_TRAP_POKE: {
        int32_t *p = (int32_t *)VM_CheckRange(args[1], 1, 4);
        memcpy(p, &args[2], 4);
        return 0;
    }
    default: Com_Error(ERR_DROP, "Bad test system trap: %ld", (long)args[0]);
    }
}

inline void VMT_Boot(void) {
    static bool clockSet;
    if (!clockSet) {
        Sys_StubSetClock(1000000);  // scripted, so that expected errors never count as a burst
        clockSet = true;
    }
    // one base folder per test program: they run side by side
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    Test_Boot(test ? test->test_suite_name() : "vm", "// the virtual machine's tests\n", NULL, "");
    Test_ClearFatal();
    std::filesystem::create_directories(Test_BootGameDir() + "/vm");
}

inline void VMT_WriteModule(const std::string &name, const std::string &image, const std::string &map = "") {
    VMT_Boot();
    Test_WriteFile(Test_BootGameDir() + "/vm/" + name + ".vvm", image);
    std::string mapPath = Test_BootGameDir() + "/vm/" + name + ".map";
    if (map.empty()) {
        std::filesystem::remove(mapPath);
    } else {
        Test_WriteFile(mapPath, map);
    }
}

// Writes the assembled module and loads it (interpreted by default); fails the test when
// assembling fails.
inline vm_t *VMT_Load(const std::string &name, vmAsm_t *a, bool ver2 = false, bool withMap = false,
                      vmInterpret_t mode = VMI_INTERPRETED) {
    std::string image, map;
    EXPECT_TRUE(Asm_Write(a, &image, &map, ver2)) << a->error;
    VMT_WriteModule(name, image, withMap ? map : "");
    vm_t *vm = VM_Create(name.c_str(), VMT_SystemCalls, mode);
    EXPECT_TRUE(vm != NULL);
    return vm;
}
