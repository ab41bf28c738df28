// Start-up and the frame loop against the platform stand-ins: the command-line split, safe mode,
// start-up sets, the frame-time rules, the order of one frame with a scripted clock, the dedicated
// switch, errors inside a frame, the developer commands and "quit".
#include "common/common.h"
#include "tests/support/boot_fixture.h"
#include "tests/support/core_fixture.h"
#include "tests/support/sys_boot.h"
#include "tests/support/sys_stub.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

static const char *kDefaultCfg = "echo ran default\nset boot_fromfile file\n";
static const char *kAutoexec = "echo ran autoexec\n";

class ComMainTest : public ::testing::Test {
protected:
    void SetUp() override {
        Test_Boot("com_main", kDefaultCfg, kAutoexec, "+set dedicated 0 +set boot_fromfile cmdline");
        Test_ClearFatal();
        Sys_StubSetClock(clock_ += 100000);  // far from earlier errors: no burst
        Sys_BootClearEvents();
        Sys_BootTakeCalls();
        Sys_StubTakeOutput();
    }
    void TearDown() override {
        Test_ClearFatal();
        Sys_BootClearEvents();
    }

    static std::vector<std::string> Split(const char *text) {
        static char buffer[MAX_STRING_CHARS];
        V_strncpyz(buffer, text, sizeof(buffer));
        Com_ParseCommandLine(buffer);
        std::vector<std::string> lines;
        for (int i = 0; i < Com_StartupLineCount(); i++) lines.push_back(Com_StartupLine(i));
        return lines;
    }

    // One frame whose empty events come step ms apart from the last frame's time; returns the
    // Sys_GetEvent calls.
    static int Frame(int step) {
        Sys_BootSetSystemClock(com_frameTime + step, step);
        Sys_BootClearEvents();
        Com_Frame();
        return Sys_BootGetEventCalls();
    }

    static int clock_;
};
int ComMainTest::clock_;

TEST_F(ComMainTest, StartupRanInOrderAndCommandLineWins) {
    std::string out = Test_BootOutput();
    size_t version = out.find("Tarn 1.33+lu win_msvc-x86 Jan 20 2009\n");
    size_t def = out.find("ran default"), autoexec = out.find("ran autoexec");
    size_t complete = out.find("--- Common Initialization Complete ---\n");
    EXPECT_EQ(0u, version) << out;
    EXPECT_LT(def, autoexec) << out;
    EXPECT_LT(autoexec, complete) << out;
    EXPECT_NE(std::string::npos, complete) << out;
    EXPECT_EQ("init;show 0 0;", Test_BootCalls());  // Sys_Init, then the client's console level

    // the command line's set was applied again after the files
    EXPECT_STREQ("cmdline", Cvar_VariableString("boot_fromfile"));
    EXPECT_TRUE(Cvar_Flags("boot_fromfile") & CVAR_USER_CREATED);
    EXPECT_TRUE(com_initComplete);
    EXPECT_STREQ("Tarn 1.33+lu win_msvc-x86 Jan 20 2009", Cvar_VariableString("version"));
    EXPECT_TRUE(Cvar_Flags("dedicated") & CVAR_LATCH);
    EXPECT_EQ(0, Cvar_VariableIntegerValue("com_altivec"));  // no vector unit on this platform
}

TEST_F(ComMainTest, OnlySetLinesOnTheCommandLineQueueTheIntro) {
    EXPECT_STREQ("1", Cvar_VariableString("com_introplayed"));
    EXPECT_STREQ("cinematic intro.RoQ", Cvar_VariableString("nextmap"));
    EXPECT_STREQ("1", Cvar_VariableString("r_uiFullScreen"));
    EXPECT_STREQ("0", Cvar_VariableString("ui_singlePlayerActive"));
}

