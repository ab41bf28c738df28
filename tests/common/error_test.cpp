// The error path: levels, the burst rule, the build-script rule, recursive errors, and carrying an
// error over frames that have no unwind data.
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/foreign_frames.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

class ErrorTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Test_ClearFatal();
        // Far from the previous error, so that the burst count starts again.
        Sys_StubSetClock(clock_ += 100000);
        Cvar_Set("com_buildScript", "0");
        Cvar_Set("com_errorMessage", "untouched");
        Sys_StubTakeOutput();
    }
    void TearDown() override { Test_ClearFatal(); }

    // The level that reached the recovery point, or -1 when the error was fatal.
    static int Raise(int level, const char *text) {
        try {
            Com_Error(level, "%s", text);
        } catch (const comError_t &e) {
            return e.level;
        } catch (const testFatal_t &) {
            return -1;
        }
        return -2;
    }

    static int clock_;
};
int ErrorTest::clock_;

TEST_F(ErrorTest, LevelsUnwindOrEndTheProgram) {
    EXPECT_EQ(ERR_DROP, Raise(ERR_DROP, "drop"));
    EXPECT_FALSE(com_errorActive);
    EXPECT_STREQ("drop", Cvar_VariableString("com_errorMessage"));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("********************\nERROR: drop\n"));

    Sys_StubAdvanceClock(1000);
    EXPECT_EQ(ERR_SERVERDISCONNECT, Raise(ERR_SERVERDISCONNECT, "server gone"));
    EXPECT_STREQ("server gone", Cvar_VariableString("com_errorMessage"));

    Sys_StubAdvanceClock(1000);
    EXPECT_EQ(ERR_DISCONNECT, Raise(ERR_DISCONNECT, "left"));
    EXPECT_STREQ("server gone", Cvar_VariableString("com_errorMessage"));
    EXPECT_STREQ("left", com_errorMessage);

    Sys_StubAdvanceClock(1000);
    EXPECT_EQ(-1, Raise(ERR_FATAL, "fatal"));
    Test_ClearFatal();
    Sys_StubAdvanceClock(1000);
    EXPECT_EQ(-1, Raise(77, "unknown level takes the fatal path"));
}

TEST_F(ErrorTest, BuildScriptMakesEveryErrorFatal) {
    Cvar_Set("com_buildScript", "1");
    EXPECT_EQ(-1, Raise(ERR_DROP, "drop"));
}

TEST_F(ErrorTest, FifthErrorOfABurstIsFatal) {
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(ERR_DROP, Raise(ERR_DROP, "again")) << i;
        Sys_StubAdvanceClock(10);
    }
    EXPECT_EQ(-1, Raise(ERR_DROP, "again"));
}

TEST_F(ErrorTest, SlowErrorsNeverBecomeFatal) {
    for (int i = 0; i < 10; i++) {
        EXPECT_EQ(ERR_DROP, Raise(ERR_DROP, "slow")) << i;
        Sys_StubAdvanceClock(100);
    }
}

TEST_F(ErrorTest, ErrorInsideTheErrorPathIsRecursive) {
    com_errorActive = true;
    snprintf(com_errorMessage, sizeof(com_errorMessage), "first");
    try {
        Com_Error(ERR_DROP, "second");
        FAIL();
    } catch (const testFatal_t &f) {
        EXPECT_EQ("recursive error after: first", f.text);
    }
}

// A shutdown entry called while an error is handled may fail in turn: only that call ends, the
// first error keeps its message, and a fatal error stays fatal. Outside the error path the call's
// error reaches the caller as any other.
TEST_F(ErrorTest, AnErrorOfACallDuringTheErrorPathEndsOnlyThatCall) {
    static int reached;
    auto failing = [](void *level) {
        reached++;
        Com_Error((int)(intptr_t)level, "second");
    };
    com_errorActive = true;
    snprintf(com_errorMessage, sizeof(com_errorMessage), "first");
    for (int level : {ERR_DROP, ERR_DISCONNECT, ERR_SERVERDISCONNECT}) {
        reached = 0;
        Com_CallDuringError(failing, (void *)(intptr_t)level);
        EXPECT_EQ(1, reached) << level;
        EXPECT_TRUE(com_errorActive);
        EXPECT_STREQ("first", com_errorMessage);
        EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("second")) << level;
    }
    try {
        Com_CallDuringError(failing, (void *)(intptr_t)ERR_FATAL);
        FAIL();
    } catch (const testFatal_t &f) {
        EXPECT_EQ("recursive error after: first", f.text);
    }
    // nothing is tolerated once the call is over
    try {
        Com_Error(ERR_DROP, "third");
        FAIL();
    } catch (const testFatal_t &f) {
        EXPECT_EQ("recursive error after: first", f.text);
    }

    com_errorActive = false;
    Test_ClearFatal();
    EXPECT_EQ(ERR_DROP, Raise(ERR_DROP, "plain"));
    try {
        Sys_StubAdvanceClock(1000);
        Com_CallDuringError(failing, (void *)(intptr_t)ERR_DROP);
        FAIL();
    } catch (const comError_t &e) {
        EXPECT_EQ(ERR_DROP, e.level);
        EXPECT_STREQ("second", com_errorMessage);
    }
}

TEST_F(ErrorTest, LongMessagesAreCut) {
    std::string text(5000, 'x');
    Raise(ERR_DISCONNECT, text.c_str());
    EXPECT_EQ(4095u, strlen(com_errorMessage));
}

// == errors raised behind foreign frames

static int Test_RaisingCallback(void *arg) {
    return Com_ForeignCallback<int>([&]() -> int {
        if (arg) Com_Error(ERR_DISCONNECT, "from the callback");
        return 10;
    });
}

static int Test_NestedCallback(void *) {
    return Com_ForeignCallback<int>([&]() -> int {
        comForeignCall_t inner;
        int result = 0;
        Com_CallForeign(&inner, [&] { result = Foreign_CallBack(Test_RaisingCallback, (void *)1); });
        return result;
    });
}

TEST_F(ErrorTest, ErrorsCrossForeignFramesByJumping) {
    Foreign_ResetDepth();
    comForeignCall_t call;
    int result = 0;
    Com_CallForeign(&call, [&] { result = Foreign_CallBack(Test_RaisingCallback, NULL); });
    EXPECT_EQ(11, result);
    EXPECT_EQ(NULL, com_foreignCall);

    try {
        Com_CallForeign(&call, [&] { result = Foreign_CallBack(Test_RaisingCallback, (void *)1); });
        FAIL() << "the error did not reach the engine side";
    } catch (const comError_t &e) {
        EXPECT_EQ(ERR_DISCONNECT, e.level);
    }
    EXPECT_EQ(1, Foreign_Depth());  // the foreign frame was jumped over, not returned from
    EXPECT_EQ(NULL, com_foreignCall);
    EXPECT_FALSE(com_errorActive);

    // An error two foreign calls deep crosses both, one jump at a time.
    Foreign_ResetDepth();
    Sys_StubAdvanceClock(1000);
    EXPECT_THROW(Com_CallForeign(&call, [&] { Foreign_CallBack(Test_NestedCallback, NULL); }), comError_t);
    EXPECT_EQ(NULL, com_foreignCall);
    EXPECT_EQ(2, Foreign_Depth());
}
