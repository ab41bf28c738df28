// Running the test module through the virtual machine and comparing every command with the C++
// oracle of testmod.h; shared by the native-module tests of both builds. A negative fib asked for
// by TESTMOD_NESTED is a drop error raised inside the handler, under the module's frames.
#pragma once

#include "testmod.h"
#include "vm/vm.h"

#include <gtest/gtest.h>

#include <string>

struct testModRun_t {
    vm_t *vm;
    std::string printed;  // what TESTMOD_TRAP_PRINT received
};

inline testModRun_t &TestMod_Run(void) {
    static testModRun_t run;
    return run;
}

inline int32_t TestMod_SystemCalls(int32_t *args) {
    switch (args[0]) {
    case TESTMOD_TRAP_PRINT:
        TestMod_Run().printed += (const char *)VM_ArgPointer(args[1]);
        return 11;
    case TESTMOD_TRAP_NESTED:
        if (args[1] < 0) Com_Error(ERR_DROP, "testmod asked for fib(%d)", (int)args[1]);
        return VM_Call(TestMod_Run().vm, TESTMOD_FIB, args[1]);
    }
    Com_Error(ERR_DROP, "Bad test system trap: %d", (int)args[0]);
}

// Every command of a freshly loaded module against the oracle.
inline void TestMod_ExpectOracle(vm_t *vm) {
    testModImage_t oracle;
    TestMod_InitImage(&oracle);
    EXPECT_EQ(TestMod_Checksum(&oracle), VM_Call(vm, TESTMOD_CHECKSUM));
    for (int32_t n : {0, 1, 2, 10, 20}) EXPECT_EQ(TestMod_Fib(n), VM_Call(vm, TESTMOD_FIB, n)) << n;
    for (int32_t n : {0, 1, 2, 7, 1000}) {
        float f = TestMod_Float(n);
        int32_t bits;
        memcpy(&bits, &f, sizeof(bits));
        EXPECT_EQ(bits, VM_Call(vm, TESTMOD_FLOAT, n)) << n;
    }
    const int32_t sorts[][2] = {{1, 0}, {7, 123}, {TESTMOD_SORT_MAX, -5}, {100, 99}};
    for (const auto &c : sorts) {
        EXPECT_EQ(TestMod_Sort(&oracle, c[0], c[1]), VM_Call(vm, TESTMOD_SORT, c[0], c[1])) << c[0];
    }
    EXPECT_EQ(TestMod_Checksum(&oracle), VM_Call(vm, TESTMOD_CHECKSUM));

    TestMod_Run().printed.clear();
    EXPECT_EQ(11, VM_Call(vm, TESTMOD_PRINT));
    EXPECT_EQ(TESTMOD_TEXT, TestMod_Run().printed);
    EXPECT_EQ(TestMod_Fib(12) + 1, VM_Call(vm, TESTMOD_NESTED, 12));
}

// The drop error reaches the caller, leaves no foreign call behind, and the module still runs.
inline void TestMod_ExpectDropCrossesTheModule(vm_t *vm) {
    bool caught = false;
    try {
        VM_Call(vm, TESTMOD_NESTED, -3);
    } catch (const comError_t &e) {
        caught = true;
        EXPECT_EQ(ERR_DROP, e.level);
    }
    EXPECT_TRUE(caught);
    EXPECT_STREQ("testmod asked for fib(-3)", com_errorMessage);
    EXPECT_EQ(nullptr, com_foreignCall);
    EXPECT_EQ(TestMod_Fib(10), VM_Call(vm, TESTMOD_FIB, 10));
}