TEST_F(ComMainTest, CommandLineSplitsAtPlusOutsideQuotes) {
    struct {
        const char *line;
        std::vector<std::string> lines;
    } cases[] = {
        {"+set a 1 +map x", {"", "set a 1 ", "map x"}},
        {"+set a \"x+y\" +echo", {"", "set a \"x+y\" ", "echo"}},
        {"a\nb\rc", {"a", "b", "c"}},
        {"", {""}},
    };
    for (const auto &c : cases) EXPECT_EQ(c.lines, Split(c.line)) << c.line;

    // 32 lines at most: the rest, pluses included, stays in the last one
    std::string many;
    for (int i = 0; i < 40; i++) many += "+l" + std::to_string(i);
    std::vector<std::string> lines = Split(many.c_str());
    ASSERT_EQ(MAX_CONSOLE_LINES, (int)lines.size());
    EXPECT_EQ("l30", lines[31].substr(0, 3));
    EXPECT_EQ(std::string::npos, lines[30].find('+'));
    EXPECT_NE(std::string::npos, lines[31].find("+l39"));
}

TEST_F(ComMainTest, SafeModeBlanksItsLine) {
    struct {
        const char *line;
        bool safe;
        int blanked;  // the line emptied, or -1
    } cases[] = {
        {"+set a 1 +safe +map x", true, 2},
        {"+SAFE", true, 1},
        {"+cvar_restart +safe", true, 1},
        {"+map safe +set safe 1", false, -1},
    };
    for (const auto &c : cases) {
        std::vector<std::string> before = Split(c.line);
        EXPECT_EQ(c.safe, Com_SafeMode()) << c.line;
        for (int i = 0; i < (int)before.size(); i++) {
            EXPECT_EQ(i == c.blanked ? std::string() : before[i], Com_StartupLine(i)) << c.line;
        }
    }
}

TEST_F(ComMainTest, StartupVariableAppliesOnlyPlainSets) {
    Split("+set boot_sv1 one +seta boot_sv2 two +sets boot_sv3 three +set boot_sv4 four +SET boot_sv5 five");
    Com_StartupVariable("boot_sv4");
    EXPECT_STREQ("four", Cvar_VariableString("boot_sv4"));
    EXPECT_EQ(NULL, Cvar_FindVar("boot_sv1"));

    Com_StartupVariable(NULL);
    EXPECT_STREQ("one", Cvar_VariableString("boot_sv1"));
    EXPECT_TRUE(Cvar_Flags("boot_sv1") & CVAR_USER_CREATED);
    for (const char *name : {"boot_sv2", "boot_sv3", "boot_sv5"}) EXPECT_EQ(NULL, Cvar_FindVar(name)) << name;
}

TEST_F(ComMainTest, AddStartupCommandsTellsWhetherAnyIsNoSet) {
    struct {
        const char *line;
        bool added;
    } cases[] = {
        {"+set a 1 +map x", true},
        {"+set a 1 +seta b 2 +SETU c 3 +sets d 4", false},
        {"", false},
    };
    for (const auto &c : cases) {
        Split(c.line);
        EXPECT_EQ(c.added, Com_AddStartupCommands()) << c.line;
        Cbuf_Execute();  // map is unknown here and only prints
    }

    // they run as commands of the buffer
    Split("+set boot_added 5");
    Com_AddStartupCommands();
    Cbuf_Execute();
    EXPECT_EQ(5, Cvar_VariableIntegerValue("boot_added"));
}

