// The command buffer: how queued text is cut into lines, "wait", overlong lines, overflow, and
// text inserted by a running command (vstr) overtaking the text queued after it.
#include "common/cmd_local.h"
#include "common/common.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Errors close together turn fatal; each test error comes a second after the last.
static void Test_ErrorLater(void) { Sys_StubSetClock(Sys_Milliseconds() + 1000); }

static std::vector<std::string> recorded;
static void Test_Record_f(void) { recorded.push_back(Cmd_Argv(1)); }

class CbufTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_InitCore();
        Cmd_AddCommand("t_rec", Test_Record_f);
        Cbuf_Init();
        recorded.clear();
        Sys_StubTakeOutput();
    }

    // Output of one run of the buffer.
    static std::string Run() {
        Cbuf_Execute();
        return Sys_StubTakeOutput();
    }
};

TEST_F(CbufTest, SplitsAtSemicolonsOutsideQuotesAndAtLineEnds) {
    struct {
        const char *text;
        const char *output;
    } cases[] = {
        {"echo a;echo b\n", "a \nb \n"},
        {"echo \"a;b\"\n", "a;b \n"},               // a quoted semicolon stays in the text
        {"echo \"a;b\necho c", "a;b \nc \n"},       // after an odd quote count: no split
        {"echo \"x\" ;echo y", "x \ny \n"},         // quotes paired again: splits
        {"echo a\recho b", "a \nb \n"},             // carriage return; no final newline needed
        {";;\n\necho z;", "z \n"},                  // empty lines do nothing
    };
    for (const auto &c : cases) {
        Cbuf_AddText(c.text);
        EXPECT_EQ(c.output, Run()) << c.text;
    }
}

TEST_F(CbufTest, WaitPausesWholeRuns) {
    struct {
        const char *text;
        std::vector<std::string> runs;  // output of each run in turn
    } cases[] = {
        {"wait\necho a\n", {"", "a \n", ""}},
        {"wait 3;echo b", {"", "", "", "b \n"}},
        {"echo x;wait;echo y", {"x \n", "y \n"}},  // checked before every line
        {"wait 0;echo c", {"c \n"}},
        {"wait -5;echo d", {"d \n"}},  // a negative count does not pause
        {"wait 1 2;echo e", {"", "e \n"}},  // more than one argument: one run
    };
    for (const auto &c : cases) {
        Cbuf_Init();
        Cbuf_AddText(c.text);
        for (size_t i = 0; i < c.runs.size(); i++) EXPECT_EQ(c.runs[i], Run()) << c.text << " run " << i;
    }
}

TEST_F(CbufTest, WaitWithAnEmptyBufferWaitsForText) {
    Cbuf_AddText("wait 2");
    EXPECT_EQ("", Run());  // the wait line itself
    EXPECT_EQ("", Run());  // nothing queued: the count is not used up
    Cbuf_AddText("echo late");
    EXPECT_EQ("", Run());
    EXPECT_EQ("", Run());
    EXPECT_EQ("late \n", Run());
}

TEST_F(CbufTest, OverlongLinesAreCutAndLoseOneCharacter) {
    // Each piece is exactly 1023 characters followed by a character that the cut drops.
    std::string a = "t_rec " + std::string(1017, 'a');
    std::string b = "t_rec " + std::string(1017, 'b');
    std::string c = "t_rec " + std::string(400, 'c');
    Cbuf_AddText((a + "X" + b + "Y" + c).c_str());
    Cbuf_Execute();
    ASSERT_EQ(3u, recorded.size());
    EXPECT_EQ(std::string(1017, 'a'), recorded[0]);
    EXPECT_EQ(std::string(1017, 'b'), recorded[1]);
    EXPECT_EQ(std::string(400, 'c'), recorded[2]);
}

