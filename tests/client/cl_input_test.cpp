// Button commands and user commands: how long a button was held within a frame, walking and
// running, the packet rate and the commands each packet carries, the limits that are written back,
// and the pitch that may not turn more than 90 degrees in one command.
#include "tests/client/cl_fixture.h"

class ClInputTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CLT_Boot("cl_input"); }
    void SetUp() override {
        server.Connect(CONN_ACTIVE);
        cl.snap.valid = 1;
        Cvar_Set("cl_run", "1");
        Cvar_Set("cl_maxpackets", "30");
        Cvar_Set("cl_packetdup", "1");
        Cmd_ExecuteString("-forward");
        Cmd_ExecuteString("-speed");
        Cmd_ExecuteString("-lookup");
        Cmd_ExecuteString("-attack");
        Frame(20);
        server.Received();
        Sys_StubTakeOutput();
    }

    // One command built over a frame of msec.
    static const usercmd_t &Frame(int msec) {
        com_frameTime += msec;
        cls.realtime += msec;
        cls.frametime = msec;
        CL_SendCmd();
        return cl.cmds[cl.cmdNumber & CMD_MASK];
    }

    CLT_Server server;
};

TEST_F(ClInputTest, HeldFractionOfTheFrameGivesTheMove) {
    // a key held for the second half of a 20 ms frame
    int start = com_frameTime;
    Cmd_ExecuteString(va("+forward 87 %d", start + 10));
    EXPECT_EQ(127 / 2, Frame(20).forwardMove);  // 127 x 0.5, truncated
    EXPECT_EQ(127, Frame(20).forwardMove);
    // released after a quarter of the next frame
    Cmd_ExecuteString(va("-forward 87 %d", com_frameTime + 5));
    EXPECT_EQ((int)(127 * 0.25f), Frame(20).forwardMove);
    EXPECT_EQ(0, Frame(20).forwardMove);

    // a tap inside one frame still presses the button
    Cmd_ExecuteString(va("+attack 90 %d", com_frameTime + 2));
    Cmd_ExecuteString(va("-attack 90 %d", com_frameTime + 4));
    EXPECT_EQ(1, Frame(20).buttons & 1);
    EXPECT_EQ(0, Frame(20).buttons & 1);

    // typed at the console it holds until typed again without arguments
    Cmd_ExecuteString("+forward");
    Frame(20);
    EXPECT_EQ(127, Frame(20).forwardMove);
    Cmd_ExecuteString("-forward");
    EXPECT_EQ(0, Frame(20).forwardMove);

    // a frame of 250 ms counts as 200
    Cmd_ExecuteString(va("+forward 87 %d", com_frameTime + 150));
    EXPECT_EQ((int)(127 * 0.5f), Frame(250).forwardMove);
    Cmd_ExecuteString("-forward");

    Cmd_ExecuteString("+forward 1");
    Cmd_ExecuteString("+forward 2");
    Cmd_ExecuteString("+forward 3");
    EXPECT_EQ("Three keys down for a button!\n", Sys_StubTakeOutput());
    Cmd_ExecuteString("-forward");
}

TEST_F(ClInputTest, SpeedWalksOrRunsByClRun) {
    const struct {
        const char *run;
        bool speed;
        int forward;
        bool walking;
    } cases[] = {{"1", false, 127, false}, {"1", true, 64, true}, {"0", false, 64, true}, {"0", true, 127, false}};
    for (const auto &c : cases) {
        Cvar_Set("cl_run", c.run);
        Cmd_ExecuteString("+forward");
        if (c.speed) Cmd_ExecuteString("+speed");
        Frame(20);
        const usercmd_t &cmd = Frame(20);
        EXPECT_EQ(c.forward, cmd.forwardMove) << c.run << c.speed;
        EXPECT_EQ(c.walking, (cmd.buttons & 16) != 0) << c.run << c.speed;
        Cmd_ExecuteString("-forward");
        Cmd_ExecuteString("-speed");
    }
}

TEST_F(ClInputTest, PitchTurnsAtMostNinetyDegreesPerCommand) {
    Cvar_Set("cl_pitchspeed", "12000");
    cl.viewangles[PITCH] = 0;
    Cmd_ExecuteString("+lookup");
    Frame(20);  // 240 degrees asked
    EXPECT_FLOAT_EQ(-90.0f, cl.viewangles[PITCH]);
    Frame(20);
    EXPECT_FLOAT_EQ(-180.0f, cl.viewangles[PITCH]);
    Cmd_ExecuteString("-lookup");
    Cvar_Set("cl_pitchspeed", "140");
}

TEST_F(ClInputTest, PacketsCarryTheirCommandsAtTheRate) {
    // a remote server: at most one packet per 1000 / cl_maxpackets ms
    Cvar_Set("cl_lanForcePackets", "0");
    int sent = 0;
    for (int i = 0; i < 12; i++) {
        Frame(10);
        sent += (int)server.Received().size();
    }
    EXPECT_EQ(3, sent);  // every fourth 10 ms frame is 33 ms after the last packet

    // each packet carries the commands since the packet cl_packetdup + 1 back
    int first = cl.cmdNumber;
    for (int i = 0; i < 4; i++) Frame(10);
    std::vector<int> headers;
    std::vector<std::string> messages = server.Received(&headers);
    ASSERT_EQ(1u, messages.size());
    EXPECT_EQ(cl.cmdNumber, cl.outPackets[(clc.netchan.outgoingSequence - 1) & PACKET_MASK].p_cmdNumber);
    EXPECT_GT(cl.cmdNumber, first);

    Cvar_Set("cl_maxpackets", "200");
    Cvar_Set("cl_packetdup", "9");
    for (int i = 0; i < 4; i++) Frame(10);
    EXPECT_STREQ("125", Cvar_VariableString("cl_maxpackets"));
    EXPECT_STREQ("5", Cvar_VariableString("cl_packetdup"));
    Cvar_Set("cl_lanForcePackets", "1");
}

TEST_F(ClInputTest, JoystickAxesAreChecked) {
    CL_JoystickEvent(1, 50, 0);
    EXPECT_EQ(50, Frame(20).forwardMove);
    CL_JoystickEvent(1, 0, 0);
    EXPECT_EQ("CL_JoystickEvent: bad axis 6", CLT_Error([] { CL_JoystickEvent(6, 1, 0); }));
}