TEST_F(ComMainTest, ModifyMsecRules) {
    struct {
        const char *fixedtime, *timescale, *cameraMode, *dedicated, *svRunning;
        int in, out;
    } cases[] = {
        {"0", "1", "0", "0", "0", 16, 16},
        {"7", "1", "0", "0", "0", 16, 7},        // fixedtime wins
        {"0", "2.5", "0", "0", "0", 3, 7},       // scaled, truncated
        {"0", "0", "0", "0", "0", 16, 16},       // timescale 0 alone changes nothing
        {"0", "0", "1", "0", "0", 16, 0},        // with the camera mode it pauses
        {"0", "0.001", "0", "0", "0", 10, 1},    // never 0 while time runs
        {"0", "1", "0", "0", "1", 300, 200},     // a local server
        {"0", "1", "0", "0", "0", 6000, 5000},   // no server
        {"0", "1", "0", "1", "1", 6000, 5000},   // dedicated
        {"0", "1", "0", "1", "1", 400, 400},
    };
    for (const auto &c : cases) {
        Cvar_Set("fixedtime", c.fixedtime);
        Cvar_Set("timescale", c.timescale);
        Cvar_Set("com_cameraMode", c.cameraMode);
        Cvar_Set("dedicated", c.dedicated);
        Cvar_Set("sv_running", c.svRunning);
        EXPECT_EQ(c.out, Com_ModifyMsec(c.in)) << c.fixedtime << " " << c.timescale << " " << c.cameraMode << " "
                                               << c.dedicated << " " << c.svRunning << " " << c.in;
    }
    Sys_StubTakeOutput();
    Com_ModifyMsec(501);
    EXPECT_EQ("Hitch warning: 501 msec frame time\n", Sys_StubTakeOutput());

    Cvar_Set("fixedtime", "0");
    Cvar_Set("timescale", "1");
    Cvar_Set("com_cameraMode", "0");
    Cvar_Set("dedicated", "0");
    Cvar_Set("sv_running", "0");
    com_dedicated->modified = false;
}

TEST_F(ComMainTest, FrameWaitsForMaxfpsByPullingEvents) {
    Frame(1000);  // a frame that starts from a known last time

    Cvar_Set("com_maxfps", "10");  // 100 ms
    int last = com_frameTime;
    // four waiting passes (30, 60, 90, 120 ms), then the client's event loop and the sound update's
    // clock
    EXPECT_EQ(6, Frame(30));
    EXPECT_EQ(120, com_frameDelta);
    EXPECT_EQ(last + 120, com_frameTime);

    // com_maxfps 0: at least 1 ms
    Cvar_Set("com_maxfps", "0");
    last = com_frameTime;
    Sys_BootClearEvents();
    Sys_BootQueueEvent(last, SE_NONE, 0, 0, 0, NULL);
    Sys_BootQueueEvent(last, SE_NONE, 0, 0, 0, NULL);
    Sys_BootSetSystemClock(last + 1, 1);
    Com_Frame();
    EXPECT_EQ(1, com_frameDelta);
    EXPECT_EQ(5, Sys_BootGetEventCalls());

    // a clock that steps back does not stall the wait
    last = com_frameTime;
    Sys_BootClearEvents();
    Sys_BootQueueEvent(last - 500, SE_NONE, 0, 0, 0, NULL);
    Sys_BootSetSystemClock(last - 499, 1);
    Com_Frame();
    EXPECT_EQ(1, com_frameDelta);

    Cvar_Set("com_maxfps", "85");
}

TEST_F(ComMainTest, FrameRunsConsoleLinesAndCountsItself) {
    Sys_BootSetSystemClock(Sys_BootSystemClock(), 100);
    int frames = com_frameCount;
    Sys_BootQueueConsole("set boot_probe 7");
    Com_Frame();
    EXPECT_EQ(7, Cvar_VariableIntegerValue("boot_probe"));
    EXPECT_EQ(frames + 1, com_frameCount);
}

TEST_F(ComMainTest, DropErrorEndsOnlyTheCurrentFrame) {
    Sys_BootSetSystemClock(Sys_BootSystemClock(), 100);
    int frames = com_frameCount;
    Cbuf_AddText("error drop\nset boot_after 1\n");
    Com_Frame();
    EXPECT_EQ(frames, com_frameCount);  // the frame ended at the error
    EXPECT_FALSE(com_errorActive);
    EXPECT_EQ(0, Cvar_VariableIntegerValue("boot_after"));
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("ERROR: Testing drop error"));

    Sys_StubAdvanceClock(1000);
    Com_Frame();
    EXPECT_EQ(frames + 1, com_frameCount);
    EXPECT_EQ(1, Cvar_VariableIntegerValue("boot_after"));
}

TEST_F(ComMainTest, FifthQuickErrorIsFatal) {
    Sys_BootSetSystemClock(Sys_BootSystemClock(), 100);
    for (int i = 0; i < 4; i++) {
        Cbuf_AddText("error drop\n");
        Com_Frame();
        Sys_StubAdvanceClock(10);
    }
    Cbuf_AddText("error drop\n");
    EXPECT_THROW(Com_Frame(), testFatal_t);
    Test_ClearFatal();
}

