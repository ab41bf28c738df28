// The test client modules on their own, each kind (native, interpreted, compiled) driven through
// the virtual machine against a stand-in system-call handler: every kind must print the lines that
// clmod.h gives for the answers it got, and make the same calls.
#include "tests/client/clmod.h"
#include "tests/client/clmod_bytecode.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"
#include "vm/vm.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// == the stand-in: what a module asked for, and what it is answered

struct clmtFake_t {
    std::string printed;
    std::vector<int> catchers;  // UI_KEY_SETCATCHER values, in order
    std::vector<int> commandsAsked;
    std::vector<int> cmdsAsked;
    int32_t snapNum = 0, snapTime = 0;
    bool snapValid = true;
    int serverCommandSequence = 0;
    int cmdNumber = 0;
    signed char forwardMove = 0;
};

static clmtFake_t clmt;

static int32_t CLMT_UICalls(int32_t *args) {
    switch (args[0]) {
    case UI_PRINT: clmt.printed += VM_ArgString(args[1]); return 0;
    case UI_KEY_SETCATCHER: clmt.catchers.push_back(args[1]); return 0;
    default: ADD_FAILURE() << "ui call " << args[0]; return 0;
    }
}

static int32_t CLMT_CGameCalls(int32_t *args) {
    switch (args[0]) {
    case CG_PRINT: clmt.printed += VM_ArgString(args[1]); return 0;
    case CG_GETCURRENTSNAPSHOTNUMBER:
        *(int32_t *)VM_CheckRange(args[1], 1, 4) = clmt.snapNum;
        *(int32_t *)VM_CheckRange(args[2], 1, 4) = clmt.snapTime;
        return 0;
    case CG_GETSNAPSHOT: {
        if (!clmt.snapValid) return 0;
        snapshot_t *s = (snapshot_t *)VM_CheckRange(args[2], 1, (int32_t)sizeof(snapshot_t));
        memset(s, 0, sizeof(*s));
        s->serverTime = 1000 + 50 * args[1];
        s->numEntities = args[1] % 7;
        s->serverCommandSequence = clmt.serverCommandSequence;
        return 1;
    }
    case CG_GETSERVERCOMMAND:
        clmt.commandsAsked.push_back(args[1]);
        return args[1] % 2;
    case CG_GETCURRENTCMDNUMBER: return clmt.cmdNumber;
    case CG_GETUSERCMD: {
        clmt.cmdsAsked.push_back(args[1]);
        usercmd_t *c = (usercmd_t *)VM_CheckRange(args[2], 1, (int32_t)sizeof(usercmd_t));
        memset(c, 0, sizeof(*c));
        c->forwardMove = clmt.forwardMove;
        return 1;
    }
    default: ADD_FAILURE() << "cgame call " << args[0]; return 0;
    }
}

// The oracle: a line as clmod.h formats it.
static std::string CLMT_Line(int text, std::vector<int32_t> values) {
    char line[256];
    CLM_FormatLine(line, sizeof(line), clm_texts[text], values.data(), (int)values.size());
    return line;
}

class ClientModule : public ::testing::TestWithParam<vmInterpret_t> {
protected:
    static void SetUpTestSuite() {
        Sys_StubSetClock(1000000);
        Test_Boot("clmod", "// the test client modules' tests\n", NULL, "");
        ASSERT_TRUE(CLM_WriteModules(Test_BootGameDir()));
    }
    void SetUp() override {
        Test_ClearFatal();
        clmt = clmtFake_t();
    }
    void TearDown() override {
        if (vm_) VM_Free(vm_);
    }
    void Load(const char *name, vmSystemCall_t calls) {
        vm_ = VM_Create(name, calls, GetParam());
        ASSERT_NE(nullptr, vm_);
        EXPECT_EQ(GetParam() == VMI_NATIVE, VM_IsNative(vm_));
        Sys_StubTakeOutput();
    }
    vm_t *vm_ = NULL;
};

TEST_P(ClientModule, MenuModuleAnswersItsEntries) {
    Load("ui", CLMT_UICalls);
    EXPECT_EQ(UI_API_VERSION, VM_Call(vm_, UI_GETAPIVERSION));
    VM_Call(vm_, UI_INIT, 1);
    VM_Call(vm_, UI_SET_ACTIVE_MENU, UIMENU_MAIN);
    VM_Call(vm_, UI_REFRESH, 5000);  // an entry it does not know does nothing
    VM_Call(vm_, UI_SET_ACTIVE_MENU, UIMENU_NONE);
    VM_Call(vm_, UI_SHUTDOWN);
    EXPECT_EQ(CLMT_Line(CLM_T_UI_INIT, {1}) + CLMT_Line(CLM_T_UI_MENU, {UIMENU_MAIN}) +
                  CLMT_Line(CLM_T_UI_MENU, {UIMENU_NONE}) + CLMT_Line(CLM_T_UI_SHUTDOWN, {}),
              clmt.printed);
    EXPECT_EQ((std::vector<int>{CLM_KEYCATCHER_UI, 0}), clmt.catchers);
}

TEST_P(ClientModule, GameModuleDrawsEachNewSnapshotOnce) {
    Load("cgame", CLMT_CGameCalls);
    VM_Call(vm_, CG_INIT, 7, 3, 2);
    std::string expected = CLMT_Line(CLM_T_CG_INIT, {7, 3, 2});

    // a snapshot listing commands 4 and 5 (3 was handed over at init), no user command yet
    clmt.snapNum = 10, clmt.snapTime = 1500, clmt.serverCommandSequence = 5;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1490, 0, 0);
    expected += CLMT_Line(CLM_T_CG_COMMAND, {4, 0}) + CLMT_Line(CLM_T_CG_COMMAND, {5, 1}) +
                CLMT_Line(CLM_T_CG_DRAW, {1490, 10, 1500, 3, 0});
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1510, 0, 0);  // the same snapshot: nothing

    // a snapshot the client no longer has is skipped; the next one is drawn with the newest
    // command's (negative) forward move
    clmt.snapNum = 11, clmt.snapValid = false;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1540, 0, 0);
    clmt.snapNum = 12, clmt.snapValid = true, clmt.cmdNumber = 40, clmt.forwardMove = -64;
    VM_Call(vm_, CG_DRAW_ACTIVE_FRAME, 1600, 0, 0);
    expected += CLMT_Line(CLM_T_CG_DRAW, {1600, 12, 1600, 5, -64});

    VM_Call(vm_, CG_SHUTDOWN);
    expected += CLMT_Line(CLM_T_CG_SHUTDOWN, {});
    EXPECT_EQ(expected, clmt.printed);
    EXPECT_EQ((std::vector<int>{4, 5}), clmt.commandsAsked);
    EXPECT_EQ(std::vector<int>{40}, clmt.cmdsAsked);
}

static std::string CLMT_KindName(const ::testing::TestParamInfo<vmInterpret_t> &info) {
    static const char *const names[] = {"Native", "Interpreted", "Compiled"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Kinds, ClientModule, ::testing::Values(VMI_NATIVE, VMI_INTERPRETED, VMI_COMPILED),
                         CLMT_KindName);