TEST_F(CbufTest, OverflowDropsTheTextWhole) {
    // 16383 characters in use; the blank line runs as 1023-character pieces of nothing.
    std::string tail = "\necho tail";
    Cbuf_AddText((std::string(MAX_CMD_BUFFER - 1 - tail.size(), ' ') + tail).c_str());
    EXPECT_EQ("", Sys_StubTakeOutput());

    Cbuf_AddText("x");  // would reach 16384
    EXPECT_EQ("Cbuf_AddText: overflow\n", Sys_StubTakeOutput());
    Cbuf_InsertText("a");  // needs 2 more
    EXPECT_EQ("Cbuf_InsertText overflowed\n", Sys_StubTakeOutput());
    Cbuf_InsertText("");  // the newline alone still fits
    EXPECT_EQ("", Sys_StubTakeOutput());

    EXPECT_EQ("tail \n", Run());
}

TEST_F(CbufTest, InsertedTextRunsBeforeQueuedText) {
    Cvar_Set("t_script", "echo a;echo b");
    Cbuf_AddText("vstr t_script\necho c\n");
    EXPECT_EQ("a \nb \nc \n", Run());

    // A script that waits leaves its own rest and the queued text for later runs, in order.
    Cvar_Set("t_script", "echo a;wait;echo b");
    Cbuf_AddText("vstr t_script;echo c");
    EXPECT_EQ("a \n", Run());
    EXPECT_EQ("b \nc \n", Run());
}

TEST_F(CbufTest, ExecuteTextModes) {
    Cbuf_ExecuteText(EXEC_APPEND, "echo 2\n");
    Cbuf_ExecuteText(EXEC_INSERT, "echo 1");
    Cbuf_ExecuteText(EXEC_APPEND, "echo 3\n");
    EXPECT_EQ("", Sys_StubTakeOutput());

    Cbuf_ExecuteText(EXEC_NOW, "echo now;not split");  // one line, not cut at ';'
    EXPECT_EQ("now;not split \n", Sys_StubTakeOutput());

    Cbuf_ExecuteText(EXEC_NOW, NULL);  // no text: runs the buffer
    EXPECT_EQ("1 \n2 \n3 \n", Sys_StubTakeOutput());
    Cbuf_AddText("echo 4");
    Cbuf_ExecuteText(EXEC_NOW, "");
    EXPECT_EQ("4 \n", Sys_StubTakeOutput());
}

TEST_F(CbufTest, BadExecWhenIsFatal) {
    Test_ErrorLater();
    try {
        Cbuf_ExecuteText(3, "echo never");
        FAIL() << "no error";
    } catch (const testFatal_t &e) {
        EXPECT_EQ("Cbuf_ExecuteText: bad exec_when", e.text);
    }
    Test_ClearFatal();
    EXPECT_EQ("", Run());
}

// A variable that runs itself again, or runs another that runs it, would hold the frame and every
// command behind it for ever: after 256 texts inserted in one run the rest of the buffer is
// dropped with a warning; an ordinary chain, and a loop that waits between rounds, run as before.
TEST_F(CbufTest, ARunawayLoopOfVariablesIsDropped) {
    Cbuf_AddText("set chain3 \"t_rec end\";set chain2 \"vstr chain3\";set chain1 \"vstr chain2\";vstr chain1\n");
    Run();
    EXPECT_EQ(std::vector<std::string>{"end"}, recorded);

    recorded.clear();
    Cbuf_AddText("set loop \"t_rec x;vstr again\";set again \"vstr loop\";vstr loop;t_rec after\n");
    EXPECT_EQ("Cbuf_Execute: more than 256 scripts and variables run at once: a loop? The rest of the commands is "
              "dropped\n",
              Run());
    EXPECT_EQ(std::vector<std::string>(128, "x"), recorded);  // two inserts a round
    Cbuf_AddText("t_rec typed\n");
    Run();
    EXPECT_EQ("typed", recorded.back());

    recorded.clear();
    Cbuf_AddText("set cycle \"t_rec c;wait;vstr cycle\";vstr cycle\n");
    for (int run = 0; run < 300; run++) Run();
    EXPECT_EQ(300u, recorded.size());
    Cbuf_Init();
}