TEST_F(ComMainTest, ErrorCommandWithoutArgumentIsFatal) {
    try {
        Cmd_ExecuteString("error");
        FAIL() << "no fatal error";
    } catch (const testFatal_t &e) {
        EXPECT_EQ("Testing fatal error", e.text);
    }
}

TEST_F(ComMainTest, DedicatedSwitchesAtTheNextFrame) {
    Sys_BootSetSystemClock(Sys_BootSystemClock(), 100);
    Cvar_SetSafe("dedicated", "1");  // latched
    EXPECT_EQ(0, com_dedicated->integer);
    Com_Frame();
    EXPECT_EQ(1, com_dedicated->integer);
    EXPECT_EQ("show 1 1;", Sys_BootTakeCalls());

    // a dedicated frame has no client part: one event-loop pass only
    EXPECT_EQ(1, Frame(100));

    Cvar_Set("viewlog", "0");
    com_viewlog->modified = false;
    Cvar_SetSafe("dedicated", "0");
    Com_Frame();
    EXPECT_EQ(0, com_dedicated->integer);
    EXPECT_EQ("show 0 0;", Sys_BootTakeCalls());
    EXPECT_EQ(2, Frame(100));
}

TEST_F(ComMainTest, ViewlogChangesShowTheConsoleOnlyForKnownLevels) {
    Sys_BootSetSystemClock(Sys_BootSystemClock(), 100);
    Cvar_Set("viewlog", "2");
    Com_Frame();
    EXPECT_EQ("show 2 0;", Sys_BootTakeCalls());

    Cvar_Set("viewlog", "3");  // the console window knows no level 3: warned, not fatal
    Com_Frame();
    EXPECT_EQ("", Sys_BootTakeCalls());
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("WARNING: viewlog 3 ignored"));

    Cvar_Set("viewlog", "0");
    Com_Frame();
    Sys_BootTakeCalls();
}

TEST_F(ComMainTest, SpeedsAndTraceLines) {
    Sys_BootSetSystemClock(Sys_BootSystemClock(), 100);
    Cvar_Set("com_speeds", "1");
    Com_Frame();
    std::string out = Sys_StubTakeOutput();
    EXPECT_NE(std::string::npos, out.find("frame:" + std::to_string(com_frameCount - 1) + " all:")) << out;

    // a dedicated frame has no client part: the line reports the server alone, not stale stamps
    Cvar_Set("dedicated", "1");
    com_dedicated->modified = false;
    Com_Frame();
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find(" all:  0 sv:  0 ev:  0 cl:  0 "));
    Cvar_Set("dedicated", "0");
    com_dedicated->modified = false;
    Cvar_Set("com_speeds", "0");

    Cvar_Set("com_showtrace", "1");
    Com_Frame();
    EXPECT_NE(std::string::npos, Sys_StubTakeOutput().find("   0 traces  (0b 0p)    0 points\n"));
    Cvar_Set("com_showtrace", "0");
}

TEST_F(ComMainTest, FreezeWaitsOnTheEventClock) {
    Cmd_ExecuteString("freeze");
    EXPECT_EQ("freeze <seconds>\n", Sys_StubTakeOutput());

    Sys_BootSetSystemClock(5000, 10);
    Cmd_ExecuteString("freeze 0.05");
    EXPECT_GE(Sys_BootSystemClock(), 5050);
    EXPECT_LE(Sys_BootSystemClock(), 5080);
}

TEST_F(ComMainTest, QuitInsideTheErrorPathGoesStraightToTheExit) {
    com_errorActive = true;
    EXPECT_THROW(Com_Quit_f(), testQuit_t);
    EXPECT_TRUE(FS_Initialized());  // nothing was shut down
    com_errorActive = false;
}

// Last: shuts the file system down.
TEST_F(ComMainTest, QuitShutsDownAndExits) {
    EXPECT_THROW(Cmd_ExecuteString("quit"), testQuit_t);
    EXPECT_FALSE(FS_Initialized());
}
