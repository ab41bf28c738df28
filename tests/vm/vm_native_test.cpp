// The virtual machine's native path over the stand-in loader: the test module (testmod_native.cpp,
// linked in and registered as "testmod") loaded, called against the oracle, restarted and freed
// as a library would be; the Windows build runs the same module as testmodx86.dll.
#include "tests/support/core_fixture.h"
#include "tests/support/sys_dll.h"
#include "tests/vm/testmod_check.h"

class VmNative : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Test_InitCore();
        VM_Init();
    }
    void SetUp() override {
        vm_ = TestMod_Run().vm = VM_Create("testmod", TestMod_SystemCalls, VMI_NATIVE);
        ASSERT_NE(nullptr, vm_);
        ASSERT_TRUE(VM_IsNative(vm_));
        EXPECT_EQ(1, Sys_StubLoadedDlls());
    }
    void TearDown() override {
        if (vm_) VM_Free(vm_);
        EXPECT_EQ(0, Sys_StubLoadedDlls());
    }
    vm_t *vm_ = NULL;
};

TEST_F(VmNative, EveryCommandMatchesTheOracle) { TestMod_ExpectOracle(vm_); }

// The module is built without unwind data: only the foreign-call bridge can carry the error over.
TEST_F(VmNative, DropErrorInTheHandlerReachesTheCaller) { TestMod_ExpectDropCrossesTheModule(vm_); }

// A restarted native module is loaded afresh: one library held, its image initialised again.
TEST_F(VmNative, RestartLoadsTheLibraryAgain) {
    testModImage_t fresh;
    TestMod_InitImage(&fresh);
    VM_Call(vm_, TESTMOD_SORT, 50, 7);
    EXPECT_NE(TestMod_Checksum(&fresh), VM_Call(vm_, TESTMOD_CHECKSUM));
    vm_ = TestMod_Run().vm = VM_Restart(vm_);
    ASSERT_NE(nullptr, vm_);
    EXPECT_TRUE(VM_IsNative(vm_));
    EXPECT_EQ(1, Sys_StubLoadedDlls());
    EXPECT_EQ(TestMod_Checksum(&fresh), VM_Call(vm_, TESTMOD_CHECKSUM));
}
